/*
 * Builds the information panel's rows as plain TInfoRow records, stores the panel's settings in
 * the registry, and turns rows into clipboard text, CSV or aligned text. BasicInfoRows runs the
 * file-information, Exif, maker-note and GPS builders in that order over one TRowBuilder. Each
 * row's index is therefore final when it is added, and a child names its parent by that index. The
 * view mode and the Hidden lists of TInfoSettings decide which items appear and which carry check
 * boxes; SetInfoItemChecked edits those lists and the settings functions save and load them. With
 * a reference given, referenceText pairs each item with the reference's matching one, and
 * TListRules colours the rows that differ.
 */
#include "viewer/core/InfoItems.h"

#include "colour/IccProfileInfo.h"
#include "metadata/EmbeddedData.h"
#include "metadata/ExifFile.h"
#include "metadata/NumText.h"
#include "metadata/PhotoshopResources.h"
#include "viewer/core/ViewerSettings.h"

#include <algorithm>
#include <unordered_set>

namespace {

const QString kSettingsKey = QStringLiteral("ExifInfoFrame");
// Subkey names in the same order as TInfoSettings::Hidden, so index l here is list data - idMain
// (Main 0 through GPS 3).
const char* const kListKeys[4] = {"Main", "Exif", "Maker", "GPS"};
// The value that holds a list's length, in place of a key's nameless default value.
const QString kCountValue = QStringLiteral("Default");

// Maker items the automatic short view leaves out.
constexpr int kShortViewMakerKeys[] = {0x0C0000, 0x060001, 0x060011, 0x220815, 0x220816, 0x220817,
                                       0x222005, 0x222007, 0x222008, 0x1F0003, 0x1F0004, 0x1F0012,
                                       0x1F0013, 0x1F0016, 0x1F0023, 0x1F0024};

bool contains(const std::vector<int>& list, int key) { return std::find(list.begin(), list.end(), key) != list.end(); }

// The value a reference list holds for the item at Index of Items: the reference's item with the
// same key and the same number of items of that key before it, "" when it has none. Notes that
// repeat a key thus compare item by item, and a picture compared with itself shows no difference.
QString referenceText(const std::vector<TIFDItem>& items, size_t index, const std::vector<TIFDItem>& reference)
{
    const int key = items[index].Key;
    const auto before = std::count_if(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(index),
                                      [key](const TIFDItem& i) { return i.Key == key; });
    // Example: items with keys 5, 7, 5 and index 2 give before = 1. With reference items A and B,
    // both of key 5, the loop passes A (n drops from 1 to 0) and returns B's value.
    auto n = before;
    for (const TIFDItem& r : reference)
        if (r.Key == key && n-- == 0)
            return r.Value;
    return {};
}

// Appends rows and hands back their indices.
class TRowBuilder {
public:
    // Indices into Rows are what Parent fields and the builders' return values refer to, so rows
    // are appended and later rows are only ever reordered behind a node's own index.
    std::vector<TInfoRow> Rows;

    // Parent stays -1, which makes the row a top-level node of the given group.
    int Group(const QString& text, int group, bool expanded)
    {
        TInfoRow r;
        r.Group = group;
        r.Text = text;
        r.Expanded = expanded;
        return add(std::move(r));
    }
    // The defaults, key 0 and idNone, leave the row outside every hidden list.
    int Item(int parent, const QString& text, const QString& value, int key = 0, int data = idNone)
    {
        TInfoRow r;
        r.Parent = parent;
        r.Text = text;
        r.Value = value;
        r.Key = key;
        r.Data = data;
        return add(std::move(r));
    }

private:
    int add(TInfoRow&& r)
    {
        Rows.push_back(std::move(r));
        // The new row's index is the size minus one, e.g. 0 for the first row.
        return static_cast<int>(Rows.size()) - 1;
    }
};

// The items of one list with the view mode's filter, check boxes and compare marks.
struct TListRules {
    const TInfoSettings& Settings;
    const TInfoReference* Compare;

    // Maps a list's data id to its Hidden slot: idMain 2 gives 0 and idMaker 4 gives 2. Data must
    // lie between idMain and idGps.
    const std::vector<int>& hidden(int data) const { return Settings.Hidden[static_cast<size_t>(data - idMain)]; }

