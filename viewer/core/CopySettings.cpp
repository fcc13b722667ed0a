/*
 * Loads and stores the import settings of TCopySettings through a TRegistry, under the key built
 * from "CopyDialog", and the last source and destination of the import window under "FileCopy".
 * ReadSettingClick resets three fields, then reads value by value; a registry exception ends it
 * with False and keeps what was already read. WriteCopySettings writes every field but keeps only
 * level codes flMaker to flJobDate. The small helpers read or write one group through ReadRegGroup
 * and WriteRegGroup, and LevelSlots, ExtensionList and CopyCaption derive values from the struct
 * alone.
 */
#include "viewer/core/CopySettings.h"

#include "viewer/core/ViewerSettings.h"

namespace {
const QString kCopyDialog = QStringLiteral("CopyDialog");
const QString kFileCopy = QStringLiteral("FileCopy");

// Level values are named by list index, e.g. levelName(3) is "Folder3"; the plain "Folder" value
// is the destination, not a level.
QString levelName(int index) { return QStringLiteral("Folder") + QString::number(index); }
} // namespace

std::array<int, kFolderLevelSlots> TCopySettings::LevelSlots() const
{
    // Zero-initialised, so slots past the list stay 0 (flNone): three levels leave slots 3 to 9 at
    // 0, and levels past the tenth are dropped.
    std::array<int, kFolderLevelSlots> codes {};
    for (size_t i = 0; i < codes.size() && i < Levels.size(); ++i)
        codes[i] = Levels[i];
    return codes;
}

QString TCopySettings::ExtensionList() const
{
    // Any choice other than 0, choice 1 included, takes file_manualext.
    const QString list = file_extsel == 0 ? QString::fromLatin1(kPictureExtensions) : file_manualext;
    // The wrapping puts every entry, the first and last included, between two ';'.
    return QLatin1Char(';') + list + QLatin1Char(';');
}

