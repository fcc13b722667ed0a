/*
 * Turns the program's arguments into a start mode, pane files and a layout, and finds the folder
 * that relative comparison-file entries are tried against. ParseMultiCommandLine first settles
 * BaseFolder through FindDiscBase, then reads the first argument to choose the mode.
 * ResolveComparisonEntry later joins entries to that BaseFolder. The file and folder tests use
 * stat, which follows links.
 */
#include "compare/core/MultiCommandLine.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace {

bool IsFolder(const QString& path)
{
    struct stat st{};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString Absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

QString WithFinalSlash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool IsComparisonFileName(const QString& path)
{
    return path.endsWith(QLatin1String(".cmp"), Qt::CaseInsensitive);
}

} // namespace

bool IsRegularFile(const QString& path)
{
    struct stat st{};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString FindDiscRoot(const QList<TVolume>& volumes)
{
    const TVolume* found = nullptr;
    for (const TVolume& v : volumes) {
        if (!v.Removable || v.Root.isEmpty() || v.Label != QLatin1String(kDiscLabel))
            continue;
        // Of several matching volumes, the one whose Root compares lowest as a string wins, so the
        // result does not depend on the order of Volumes.
        if (!found || v.Root < found->Root)
            found = &v;
    }
    return found ? found->Root : QString();
}

QString FindDiscBase(const QList<TVolume>& volumes, const QStringList& arguments)
{
    const QString disc = FindDiscRoot(volumes);
    if (!disc.isEmpty())
        return WithFinalSlash(disc);
    if (!arguments.isEmpty() && IsFolder(arguments.first()))
        return WithFinalSlash(Absolute(arguments.first()));
    return {};
}

TMultiCommandLine ParseMultiCommandLine(const QStringList& arguments, const QList<TVolume>& volumes)
{
    TMultiCommandLine line;
    // This is set before any early return, so BaseFolder is filled for every start mode.
    line.BaseFolder = FindDiscBase(volumes, arguments);
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return line;

    const QString& first = arguments.first();
    if (first == QLatin1String(kPrintImageSwitch)) {
        line.Start = TMultiStart::PrintImage;
        return line;
    }
    if (IsComparisonFileName(first)) {
        line.Start = TMultiStart::ComparisonFile;
        if (IsRegularFile(first))
            line.ComparisonFile = Absolute(first);
        else
            line.NotRegular.append(first);
        return line;
    }

    line.Start = TMultiStart::Pictures;
    int pane = 0;
    for (const QString& argument : arguments) {
        // An empty argument names nothing and leaves the pane to the next one.
        if (argument.isEmpty()) {
            line.NotRegular.append(argument);
            continue;
        }
        // Every other argument keeps its place: one that is not a regular file takes its pane, which
        // the window shows empty with the file's name and does not open.
        if (!IsRegularFile(argument))
            line.NotRegular.append(argument);
        // Once nine panes are filled, each later argument is only dropped. One that is not a
        // regular file is then in both lists.
        if (pane == kPaneCount) {
            line.Dropped.append(Absolute(argument));
            continue;
        }
        line.PaneFiles[pane] = Absolute(argument);
        // Example: from the start layout (four panes), a fifth picture lands in pane 4, which that
        // layout does not show, so the layout becomes the one for five pictures: layout 3, with
        // six panes.
        line.Layout = GrowLayout(line.Layout, pane);
        ++pane;
    }
    return line;
}

QString ResolveComparisonEntry(const QString& entry, const QString& baseFolder)
{
    if (entry.isEmpty())
        return {};
    if (IsRegularFile(entry))
        return entry;
    if (baseFolder.isEmpty())
        return {};
    // BaseFolder from FindDiscBase ends in "/", so plain concatenation makes the path.
    const QString joined = baseFolder + entry;
    return IsRegularFile(joined) ? joined : QString();
}