    // Adds the item, marked against Reference (when comparing) and followed by the reference's value
    // when that is asked for; returns the item's row.
    int add(TRowBuilder& b, int parent, const TIFDItem& item, int data, bool checkable, const QString* reference,
             const QString& referenceName) const
    {
        const int row = b.Item(parent, item.Name, item.Value, item.Key, data);
        // Check boxes appear only in select mode. A box is ticked when the key is absent from its
        // hidden list, so hidden items stay visible there, unticked.
        if (Settings.ViewMode == vmSelect && checkable) {
            b.Rows[static_cast<size_t>(row)].Checkable = true;
            b.Rows[static_cast<size_t>(row)].Checked = !contains(hidden(data), item.Key);
        }
        // A reference lacking the item yields "", so an item with any value counts as differing
        // and one with an empty value does not.
        if (reference && *reference != item.Value) {
            b.Rows[static_cast<size_t>(row)].Colour = InfoDifferColour;
            // The reference row is appended straight after the item, as a sibling under the same
            // parent.
            if (Settings.HikakuInfo)
                b.Rows[static_cast<size_t>(b.Item(parent, referenceName, *reference))].Colour = InfoReferenceColour;
        }
        return row;
    }
};

void addFileInformation(TRowBuilder& b, const TImageCache& e, const TInfoSettings& s, const TInfoReference* compare)
{
    const int g = b.Group(QStringLiteral("ファイル情報"), igFile, s.GroupFlags[0]);
    // Negative keys mark file-information rows, so they never collide with real tag keys.
    b.Item(g, QStringLiteral("ファイル名"), FileNameOf(e.Path), -1);
    if (compare)
        b.Item(g, QStringLiteral("比較ファイル名"), FileNameOf(compare->Path), 0);
    b.Item(g, QStringLiteral("種類"), KindName(e.Kind), -2);
    b.Item(g, QStringLiteral("更新日時"), e.DateText, -3);
    b.Item(g, QStringLiteral("サイズ"), e.SizeText, -4);
    // Any ThumbDone other than 10 shows the status row in place of the size; a cached width of 0
    // shows neither row.
    if (e.ThumbDone != 10)
        b.Item(g, QStringLiteral("ステータス"), QStringLiteral("画像情報がキャッシュされていません"), -5);
    else if (e.Width > 0)
        b.Item(g, QStringLiteral("画像サイズ"), QString::number(e.Width) + QStringLiteral("×") + QString::number(e.Height),
               -5);
    // PSD files put their record mode in the comment field, hence the different label.
    if (e.HasComment != 0)
        b.Item(g, e.Kind == fkPsd ? QStringLiteral("記録モード") : QStringLiteral("コメント"), e.Comment, -6);
}

void addExif(TRowBuilder& b, const TExifData& x, const TInfoSettings& s, const TInfoReference* compare)
{
    // The group node is made only when IFD0 or the Exif IFD has items; an empty GPS or maker list
    // alone adds nothing here.
    if (x.IFD0.Items.empty() && x.ExifIFD.Items.empty())
        return;
    const TListRules rules{s, compare};
    const int g = b.Group(QStringLiteral("Exif情報"), igExif, s.GroupFlags[1]);
    // Each entry ties one IFD to its data id, its counterpart in the reference, and the label of
    // its reference rows.
    const struct {
        const TSubIFDResult& Ifd;
        int Data;
        const TSubIFDResult* Reference;
        QString ReferenceName;
    } lists[] = {
        {x.IFD0, idMain, compare ? &compare->Exif->IFD0 : nullptr, QStringLiteral(" ")},
        {x.ExifIFD, idExif, compare ? &compare->Exif->ExifIFD : nullptr, QStringLiteral("　")},
    };
    for (const auto& list : lists)
        for (size_t i = 0; i < list.Ifd.Items.size(); ++i) {
            const TIFDItem& item = list.Ifd.Items[i];
            // Auto-hide keeps only summary tags, manual leaves out hidden keys, and show-all and
            // select keep everything.
            const bool shown = s.ViewMode == vmAutoHide ? IsSummaryTag(item.Key)
                : s.ViewMode == vmManual                ? !contains(rules.hidden(list.Data), item.Key)
                                                        : true;
            if (!shown)
                continue;
            QString reference;
            if (list.Reference)
                reference = referenceText(list.Ifd.Items, i, list.Reference->Items);
            rules.add(b, g, item, list.Data, true, list.Reference ? &reference : nullptr, list.ReferenceName);
        }
}

void addMaker(TRowBuilder& b, const TExifData& x, const TInfoSettings& s, const TInfoReference* compare)
{
    const std::vector<TIFDItem>& items = x.Maker.Items;
    if (items.empty())
        return;
    const TListRules rules{s, compare};
    const int g = b.Group(QStringLiteral("メーカー固有情報"), igMaker, s.GroupFlags[2]);
    // Auto-hide drops items whose name contains "Unknown" and those whose key is in
    // kShortViewMakerKeys.
    auto shown = [&](const TIFDItem& item) {
        switch (s.ViewMode) {
        case vmAutoHide:
            return !item.Name.contains(QLatin1String("Unknown"))
                && std::find(std::begin(kShortViewMakerKeys), std::end(kShortViewMakerKeys), item.Key)
                == std::end(kShortViewMakerKeys);
        case vmManual: return !contains(rules.hidden(idMaker), item.Key);
        default: return true;
        }
    };
    // The item is copied so that a substituted node name never alters the Exif record itself.
    auto add = [&](int parent, size_t index, const QString* name = nullptr) {
        TIFDItem item = items[index];
        if (name)
            item.Name = *name;
        QString reference;
        if (compare)
            reference = referenceText(items, index, compare->Exif->Maker.Items);
        // Only keys above 65534 get a check box in select mode.
        return rules.add(b, parent, item, idMaker, item.Key > 65534, compare ? &reference : nullptr,
                         QStringLiteral("　"));
    };
    for (size_t i = 0; i < items.size(); ++i) {
        const TIFDItem& item = items[i];
        if (item.Key != CanonCustomFunctionsKey) {
            if (shown(item))
                add(g, i);
            continue;
        }
        // Canon's custom functions: a node over the "Fn" items behind it; the short view leaves out both.
        size_t end = i + 1;
        // The run ends at the first item whose name lacks "Fn". Example: the node at 10 and Fn
        // items at 11 to 13 give end = 14.
        while (end < items.size() && items[end].Name.contains(QLatin1String("Fn")))
            ++end;
        if (s.ViewMode != vmAutoHide && shown(item)) {
            const QString nodeName = QStringLiteral("カスタムファンクション");
            const int n = add(g, i, &nodeName);
            // True when rules.add appended a reference row at n + 1. Example: node 40, reference
            // 41, children 42 to 44; the rotate moves the children to 41 to 43 and the reference
            // to 44, while the children's Parent stays 40.
            const bool referenceRow = static_cast<int>(b.Rows.size()) > n + 1;
            for (size_t j = i + 1; j < end; ++j)
                if (shown(items[j]))
                    add(n, j);
            // The node's reference row follows the node's children, in tree order.
            if (referenceRow)
                std::rotate(b.Rows.begin() + n + 1, b.Rows.begin() + n + 2, b.Rows.end());
        }
        // Skips the run, Fn items included, even when the node was left out; the loop's ++i then
        // lands on end.
        i = end - 1;
    }
}

// GPS items get no compare marks. Apart from the hidden list in manual mode, every mode shows them
// all.
void addGps(TRowBuilder& b, const TExifData& x, const TInfoSettings& s)
{
    if (x.GPS.Items.empty())
        return;
    const std::vector<int>& hidden = s.Hidden[static_cast<size_t>(idGps - idMain)];
    const int g = b.Group(QStringLiteral("GPS情報"), igGps, s.GroupFlags[3]);
    for (const TIFDItem& item : x.GPS.Items) {
        if (s.ViewMode == vmManual && contains(hidden, item.Key))
            continue;
        const int row = b.Item(g, item.Name, item.Value, item.Key, idGps);
        if (s.ViewMode == vmSelect) {
            b.Rows[static_cast<size_t>(row)].Checkable = true;
            b.Rows[static_cast<size_t>(row)].Checked = !contains(hidden, item.Key);
        }
    }
}

QString xyzText(const TIccXYZ& v)
{
    return DelphiFormat(u"X:%1.4f Y:%1.4f Z:%1.4f", {v.X, v.Y, v.Z});
}

// Nothing below 0x1100 is wide; above it, only the listed ranges and single code points count as
// two columns.
bool isWide(char32_t c)
{
    return c >= 0x1100
        && (c <= 0x115F || c == 0x2329 || c == 0x232A || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F)
            || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE19)
            || (c >= 0xFE30 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6)
            || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x2FFFD)
            || (c >= 0x30000 && c <= 0x3FFFD));
}

