#pragma once
// The plan of a camera-media import: the files of a source folder that the settings take, each with
// the sub-folder and the name it gets below the destination. Nothing here touches a file but to read
// it; the import window copies by the plan.
//
// Every folder and file name the plan makes from a file's metadata or from the source's names is
// cleaned one path component at a time (CleanPathComponent), so that no planned target lies outside
// the destination; targets that two rows share, or that exist already, are marked on the rows.
#include "viewer/core/CopySettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The status of a row whose target is taken: by an earlier row or by a file that exists.
inline constexpr char kImportNameTaken[] = "同名ファイルあり";
// The status of a row whose target would not lie in the destination (never planned so).
inline constexpr char kImportTargetRefused[] = "コピー先不正";

// The scan stops after this many files (counted before the extension filter) or rows.
struct TImportLimits {
    int MaxFiles = 1000;
    int MaxRows = 1000;
};

enum class TImportClash {
    None,
    SameTarget,  // an earlier row of the list has the same target
    Exists,      // a file (or link) of the target's name exists
    Outside,     // the target would not lie in the destination
};

struct TImportRow {
    QString NewName;       // the name in the destination
    QString SubFolder;     // below the destination, components each followed by '/'; "" for none
    QStringList SubFolderParts; // the same as its components
    QString SourceName;    // the source file's name
    QString SourceFolder;  // the source file's folder, with a trailing '/'
    QString SourcePath;    // the source file's full path
    std::int64_t Size = 0;
    bool Checked = true;
    bool Unclassified = false; // a level could not name the file (its text is "Others")
    QString TargetPath;    // destination + SubFolder + NewName; "" without a destination
    TImportClash Clash = TImportClash::None;
    QString Status;        // kImportNameTaken or kImportTargetRefused, else ""
};

struct TImportPlan {
    std::vector<TImportRow> Rows;
    int FilesSeen = 0;      // files the scan counted (before the extension filter)
    bool TooManyFiles = false; // the scan stopped at a limit before the end of the source
    // The running number after the last row: with file_use and file_numset 1 it is stored as
    // file_num for the next import.
    int NextNumber = 0;
    int Unreadable = 0;     // files left out because their names are not valid UTF-8
    QDateTime Earliest, Latest; // the shooting period of the rows (period level only); invalid = none
    QString Destination;    // the folder PlanTargets planned into, with a trailing '/'
};

// Plans the import of Source (a folder) into Destination: ScanSourceFolder, then the placeholders
// of the period and of the import time (Now, wall-clock) replaced, then the targets. Destination may
// be empty (no targets yet).
TImportPlan PlanImport(const TCopySettings& s, const QString& source, const QString& destination,
                       const TImportLimits& limits = {}, const QDateTime& now = QDateTime::currentDateTime());

// Sets every row's target below Destination and marks the rows whose target is taken: by an earlier
// row of the list (every later one is marked) or by a file that exists. Clears the marks of the other
// rows. Run again when the destination changes or before an import.
void PlanTargets(TImportPlan& plan, const QString& destination);

// "  N個のファイルが見つかりました", or with "   検索対象ファイルが多すぎます / " in front when the scan
// stopped at a limit.
QString ScanStatusText(const TImportPlan& plan);

// True when Ext (lower case, with its dot, ".jpg") is an item of List (items between ';', each
// compared with a leading dot, exactly).
bool ExtensionInList(const QString& list, const QString& ext);

// "yyyy:mm:dd hh:nn:ss" (also without seconds, or the date alone) as a wall-clock time (kept with the
// UTC time spec, so that no time zone moves it); invalid when the text is no such date.
QDateTime ExifDateToDateTime(const QString& text);

// The removals of a sub-folder name: '/', '"', '*', ',', '.', ':', ';', '<', '>', '?', '|' go, spaces
// become '_'. Applied to one component.
QString SanitizeFolderPath(const QString& component);
// The removals of a file name: '/', '"', '*', ',', ':', ';', '<', '>', '?', '\', '|' go, spaces become
// '_'; full stops stay.
QString SanitizeFileName(const QString& name);

// One component of a target path made from outside text: without '/', '\' and control characters,
// without leading dots (so never "." or ".."), at most 255 bytes in UTF-8 (cut on a character
// boundary; a file name keeps its extension when it can), "Others" when nothing is left.
QString CleanPathComponent(const QString& text, bool fileName = false);

// The running number as the settings write it: at least Digits digits, zeros in front.
QString FormatRunningNumber(std::int64_t number, int digits);
// The new name of a file with file_use: the shooting date "yyyymmdd_hhnn" (file_datetime) and the
// model (file_model) joined by '_', the running number first or last (file_numtype) joined by '_',
// then the source extension (with its dot) as written. Not cleaned.
QString MakeNewFileName(const TCopySettings& s, const QDateTime& shot, const QString& model, std::int64_t number,
                        const QString& ext);

// The folder of a DCF medium mounted at Root to open: its DCIM folder's last plain sub-folder by name
// (not hidden, not a link), else the DCIM folder itself; "" when Root has no DCIM folder.
QString LastDcimFolder(const QString& root);