bool ReadSettingClick(TRegistry& reg, TCopySettings& s, TCopyReadOrder order)
{
    const bool dialog = order == TCopyReadOrder::SetupDialog;
    // The reset comes before the try, so a key that cannot be opened still leaves copy mode and
    // extension choice at 0 and the list empty.
    s.file_copysel = 0;
    s.file_extsel = 0;
    s.Levels.clear();
    try {
        if (!reg.OpenKey(FenlaKey(kCopyDialog), true))
            return false;
        // Kept as lambdas so both read orders share the same reads and only their position
        // changes.
        const auto readOptions = [&] {
            s.folderop1 = reg.ReadBool(QStringLiteral("folderop1"));
            s.folderop2 = reg.ReadBool(QStringLiteral("folderop2"));
        };
        const auto readCopySel = [&] { s.file_copysel = reg.ReadInteger(QStringLiteral("file_copysel")); };
        const auto readExtSel = [&] { s.file_extsel = reg.ReadInteger(QStringLiteral("file_extsel")); };
        if (dialog)
            s.Folder = reg.ReadString(QStringLiteral("Folder"));
        s.TreeCheck = reg.ReadBool(QStringLiteral("TreeCheck"));
        s.Folderuse = reg.ReadBool(QStringLiteral("Folderuse"));
        if (!dialog)
            readOptions();
        // Each level read so far stays in the list; the count bounds the reading, the first
        // missing level ends it. The dialog lists only the codes it has a text for.
        const int count = reg.ReadInteger(QStringLiteral("Foldernum"));
        // A throw partway through keeps the levels pushed so far; the import window's order keeps
        // any code, e.g. 0 or 12, while the dialog's drops them.
        for (int i = 0; i < count; ++i) {
            const int code = reg.ReadInteger(levelName(i));
            if (!dialog || (code >= flMaker && code <= flJobDate))
                s.Levels.push_back(code);
        }
        if (dialog)
            readOptions();
        s.file_use = reg.ReadBool(QStringLiteral("file_use"));
        s.file_model = reg.ReadBool(QStringLiteral("file_model"));
        s.file_datetime = reg.ReadBool(QStringLiteral("file_datetime"));
        s.file_numtype = reg.ReadInteger(QStringLiteral("file_numtype"));
        s.file_numset = reg.ReadInteger(QStringLiteral("file_numset"));
        s.file_start = reg.ReadInteger(QStringLiteral("file_start"));
        s.file_num = reg.ReadInteger(QStringLiteral("file_num"));
        // The order matters only on failure: in the dialog's order a missing file_extsel leaves
        // file_copysel at its reset 0.
        if (dialog) {
            readExtSel();
            readCopySel();
        } else {
            readCopySel();
            readExtSel();
        }
        s.file_manualext = reg.ReadString(QStringLiteral("file_manualext"));
        s.file_hardoff = reg.ReadBool(QStringLiteral("file_hardoff"));
        s.file_dcim = reg.ReadBool(QStringLiteral("file_dcim"));
        s.file_mediaoff = reg.ReadBool(QStringLiteral("file_mediaoff"));
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

void WriteCopySettings(TRegistry& reg, const TCopySettings& s)
{
    try {
        if (!reg.OpenKey(FenlaKey(kCopyDialog), true))
            return;
        reg.WriteString(QStringLiteral("Folder"), s.Folder);
        reg.WriteBool(QStringLiteral("TreeCheck"), s.TreeCheck);
        reg.WriteBool(QStringLiteral("Folderuse"), s.Folderuse);
        // Filtering before counting keeps Foldernum equal to the indices written: Levels {1, 0, 5}
        // writes Folder0 = 1, Folder1 = 5 and Foldernum = 2. Higher-index values from an earlier
        // write are not removed, but the count stops them from being read.
        std::vector<int> levels;
        for (int code : s.Levels)
            if (code >= flMaker && code <= flJobDate)
                levels.push_back(code);
        reg.WriteInteger(QStringLiteral("Foldernum"), static_cast<int>(levels.size()));
        for (size_t i = 0; i < levels.size(); ++i)
            reg.WriteInteger(levelName(static_cast<int>(i)), levels[i]);
        reg.WriteBool(QStringLiteral("folderop1"), s.folderop1);
        reg.WriteBool(QStringLiteral("folderop2"), s.folderop2);
        reg.WriteBool(QStringLiteral("file_use"), s.file_use);
        reg.WriteBool(QStringLiteral("file_model"), s.file_model);
        reg.WriteBool(QStringLiteral("file_datetime"), s.file_datetime);
        reg.WriteInteger(QStringLiteral("file_numtype"), s.file_numtype);
        reg.WriteInteger(QStringLiteral("file_numset"), s.file_numset);
        reg.WriteInteger(QStringLiteral("file_start"), s.file_start);
        reg.WriteInteger(QStringLiteral("file_num"), s.file_num);
        reg.WriteInteger(QStringLiteral("file_extsel"), s.file_extsel);
        reg.WriteInteger(QStringLiteral("file_copysel"), s.file_copysel);
        reg.WriteString(QStringLiteral("file_manualext"), s.file_manualext);
        reg.WriteBool(QStringLiteral("file_hardoff"), s.file_hardoff);
        reg.WriteBool(QStringLiteral("file_dcim"), s.file_dcim);
        reg.WriteBool(QStringLiteral("file_mediaoff"), s.file_mediaoff);
    } catch (const ERegistryException&) {
    }
}

bool ReadDefaultFolder(TRegistry& reg, QString& folder)
{
    try {
        // Checked first so a missing value gives False with Folder as it was.
        if (!reg.OpenKey(FenlaKey(kCopyDialog), true) || !reg.ValueExists(QStringLiteral("Folder")))
            return false;
        folder = reg.ReadString(QStringLiteral("Folder"));
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

void WriteDefaultFolder(TRegistry& reg, const QString& folder)
{
    QString f = folder;
    WriteRegGroup(reg, FenlaKey(kCopyDialog), {{"Folder", &f}});
}

void WriteRunningNumber(TRegistry& reg, int number)
{
    WriteRegGroup(reg, FenlaKey(kCopyDialog), {{"file_num", &number}});
}

QString ReadLastSource(TRegistry& reg)
{
    QString from;
    // From stays empty when the group yields nothing.
    ReadRegGroup(reg, FenlaKey(kFileCopy), {{"From", &from}});
    return from;
}

void WriteLastFolders(TRegistry& reg, const QString& from, const QString& to)
{
    QString f = from, t = to;
    WriteRegGroup(reg, FenlaKey(kFileCopy), {{"From", &f}, {"To", &t}});
}

QString CopyCaption(const TCopySettings& s)
{
    QString what;
    // Any value other than 0 or 1 shows the named-extensions text.
    switch (s.file_extsel) {
    case 0: what = QStringLiteral("画像ファイルを"); break;
    case 1: what = QStringLiteral("すべてのファイルを"); break;
    default: what = QStringLiteral("指定した拡張子のファイルを"); break;
    }
    // Only file_copysel 1 reads as a move; every other value shows a copy.
    return QStringLiteral("ファイル取り込み (") + what + (s.Moves() ? QStringLiteral("移動)") : QStringLiteral("コピー)"));
}