// Example: a"b becomes "a""b", quoted even when it holds no comma.
QString csvField(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

} // namespace

bool IsSummaryTag(int tag)
{
    switch (tag) {
    case 270:
    case 271:
    case 272:
    case 33432:
    case 33434:
    case 33437:
    case 34850:
    case 34855:
    case 36867:
    case 40964:
    case 41996:
    case 50736:
        return true;
    default:
        // Besides the listed tags, two whole key ranges count as summary tags.
        return (tag >= 37377 && tag <= 37386) || (tag >= 41986 && tag <= 41994);
    }
}

std::vector<TInfoRow> BasicInfoRows(const TImageCache& entry, const TInfoSettings& settings,
                                    const TInfoReference* compare)
{
    // Every builder that compares dereferences compare->Exif, so a reference without Exif data
    // turns comparing off altogether.
    if (compare && !compare->Exif)
        compare = nullptr;
    TRowBuilder b;
    addFileInformation(b, entry, settings, compare);
    if (entry.Exif) {
        addExif(b, *entry.Exif, settings, compare);
        addMaker(b, *entry.Exif, settings, compare);
        addGps(b, *entry.Exif, settings);
    }
    // Rows come out in tree order: file information, Exif, maker, then GPS groups.
    return std::move(b.Rows);
}

