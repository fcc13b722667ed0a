/*
 * Turns Photoshop resource blocks and the IPTC-IIM datasets inside them into display items, and
 * reads the fixed PSD header that locates a PSD file's resource section. ReadPsdHeader yields that
 * section's offset and length. ReadPhotoshopResources walks the records of such a section, or of a
 * JPEG or TIFF block, with TResourceWalk, adds one item per "8BIM" record and notes where the IPTC
 * resource lies. ReadIptcRecords reads such a range dataset by dataset, with names from fixed
 * tables and texts in Shift_JIS, JIS runs or UTF-8. Both walks reset their result first and keep
 * the items gathered before a read error.
 */
#include "metadata/PhotoshopResources.h"

#include "metadata/JConvert.h"
#include "metadata/NumText.h"
#include "metadata/PhotoshopResourceWalk.h"

#include <algorithm>
#include <iterator>

namespace {
// A resource name for display: the bytes before the first NUL (the padding byte of a
// length-prefixed name is one).
QString nameText(const QByteArray& name)
{
    // A double-NUL name keeps its first NUL and a length-prefixed one its padding byte, so "AB\0"
    // shows as "AB". A name such as "\0" comes out empty, and the caller then falls back to the id
    // table.
    const qsizetype nul = name.indexOf('\0');
    return SjisToQString(nul < 0 ? name : name.left(nul));
}

struct TNamedId {
    int id;
    const char* name;
};

// Display names by resource id, searched linearly; an id not listed gets UnknownValueText.
constexpr TNamedId ResourceNames[] = {
    {1001, "Macintosh print manager print info"},
    {1005, "DisplayInfo"},
    {1007, "Name of the Alpha channels"},
    {1009, "BorderInformation"},
    {1010, "BackgroundColor"},
    {1011, "PrintFlags"},
    {1012, "Grayscale and multichannel halftoning information"},
    {1013, "Color halftoning information"},
    {1014, "Duotone halftoning information"},
    {1015, "Grayscale and multichannel transfer function"},
    {1016, "Color transfer functions"},
    {1017, "Duotone tranfer functions"},
    {1018, "Duotone image information"},
    {1021, "EPS Options"},
    {1022, "QuickMask Information"},
    {1024, "Layer state information"},
    {1025, "Working path"},
    {1026, "Layers group information"},
    {1028, "IPTC-NAA"},
    {1029, "ImageMode(RAW)"},
    {1030, "JPEG quality"},
    {1032, "Grid and Guides information"},
    {1033, "ThumbnailResource"},
    {1034, "CopyrightFlag"},
    {1035, "URL"},
    {1036, "ThumbnailResource"},
    {1037, "GlobalAngle"},
    {1038, "Color samplers resource"},
    {1039, "ICC Profile"},
    {1040, "Watermark"},
    {1041, "ICC Untagged"},
    {1042, "Effects visible"},
    {1043, "Sopt Haldtone"},
    {1044, "Document specific IDs"},
    {1045, "Unicode Alpha Names"},
    {1046, "Indexed Color Table Count"},
    {1047, "Tansparent Index"},
    {1049, "Global Altitude"},
    {1050, "Slices"},
    {1051, "Workflow URL"},
    {1052, "Jump To XPEP"},
    {1053, "Alpha Identifiers"},
    {1054, "URL List"},
    {1057, "Version Info"},
    {1058, "Exif"},
    {2999, "Name of clipping path"},
    {10000, "Print flags"},
};
// Pins the table at 47 entries, so a line added or lost by accident fails to compile.
static_assert(std::size(ResourceNames) == 47);

QString resourceName(int id)
{
    for (const TNamedId& n : ResourceNames)
        if (n.id == id)
            return QString::fromLatin1(n.name);
    return UnknownValueText(id);
}

struct TDatasetName {
    int dataset;
    const char16_t* name;
};

// Japanese display names of the envelope record (record 1), by dataset number.
constexpr TDatasetName EnvelopeNames[] = {
    {0, u"モデルバージョン"},
    {5, u"送信先"},
    {20, u"ファイルフォーマット"},
    {22, u"ファイルフォーマットバージョン"},
    {30, u"サービスID"},
    {40, u"エンベロープ番号"},
    {50, u"プロダクトID "},
    {60, u"エンベロープ優先度"},
    {70, u"送信日"},
    {80, u"送信時間"},
    {90, u"文字コード定義"},
};

// Japanese display names of the application record (record 2), by dataset number.
constexpr TDatasetName ApplicationNames[] = {
    {0, u"レコードバージョン"},
    {5, u"タイトル"},
    {7, u"編集ステータス"},
    {10, u"緊急度"},
    {15, u"カテゴリー"},
    {20, u"補足カテゴリー"},
    {22, u"固定識別子"},
    {25, u"キーワード"},
    {30, u"公開日"},
    {35, u"公開時間"},
    {40, u"特別指示"},
    {45, u"参照サービス"},
    {55, u"撮影日"},
    {60, u"撮影時間"},
    {65, u"生成媒体"},
    {70, u"生成プログラムバージョン"},
    {75, u"オブジェクトサイクル"},
    {80, u"撮影者"},
    {85, u"撮影者の肩書"},
    {90, u"発信地"},
    {95, u"都道府県名"},
    {100, u"国コード"},
    {101, u"国名"},
    {103, u"写真番号"},
    {105, u"サブタイトル"},
    {110, u"クレジット"},
    {115, u"オリジナル所有者"},
    {116, u"著作権情報"},
    {120, u"キャプション"},
    {122, u"キャプション作成者"},
    {130, u"イメージタイプ"},
    {135, u"言語ID"},
};

// One lookup for both dataset tables; the array reference lets the range loop know the table's
// length.
template <std::size_t N>
QString datasetName(const TDatasetName (&table)[N], int dataset)
{
    for (const TDatasetName& n : table)
        if (n.dataset == dataset)
            return QString::fromUtf16(n.name);
    return UnknownValueText(dataset);
}

bool oneOf(int value, std::initializer_list<int> list)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

QString hexBytes(TExifFile& f, std::int64_t count)
{
    const QByteArray bytes = f.ReadBytes(count);
    return HexDump(bytes.constData(), bytes.size());
}
} // namespace

