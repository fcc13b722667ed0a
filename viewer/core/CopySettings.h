#pragma once
// The settings of the camera-media import, kept in the key "\Software\Fenla\CopyDialog", and the
// last source and destination of the import window, kept in "\Software\Fenla\FileCopy".
#include "platform/RegKey.h"

#include <QString>
#include <array>
#include <vector>

// Codes of the sub-folder levels.
enum TFolderLevel : int {
    flNone = 0,
    flMaker = 1,        // Exif Make
    flModel = 2,        // IFD0 Model
    flKind = 3,         // the kind name the metadata reader found
    flMonth = 4,        // shooting month, "yyyymm"
    flDay = 5,          // shooting day, "dd"
    flDate = 6,         // shooting date, "yyyymmdd"
    flPeriod = 7,       // first and last shooting day of the import, "yyyymmdd-dd"
    flJobDateTime = 8,  // the import's date and time, "yyyymmdd_hhnn"
    flJobDate = 9,      // the import's date, "yyyymmdd"
};

// The import uses this many levels of the list; the list itself may hold more.
inline constexpr int kFolderLevelSlots = 10;

// The picture extensions of the import ("対象ファイル": "画像ファイル").
inline constexpr char kPictureExtensions[] = "jpg;jpeg;tif;tiff;cam;j6i;nef;x3f;mrw;crw;thm;dcr;raw;cr2;orf;erf;raf";

struct TCopySettings {
    QString Folder;             // the standard destination folder
    bool TreeCheck = true;      // keep the source's folder structure below the built sub-folder
    bool Folderuse = false;     // build sub-folders from Levels
    std::vector<int> Levels;    // level codes in list order (stored as Foldernum and "Folder" + index)
    bool folderop1 = true;      // a file a level cannot name goes to "Others" alone
    bool folderop2 = true;      // ... and starts unchecked
    bool file_use = false;      // rename files
    bool file_model = false;    // the new name holds the model
    bool file_datetime = true;  // the new name holds the shooting date and time
    int file_numtype = 0;       // 0 the running number first, else last
    int file_numset = 1;        // 1 the running number continues across imports, 0 it starts anew
    int file_start = 4;         // digits of the running number
    int file_num = 0;           // the first running number
    int file_copysel = 0;       // 0 copy, 1 move
    int file_extsel = 0;        // 0 picture files, 1 all files, 2 the extensions of file_manualext
    QString file_manualext;     // extensions separated by ';'
    bool file_hardoff = false;  // stop the device after an import without errors
    bool file_dcim = true;      // drop a leading "DCIM" folder from the kept structure
    bool file_mediaoff = false; // eject the medium after an import without errors

    // The first kFolderLevelSlots levels, the rest 0.
    std::array<int, kFolderLevelSlots> LevelSlots() const;
    bool Moves() const { return file_copysel == 1; }
    bool AllFiles() const { return file_extsel == 1; }
    // The extension list in use, wrapped in ';': the picture extensions for choice 0, else
    // file_manualext.
    QString ExtensionList() const;

    bool operator==(const TCopySettings&) const = default;
};

// The two orders in which CopyDialog is read: the import window's, and the settings dialog's, which
// starts with Folder, reads folderop1 and folderop2 after the levels and file_extsel before
// file_copysel. They matter only when a value is missing.
enum class TCopyReadOrder { ImportWindow, SetupDialog };

// Reads CopyDialog after setting the copy mode and the extension choice to 0 and clearing the level
// list. The import window's order: TreeCheck, Folderuse, folderop1, folderop2, Foldernum and the
// levels, file_use, file_model, file_datetime, file_numtype, file_numset, file_start, file_num,
// file_copysel, file_extsel, file_manualext, file_hardoff, file_dcim, file_mediaoff (Folder is left
// alone). The dialog's order: Folder, TreeCheck, Folderuse, Foldernum and the levels (codes other
// than 1 to 9 are left out of the list), folderop1, folderop2, file_use ... file_num, file_extsel,
// file_copysel, file_manualext ... file_mediaoff. The first missing (or unreadable) number or flag
// ends the reading: what was read before it is kept, the rest keep what S held, and the result is
// False. A missing text reads "".
bool ReadSettingClick(TRegistry& reg, TCopySettings& s, TCopyReadOrder order = TCopyReadOrder::ImportWindow);

// Writes every value of CopyDialog, Folder included; the levels with codes 1 to 9 as "Folder" + index
// from 0 in list order, Foldernum their number (other codes are left out). A failure ends the
// writing silently.
void WriteCopySettings(TRegistry& reg, const TCopySettings& s);

// The value Folder of CopyDialog into Folder; False, and Folder as it was, when there is none.
bool ReadDefaultFolder(TRegistry& reg, QString& folder);
// Writes Folder (the standard destination) or file_num (the running number an import reached);
// failures are silent.
void WriteDefaultFolder(TRegistry& reg, const QString& folder);
void WriteRunningNumber(TRegistry& reg, int number);

// "From" of FileCopy: the source of the last import window ("" when none).
QString ReadLastSource(TRegistry& reg);
// Writes "From" and "To" of FileCopy; failures are silent.
void WriteLastFolders(TRegistry& reg, const QString& from, const QString& to);

// The import window's caption: "ファイル取り込み (" + what it takes + what it does + ")".
QString CopyCaption(const TCopySettings& s);