QByteArray ReadEntryProfile(const TImageCache& entry)
{
    // Both an absent offset and a non-positive length mean no profile.
    if (entry.IccOffset == 0 || entry.IccLength <= 0)
        return {};
    QByteArray bytes;
    try {
        bool done = false;
        // Pieces are joined in the order of IccChunks; a single chunk is read through the entry's
        // own offset and length.
        if (entry.Exif && entry.Exif->IccChunks.size() > 1) {
            for (const TIccChunk& c : entry.Exif->IccChunks) {
                const QByteArray piece = ReadEmbeddedBytes(entry.Path, c.Offset, c.Length, done);
                // One unreadable piece discards the whole profile rather than returning a partial
                // one.
                if (!done)
                    return {};
                bytes += piece;
            }
        } else {
            bytes = ReadEmbeddedBytes(entry.Path, entry.IccOffset, entry.IccLength, done);
            if (!done)
                return {};
        }
    } catch (const EExifRead&) {
        return {}; // the range no longer lies in the file
    }
    // A segment may carry padding behind the profile; the profile's header says how long it is.
    if (bytes.size() >= 128) {
        const qsizetype declared = qsizetype(Get32(reinterpret_cast<const unsigned char*>(bytes.constData()), false));
        if (declared >= 128 && declared < bytes.size())
            bytes.truncate(declared);
    }
    return bytes;
}

std::vector<TInfoRow> ProfileInfoRows(const TImageCache& entry)
{
    TRowBuilder b;
    const int g = b.Group(QStringLiteral("プロファイル情報"), igFile, true);
    // A missing offset reads as not found; an offset whose bytes fail to read or parse reads as
    // damaged.
    if (entry.IccOffset == 0) {
        b.Item(g, QStringLiteral("見つかりません"), QString());
        return std::move(b.Rows);
    }
    const QByteArray bytes = ReadEntryProfile(entry);
    TIccProfileInfo info;
    if (bytes.isEmpty() || !ReadIccProfileInfo(bytes, info)) {
        b.Item(g, QStringLiteral("破損しています"), QString());
        return std::move(b.Rows);
    }
    b.Item(g, QStringLiteral("名前"), info.ProductName);
    b.Item(g, QStringLiteral("説明"), info.ProductDesc);
    b.Item(g, QStringLiteral("色空間"), IccColorSpaceName(info.ColorSpace));
    b.Item(g, QStringLiteral("デバイスクラス"), IccDeviceClassName(info.DeviceClass));
    b.Item(g, QStringLiteral("PCS色空間"), IccColorSpaceName(info.Pcs));
    if (info.HasWhitePoint)
        b.Item(g, QStringLiteral("WhitePoint"), xyzText(info.WhitePoint));
    if (info.HasBlackPoint)
        b.Item(g, QStringLiteral("BlackPoint"), xyzText(info.BlackPoint));
    b.Item(g, QStringLiteral("色温度"), xyzText(info.Illuminant));
    if (info.HasColorants) {
        QStringList lines;
        const char16_t* const pattern[3] = {u"R(%1.4f %1.4f %1.4f)", u"G(%1.4f %1.4f %1.4f)", u"B(%1.4f %1.4f %1.4f)"};
        for (int i = 0; i < 3; ++i) {
            const TIccXYZ& c = info.Colorants[static_cast<size_t>(i)];
            lines << DelphiFormat(pattern[i], {c.X, c.Y, c.Z});
        }
        b.Item(g, QStringLiteral("\r\n変換マトリクス"), lines.join(QStringLiteral("\r\n")));
    }
    return std::move(b.Rows);
}