// The header is reset first and copied from the local one only at the end. A wrong signature or
// version, or a read that raises midway, therefore leaves every field 0.
void ReadPsdHeader(TExifFile& f, bool intel, std::int64_t position, TPsdHeader& header)
{
    header = TPsdHeader();
    f.Seek(position);
    if (ReadRawText(f, 4) != "8BPS" || ReadWord(f, intel) != 1)
        return;
    // Skips the six reserved bytes after the version.
    f.Skip(6);
    TPsdHeader h;
    h.Channels = ReadWord(f, intel);
    h.Height = static_cast<int>(ReadUInt(f, intel, 4) & 0xFFFF);
    h.Width = static_cast<int>(ReadUInt(f, intel, 4) & 0xFFFF);
    h.Depth = ReadWord(f, intel);
    h.Mode = ReadWord(f, intel);
    // Duotone data and the like may be longer than 64 KiB: the whole length counts.
    f.Skip(ReadUInt(f, intel, 4));
    const std::int64_t resourceLength = ReadUInt(f, intel, 4);
    // A stated length beyond the file is cut to what remains: 5000 stated with 3000 bytes left
    // gives 3000.
    h.ResourceLength = std::min(resourceLength, f.Remaining());
    // ResourceOffset stays 0 for an empty section, as the header declares.
    if (h.ResourceLength != 0)
        h.ResourceOffset = f.Position();
    header = h;
}

void ReadPhotoshopResources(TExifFile& f, bool intel, std::int64_t offset, TMakerResult& result, int flag,
                            std::int64_t length)
{
    result = TMakerResult();
    try {
        // Flag 0 is a PSD section, whose names are length-prefixed from its first byte on. Any
        // other flag lets the block's first byte decide.
        TResourceWalk walk = flag == 0 ? TResourceWalk(f, intel, offset, length, true)
                                       : TResourceWalk::ByFirstByte(f, intel, offset, length);
        TResourceRecord r;
        while (walk.Next(r)) {
            // Records with another signature are passed over by their own size.
            if (r.Signature != "8BIM")
                continue;
            QString name = nameText(r.Name);
            if (name.isEmpty())
                name = resourceName(r.Id);
            // The default value is the padded size: 13 data bytes show as "14Byte", unless the
            // block ends first.
            QString value = QString::number(r.Size) + QLatin1String("Byte");
            // The IPTC resource is still listed with its size, and its data range is kept in the
            // result.
            if (r.Id == IdIptc) {
                result.IptcOffset = r.Data;
                result.IptcLength = r.Size;
            } else if (r.Id == IdJpegQuality && r.Size >= 8) {
                // The four bytes after the first four are shown as eight hex digits. A record
                // under 8 bytes keeps the size text.
                f.Seek(r.Data + 4);
                value = HexText(ReadUInt(f, intel, 4), 8);
            } else if ((r.Id == IdThumbnail4 || r.Id == IdThumbnail) && r.Size >= 12) {
                f.Seek(r.Data);
                const std::int32_t format = ReadLong(f, intel);
                const std::int32_t width = ReadLong(f, intel);
                const std::int32_t height = ReadLong(f, intel);
                if (format == 1)
                    value = QStringLiteral("JPEG Format (Offset:%1Size:%2)").arg(r.Data + ThumbHeaderSize).arg(r.Size);
                // The resource item comes first, then three detail items with key -1. The continue
                // skips the common AddItem, so the record is not listed twice.
                AddItem(result.Items, result.Count, r.Id, name, value);
                const QString kind = format == 0   ? QStringLiteral("Bitmap")
                                     : format == 1 ? QStringLiteral("JPEG")
                                                   : UnknownValueText(format);
                AddItem(result.Items, result.Count, -1, QStringLiteral("サムネイルの種類"), kind);
                AddItem(result.Items, result.Count, -1, QStringLiteral("サムネイル幅"), QString::number(width));
                AddItem(result.Items, result.Count, -1, QStringLiteral("サムネイル高さ"), QString::number(height));
                continue;
            }
            AddItem(result.Items, result.Count, r.Id, name, value);
        }
    } catch (...) {
        // A damaged block: the items so far stay.
    }
}

