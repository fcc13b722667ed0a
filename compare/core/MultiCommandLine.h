#pragma once
// The compare program's command line and the base folder for relative comparison-file entries.
//
// The arguments (without the program name) are one of: nothing; the switch "-makeprintimage" first
// (the sheet command is shown and every argument is ignored); a comparison file first (its name ends
// in ".cmp" in any case; the other arguments are ignored); or picture paths, which fill the panes in
// order from the first, growing the layout as handed-over files do. Every non-empty argument keeps
// its place: a path that does not exist, a folder, a FIFO or a device takes its pane all the same
// (the window shows it empty and never opens it, since the loader would fail or block on it) and is
// listed as well.
#include "compare/core/PaneLayouts.h"
#include "platform/Volumes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

inline constexpr char kPrintImageSwitch[] = "-makeprintimage";
// The volume label of the companion disc whose root is the base folder.
inline constexpr char kDiscLabel[] = "K_VEMRA";

enum class TMultiStart {
    Nothing,         // no argument, or the first is empty
    PrintImage,      // "-makeprintimage" first
    ComparisonFile,  // a ".cmp" first
    Pictures,        // picture paths
};

struct TMultiCommandLine {
    // PrintImage: the sheet command is shown.
    TMultiStart Start = TMultiStart::Nothing;
    // The comparison file to open, as an absolute path; "" when none or when it is not a regular
    // file (it is then in NotRegular).
    QString ComparisonFile;
    // Each pane's picture as an absolute path, "" for a pane left empty.
    std::array<QString, kPaneCount> PaneFiles;
    // The layout once the pictures are in: the start layout, grown for the last pane filled.
    int Layout = kStartLayout;
    // Arguments beyond the ninth pane, dropped as the hand-over drops them.
    QStringList Dropped;
    // Arguments that are not regular files (or do not exist, or are empty), as given; all but the
    // empty ones still take their pane.
    QStringList NotRegular;
    // The base folder for relative comparison-file entries (FindDiscBase).
    QString BaseFolder;
};

// True when Path names a regular file (after following links).
bool IsRegularFile(const QString& path);

// The root of the first removable or optical volume labelled "K_VEMRA" (exact case), in mount-point
// order, or "" when there is none. Fixed disks never count.
QString FindDiscRoot(const QList<TVolume>& volumes);

// The base folder for relative comparison-file entries, ending in "/": the companion disc's root;
// else the first argument when it names a folder (made absolute); else "".
QString FindDiscBase(const QList<TVolume>& volumes, const QStringList& arguments);

// Reads the arguments (without the program name). Volumes are the mounted volumes (MountedVolumes).
TMultiCommandLine ParseMultiCommandLine(const QStringList& arguments, const QList<TVolume>& volumes);

// The file a comparison-file entry names: the entry itself when it is a regular file, else
// BaseFolder + Entry when that is one, else "" (the pane stays empty). An empty entry names nothing,
// and so does any entry when the base folder is "" and the entry is not a file as it stands.
QString ResolveComparisonEntry(const QString& entry, const QString& baseFolder);