std::vector<TInfoRow> IptcInfoRows(const TImageCache& entry)
{
    TRowBuilder b;
    const int g = b.Group(QStringLiteral("IPTC情報"), igFile, true);
    const TResourceBlock& block = entry.Block;
    if (block.Offset == 0) {
        b.Item(g, QStringLiteral("見つかりません"), QString());
        return std::move(b.Rows);
    }
    // A placeholder is added first, so the storage form stays the first item; its value is filled
    // in once the records are read.
    const int method = b.Item(g, QStringLiteral("保存方式"), QString());
    auto addRecords = [&](const TMakerResult& records) {
        for (const TIFDItem& item : records.Items)
            b.Item(g, item.Name, item.Value, item.Key);
    };
    TMakerResult iptc;
    TExifFile f;
    if (f.Open(entry.Path)) {
        try {
            if (block.Kind == rbPhotoshopJpeg || block.Kind == rbPhotoshopTiff || block.Kind == rbPhotoshopPsd) {
                TMakerResult resources;
                ReadPhotoshopResources(f, false, block.Offset, resources, block.Kind == rbPhotoshopPsd ? 0 : -1,
                                       block.Length);
                const int node = b.Item(g, QStringLiteral("AdobeResource"), QString());
                for (const TIFDItem& item : resources.Items)
                    b.Item(node, item.Name, item.Value, item.Key);
                if (resources.IptcOffset != 0)
                    ReadIptcRecords(f, false, resources.IptcOffset, iptc, resources.IptcLength);
            } else {
                ReadIptcRecords(f, false, block.Offset, iptc, block.Length);
            }
        } catch (const EExifRead&) {
            // the readers keep what they found; nothing more to show
        }
        // Runs after the catch, so records read before a read error are still shown.
        addRecords(iptc);
        f.Close();
    }
    QString form;
    switch (block.Kind) {
    case rbPhotoshopJpeg: form = QStringLiteral("Photoshop(JPEG)"); break;
    case rbPhotoshopTiff: form = QStringLiteral("Photoshop(TIFF)"); break;
    case rbIptcTiff:
        // An IPTC block in a TIFF counts as NSK-TIFF only when its first record has key 256.
        form = !iptc.Items.empty() && iptc.Items.front().Key == 256 ? QStringLiteral("NSK-TIFF")
                                                                    : QStringLiteral("Photoshop(TIFF)");
        break;
    case rbMakerNote: form = QStringLiteral("Makernote"); break;
    case rbPhotoshopPsd: form = QStringLiteral("Photoshop(PSD)"); break;
    default: break;
    }
    b.Rows[static_cast<size_t>(method)].Value = form;
    return std::move(b.Rows);
}

// ---- settings -----------------------------------------------------------------------------------

