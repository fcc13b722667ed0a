// Temporary stand-in for the folder stepping until its own implementation lands.
#include "compare/core/FolderStepping.h"

#include <QDir>

#include <algorithm>

QStringList ListFolderFiles(const QString& folder)
{
    QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    names.removeAll(QStringLiteral("Thumbs.db"));
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    QStringList paths;
    for (const QString& n : names)
        paths.append(dir.filePath(n));
    return paths;
}

int ListingPosition(const QStringList& listing, const QString& current)
{
    const int exact = int(listing.indexOf(current));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < listing.size(); ++i)
        if (listing[i].compare(current, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

static QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

TFolderStep NextFolderStep(const QString& current)
{
    TFolderStep step;
    if (current.isEmpty()) {
        step.Action = TFolderStep::Clear;
        return step;
    }
    const QStringList listing = ListFolderFiles(FolderOf(current));
    step.From = ListingPosition(listing, current);
    if (listing.size() <= step.From + 1) {
        step.Action = TFolderStep::Clear;
        return step;
    }
    step.Action = TFolderStep::Load;
    step.To = step.From + 1;
    step.Path = listing[step.To];
    return step;
}

TFolderStep PreviousFolderStep(const QString& current)
{
    TFolderStep step;
    if (current.isEmpty())
        return step;
    const QStringList listing = ListFolderFiles(FolderOf(current));
    step.From = ListingPosition(listing, current);
    if (step.From >= 1) {
        step.Action = TFolderStep::Load;
        step.To = step.From - 1;
        step.Path = listing[step.To];
    }
    return step;
}