// Each dataset is a 5-byte header (marker, record, dataset, two-byte size) followed by its data.
// The end clamp matches TResourceWalk and also catches an offset plus length that wraps around.
void ReadIptcRecords(TExifFile& f, bool intel, std::int64_t offset, TMakerResult& result, std::int64_t length)
{
    result = TMakerResult();
    try {
        std::int64_t end = offset + std::max<std::int64_t>(length, 0);
        if (end > f.Size() || end < offset)
            end = f.Size();
        // Set by dataset 1:90 and kept for the rest of the block, so only the datasets after it
        // are read as UTF-8.
        bool utf8 = false;
        std::int64_t next = offset;
        while (next < end) {
            // Seeking on every turn is needed because datasets that are skipped or get no value
            // read none of their bytes.
            f.Seek(next);
            if (end - next < 5)
                break;
            const int marker = ReadByte(f);
            const int record = ReadByte(f);
            const int dataset = ReadByte(f);
            const std::int64_t size = ReadWord(f, intel);
            const std::int64_t data = f.Position();
            if (size > end - data)
                break;
            // next is set before the marker test, so a dataset whose marker isn't 28 is skipped by
            // its own size rather than ending the walk.
            next = data + size;
            if (marker != 28)
                continue;
            QString name, value;
            if (record == 1) {
                name = datasetName(EnvelopeNames, dataset);
                // These envelope datasets are binary and shown as hex. The others listed are
                // Shift_JIS texts, and an unlisted one gets an empty value.
                if (oneOf(dataset, {0, 20, 22, 90})) {
                    const QByteArray bytes = f.ReadBytes(size);
                    value = HexDump(bytes.constData(), bytes.size());
                    // ESC % G: the texts of the set are UTF-8.
                    if (dataset == 90 && bytes.startsWith("\x1B%G"))
                        utf8 = true;
                } else if (oneOf(dataset, {5, 30, 40, 50, 60, 70, 80}))
                    value = SjisToQString(ReadTextSkipNul(f, size));
            } else if (record == 2) {
                name = datasetName(ApplicationNames, dataset);
                // Dataset 2:0 is binary like 1:0 and shown as hex.
                if (dataset == 0)
                    value = hexBytes(f, size);
                else if (utf8)
                    value = QString::fromUtf8(ReadTextSkipNul(f, size));
                else
                    value = SjisToQString(ReadIptcText(f, size));
            } else
                name = UnknownValueText(dataset);
            // The caption 2:120, for example, gets the key 2 × 256 + 120 = 632. Records other than
            // 1 and 2 get an empty value and UnknownValueText of the dataset as name.
            AddItem(result.Items, result.Count, record * 256 + dataset, name, value);
        }
    } catch (...) {
        // A damaged block: the items so far stay.
    }
}

// Walks the bytes with a shift state. For example, bytes 0x41, 14, 0x30, 0x21, 15, 0x42 give "A",
// then the Shift_JIS form of the pair 0x30 0x21, then "B".
QByteArray ReadIptcText(TExifFile& f, std::int64_t count)
{
    const QByteArray bytes = f.ReadBytes(count);
    QByteArray text;
    text.reserve(bytes.size());
    bool twoByte = false;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto c = static_cast<quint8>(bytes[i]);
        if (c == 14) {
            twoByte = true;
            ++i;
        } else if (c == 15) {
            twoByte = false;
            ++i;
        } else if (twoByte) {
            if (i + 1 >= bytes.size())
                break; // a pair cut short by the end of the text
            text += JisPairToSjis(c, static_cast<quint8>(bytes[i + 1]));
            i += 2;
        } else {
            // Only NULs outside a two-byte run are dropped. Inside one, every byte goes to the
            // pair conversion as it is.
            if (c != 0)
                text += static_cast<char>(c);
            ++i;
        }
    }
    return text;
}

// The first NUL of the pair stays in Text, so "AB\0\0" gives "AB\0" and "\0\0" gives "\0";
// nameText cuts it off. On false, Text holds the bytes read up to End.
bool ReadDoubleNulText(TExifFile& f, std::int64_t end, QByteArray& text)
{
    text.clear();
    bool nul = false;
    while (f.Position() < end) {
        const std::uint8_t c = ReadByte(f);
        if (c == 0 && nul)
            return true;
        nul = c == 0;
        text += static_cast<char>(c);
    }
    return false;
}