void ReadInfoSettings(TRegistry& reg, TInfoSettings& s)
{
    // Resets first, so a value missing from the registry keeps its default.
    s = TInfoSettings();
    ReadRegGroup(reg, FenlaKey(kSettingsKey),
                 {{"ShowMain", &s.GroupFlags[0]}, {"ShowExif", &s.GroupFlags[1]}, {"ShowMaker", &s.GroupFlags[2]},
                  {"ShowGPS", &s.GroupFlags[3]}, {"ViewMode", &s.ViewMode}, {"HikakuInfo", &s.HikakuInfo}});
    // A stored mode outside 0 to 3 falls back to show-all.
    if (s.ViewMode < vmShowAll || s.ViewMode > vmSelect)
        s.ViewMode = vmShowAll;
    for (int l = 0; l < 4; ++l) {
        std::vector<int>& list = s.Hidden[static_cast<size_t>(l)];
        try {
            if (!reg.OpenKey(FenlaKey(kSettingsKey + QLatin1Char('\\') + QLatin1String(kListKeys[l])), true))
                continue;
            // The stored count bounds the loop; a missing value throws, which ends the list and
            // keeps the keys read so far.
            const int n = reg.ReadInteger(kCountValue);
            // Each key once, found by hash: a file may list hundreds of thousands.
            std::unordered_set<int> seen;
            for (int i = 0; i < n; ++i) {
                const int key = reg.ReadInteger(QString::number(i)); // a missing one ends the list
                if (seen.insert(key).second)
                    list.push_back(key);
            }
        } catch (const ERegistryException&) {
        }
    }
}

void WriteInfoSettings(TRegistry& reg, const TInfoSettings& settings)
{
    // The copy gives WriteRegGroup non-const pointers without touching the caller's settings.
    TInfoSettings s = settings; // the group writer takes pointers
    WriteRegGroup(reg, FenlaKey(kSettingsKey),
                  {{"ShowMain", &s.GroupFlags[0]}, {"ShowExif", &s.GroupFlags[1]}, {"ShowMaker", &s.GroupFlags[2]},
                   {"ShowGPS", &s.GroupFlags[3]}, {"ViewMode", &s.ViewMode}, {"HikakuInfo", &s.HikakuInfo}});
    for (int l = 0; l < 4; ++l) {
        const std::vector<int>& list = s.Hidden[static_cast<size_t>(l)];
        try {
            if (!reg.OpenKey(FenlaKey(kSettingsKey + QLatin1Char('\\') + QLatin1String(kListKeys[l])), true))
                continue;
            // Writes the count and then values 0 to n - 1, mirroring what ReadInfoSettings
            // expects.
            reg.WriteInteger(kCountValue, static_cast<int>(list.size()));
            for (size_t i = 0; i < list.size(); ++i)
                reg.WriteInteger(QString::number(i), list[i]);
        } catch (const ERegistryException&) {
        }
    }
}

void SetInfoItemChecked(TInfoSettings& s, int data, int key, bool checked)
{
    // Rows of no list (idNone) and any other id outside idMain to idGps are ignored.
    if (data < idMain || data > idGps)
        return;
    std::vector<int>& list = s.Hidden[static_cast<size_t>(data - idMain)];
    const auto it = std::find(list.begin(), list.end(), key);
    // Example: unchecking key 7 appends it only when absent; checking it removes that entry. A
    // list therefore holds each key at most once.
    if (checked && it != list.end())
        list.erase(it);
    else if (!checked && it == list.end())
        list.push_back(key);
}

// ---- exports ------------------------------------------------------------------------------------

int DisplayWidth(QStringView text)
{
    int width = 0;
    // Converting to UCS-4 lets a surrogate pair count as one character.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        // Combining marks and control or format characters take no column.
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Control:
        case QChar::Other_Format:
            break;
        default:
            width += isWide(c) ? 2 : 1;
        }
    }
    return width;
}

QString InfoCopyText(const std::vector<const TInfoRow*>& rows)
{
    QString text;
    for (const TInfoRow* r : rows) {
        // Group nodes and rows with empty values give the text alone, with no colon.
        text += r->Value.isEmpty() ? r->Text : r->Text + QLatin1Char(':') + r->Value;
        text += QLatin1String("\r\n");
    }
    return text;
}

QByteArray InfoCsv(const std::vector<TInfoRow>& rows)
{
    QString text;
    for (const TInfoRow& r : rows)
        text += csvField(r.Text) + QLatin1Char(',') + csvField(r.Value) + QLatin1String("\r\n");
    // The three prefix bytes are the UTF-8 byte-order mark.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray InfoText(const std::vector<TInfoRow>& rows)
{
    QString text;
    for (const TInfoRow& r : rows) {
        // Example: a text of display width 10 gets 15 spaces before the colon. A text of width 30
        // gets none, so the colon follows it directly.
        const int pad = std::max(0, 25 - DisplayWidth(r.Text));
        text += r.Text + QString(pad, QLatin1Char(' ')) + QLatin1Char(':') + r.Value + QLatin1String("\r\n");
    }
    return text.toUtf8();
}
