/*
 * Builds a fresh sorted listing of a file's folder on every call and picks the entry after or
 * before the current file; no state is kept between steps. NextFolderStep and PreviousFolderStep
 * each cut the path to its folder in ListFileFolder, list and sort it in ListFolderFiles, then
 * find the current file with ListingPosition.
 */
#include "compare/core/FolderStepping.h"

#include <QDir>

#include <algorithm>

namespace {

// Without regard to case first; names equal so keep a fixed order by their exact spelling.
bool ListingLess(const QString& a, const QString& b)
{
    // Example: "a.jpg" sorts before "B.jpg" by the folded compare. "A.jpg" and "a.jpg" fold equal,
    // so the case-sensitive compare puts "A.jpg" first, and both stay as separate entries in a
    // fixed order.
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// The folder of a pane's file: the text up to and including its last separator.
QString FolderOf(const QString& path)
{
    // A path with no separator gives "". For example, "/pics/a.jpg" gives "/pics/".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace

QStringList ListFolderFiles(const QString& folder)
{
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QDir dir(base);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::NoSort);
    names.removeAll(QStringLiteral("Thumbs.db"));
    std::sort(names.begin(), names.end(), ListingLess);
    for (QString& name : names)
        name.prepend(base);
    return names;
}

QStringList ListFileFolder(const QString& file) { return ListFolderFiles(FolderOf(file)); }

int ListingPosition(const QStringList& listing, const QString& current)
{
    // The exact match is tried first so that when a folder holds both "A.jpg" and "a.jpg", a pane
    // on "a.jpg" finds its own entry and not its twin.
    const qsizetype exact = listing.indexOf(current);
    if (exact >= 0)
        return static_cast<int>(exact);
    for (qsizetype i = 0; i < listing.size(); ++i)
        if (QString::compare(listing[i], current, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

TFolderStep NextFolderStep(const QString& current)
{
    TFolderStep step;
    if (current.isEmpty()) {
        step.Action = TFolderStep::Clear;
        return step;
    }
    const QStringList listing = ListFileFolder(current);
    step.From = ListingPosition(listing, current);
    // For an absent file From is -1, so this tests 0: the first entry loads unless the folder
    // lists nothing.
    if (step.From + 1 >= listing.size()) {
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
    const QStringList listing = ListFileFolder(current);
    step.From = ListingPosition(listing, current);
    if (step.From < 1)
        return step;
    step.Action = TFolderStep::Load;
    step.To = step.From - 1;
    step.Path = listing[step.To];
    return step;
}
