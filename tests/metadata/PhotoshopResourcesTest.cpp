// Photoshop resource blocks, PSD headers and IPTC records built byte by byte: both name forms, odd
// sizes, thumbnails, records that run past their block, and the texts of the IPTC datasets.
#include "metadata/PhotoshopResources.h"

#include "ExifBuilder.h"
#include "formats/ExifReader.h"
#include "formats/MakeThumbnail.h"
#include "formats/PhotoshopThumbnail.h"
#include "metadata/JConvert.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using namespace exif_test;
using namespace std::string_view_literals;

namespace {

// How a resource's name is laid out. Pascal is a length byte, the name, then a NUL when the two
// together would be odd. NulPair is the name followed by two NUL bytes.
enum class TForm { Pascal, NulPair };

// One resource record: signature, id, name in the given form, size, data padded to even length.
QByteArray Resource(std::uint16_t id, const QByteArray& name, const QByteArray& data, TForm form = TForm::Pascal,
                    std::string_view signature = "8BIM")
{
    QByteArray r = Bytes(signature);
    r += BigEndian(id, 2);
    // The length byte and the name together must make an even count. An even-length name therefore
    // gets one NUL: an empty name takes 2 bytes, while "abc" takes 1 + 3 = 4 and gets none.
    if (form == TForm::Pascal) {
        r += static_cast<char>(name.size());
        r += name;
        if (name.size() % 2 == 0)
            r += '\0';
    } else
        r += name + Bytes("\0\0"sv);
    // The 4-byte size counts only the data. The padding byte added below for odd data is not part
    // of it.
    r += BigEndian(static_cast<std::uint64_t>(data.size()), 4);
    r += data;
    if (data.size() % 2 != 0)
        r += '\0';
    return r;
}

// The 28-byte header of a thumbnail resource.
QByteArray ThumbHeader(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t rowLength)
{
    // Writes six 4-byte fields: format, width, height, row length, row length times height, and
    // zero. Two 2-byte values, 24 and 1, follow, for 6 * 4 + 2 * 2 = 28 bytes.
    QByteArray h;
    for (std::uint32_t v : {format, width, height, rowLength, rowLength * height, 0u})
        h += BigEndian(v, 4);
    return h + BigEndian(24, 2) + BigEndian(1, 2);
}

QByteArray Filler(qsizetype n, char c = 'x') { return QByteArray(n, c); }

// The bytes in front of every block: a block never starts at 0 in a real file.
constexpr std::int64_t Lead = 16;

// A file of Lead bytes, the block and a tail, opened for reading.
class TBlockFile {
public:
    // Only the block's size is kept as the length. A tail written behind the block therefore lies
    // outside what the readers are told to read. Returns false when the file cannot be written or
    // opened.
    bool Open(const QByteArray& block, const QByteArray& tail = {})
    {
        m_length = block.size();
        const QString path = m_files.Write(QStringLiteral("block.bin"), Filler(Lead, 'L') + block + tail);
        return !path.isEmpty() && m_file.Open(path);
    }
    TExifFile& File() { return m_file; }
    // The block always starts behind the Lead filler bytes, so every expected offset adds Lead.
    std::int64_t Offset() const { return Lead; }
    std::int64_t Length() const { return m_length; }

private:
    TFiles m_files;
    TExifFile m_file;
    std::int64_t m_length = 0;
};

struct TItem {
    int key;
    QString name;
    QString value;
};

// The ASSERTs on the two counts stop the test before the loop could index past the end of Items.
void ExpectItems(const TMakerResult& r, const std::vector<TItem>& expected)
{
    ASSERT_EQ(r.Count, static_cast<int>(expected.size()));
    ASSERT_EQ(r.Items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.Items[i].Key, expected[i].key);
        EXPECT_EQ(r.Items[i].Name.toStdString(), expected[i].name.toStdString());
        EXPECT_EQ(r.Items[i].Value.toStdString(), expected[i].value.toStdString());
    }
}

// A negative length means the block's own size. Tests pass a different length to cut the block
// short or to reach past the file.
TMakerResult Resources(const QByteArray& block, int flag, const QByteArray& tail = {}, std::int64_t length = -1)
{
    TBlockFile b;
    TMakerResult r;
    // Both fields are set to non-zero values so the tests can see the reader reset them.
    // IptcPosition, for example, expects 0 back when the block holds no IPTC resource.
    r.Count = 77; // the reader starts afresh
    r.IptcOffset = 5;
    if (!b.Open(block, tail)) {
        ADD_FAILURE() << "cannot write the block";
        return r;
    }
    ReadPhotoshopResources(b.File(), false, b.Offset(), r, flag, length < 0 ? b.Length() : length);
    return r;
}

// Builds the expected Japanese names from UTF-16 literals, so the comparison does not depend on
// the source file's encoding.
QString Ja(const char16_t* text) { return QString::fromUtf16(text); }

// In the first case below this data is expected back as "0000000A", the hex of its last four
// bytes.
const QByteArray JpegQuality = Bytes("\0\0\0\x01\0\0\0\x0A"sv);

// Both name forms, names of odd and even length, an odd size, the JPEG quality and unknown ids.
TEST(PhotoshopResources, NamesSizesAndValuesInBothForms)
{
    // From the expectations: an empty name takes the id's table name, and a non-empty name
    // replaces it. Unlisted ids read "Unknown (id)". Odd data shows its padded size, so 7 bytes
    // give "8Byte" and 3 give "4Byte". Flag -1 blocks start with a NUL, and flag 0 blocks start
    // with the first record.
    const struct {
        const char* what;
        QByteArray block;
        int flag;
        std::vector<TItem> items;
    } cases[] = {
        {"JPEG block: a NUL, then length-prefixed names",
         Bytes("\0"sv) + Resource(1005, "", Filler(16)) + Resource(1011, "abc", Filler(7)) +
             Resource(1030, "ab", JpegQuality) + Resource(1061, "", Filler(2)),
         -1,
         {{1005, "DisplayInfo", "16Byte"},
          {1011, "abc", "8Byte"},
          {1030, "ab", "0000000A"},
          {1061, "Unknown (1061)", "2Byte"}}},
        {"block of names that end with two NULs",
         Resource(1005, "", Filler(16), TForm::NulPair) + Resource(1011, "xyz", Filler(7), TForm::NulPair) +
             Resource(10000, "", Filler(10), TForm::NulPair),
         -1,
         {{1005, "DisplayInfo", "16Byte"}, {1011, "xyz", "8Byte"}, {10000, "Print flags", "10Byte"}}},
        {"PSD section: length-prefixed names from the first byte",
         Resource(1039, "Profile", Filler(552)) + Resource(2999, "", Filler(3)) + Resource(1058, "abcd", Filler(4)),
         0,
         {{1039, "Profile", "552Byte"}, {2999, "Name of clipping path", "4Byte"}, {1058, "abcd", "4Byte"}}},
        {"records of other signatures give no item but are walked over",
         Resource(1005, "", Filler(9), TForm::Pascal, "MeSa") + Resource(1034, "", Filler(1)), 0,
         {{1034, "CopyrightFlag", "2Byte"}}},
    };
    // SCOPED_TRACE labels any failure inside ExpectItems with the case that produced it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectItems(Resources(c.block, c.flag), c.items);
    }
}

// A thumbnail resource gives its own item and three detail items with key -1.
TEST(PhotoshopResources, ThumbnailDetails)
{
    // The data of the first record starts behind the NUL and 4 + 2 + 2 + 4 bytes of record header.
    constexpr std::int64_t data = Lead + 1 + 12;
    // The value column shows the three forms. Format 1 gives the JPEG offset and size: the size is
    // 5028, the 28-byte header plus 5000 bytes. Format 0 is named Bitmap. Any other format gives
    // "Unknown (n)" and a plain byte count.
    const struct {
        std::uint16_t id;
        std::uint32_t format;
        QString value, kind;
    } cases[] = {
        {1036, 1, QStringLiteral("JPEG Format (Offset:%1Size:5028)").arg(data + 28), "JPEG"},
        {1033, 0, "5028Byte", "Bitmap"},
        {1036, 7, "5028Byte", "Unknown (7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.toStdString());
        // A row length of 480 is 160 pixels times 3 bytes. The 5000 filler bytes are no real
        // picture, yet the items still appear, since this reader only reports the header fields.
        const QByteArray thumb = ThumbHeader(c.format, 160, 120, 480) + Filler(5000);
        const QByteArray block = Bytes("\0"sv) + Resource(c.id, "", thumb) + Resource(1034, "", Filler(1));
        ExpectItems(Resources(block, -1), {{c.id, "ThumbnailResource", c.value},
                                           {-1, Ja(u"サムネイルの種類"), c.kind},
                                           {-1, Ja(u"サムネイル幅"), "160"},
                                           {-1, Ja(u"サムネイル高さ"), "120"},
                                           {1034, "CopyrightFlag", "2Byte"}});
    }
}

TEST(PhotoshopResources, IptcResourcePosition)
{
    // The IPTC data begins at 16 + 1 + 12 + 16 + 12 = 57. That is Lead, the NUL, the first header,
    // its 16 data bytes and the second header.
    const QByteArray block = Bytes("\0"sv) + Resource(1005, "", Filler(16)) + Resource(1028, "", Filler(359));
    const TMakerResult r = Resources(block, -1);
    EXPECT_EQ(r.Count, 2);
    EXPECT_EQ(r.IptcOffset, Lead + 1 + 12 + 16 + 12);
    // The 359 data bytes are reported with their padding byte as 360.
    EXPECT_EQ(r.IptcLength, 360);
    // Without a 1028 record, the preset IptcOffset of 5 goes back to 0.
    EXPECT_EQ(Resources(Bytes("\0"sv) + Resource(1005, "", Filler(16)), -1).IptcOffset, 0);
}

// A record whose size or name runs past the block ends the walk; the items before it stay, and
// nothing behind the block is read even when it looks like a record.
TEST(PhotoshopResources, RecordsRunningPastTheBlock)
{
    const QByteArray first = Bytes("\0"sv) + Resource(1005, "", Filler(16));
    const QByteArray good = Resource(1034, "", Filler(1));
    QByteArray huge = Resource(1035, "", Filler(8));
    // Offset 8 is the size field, behind 4 bytes of signature, 2 of id and the 2-byte empty name
    // field. The patched size reaches far past the file.
    Patch(huge, 8, 0xFFFFFFF0u, 4, false);
    QByteArray longName = Resource(1035, "", Filler(8));
    // Offset 6 is the name's length byte. A name of 200 bytes runs past the end of the block.
    longName[6] = static_cast<char>(200);
    const struct {
        const char* what;
        QByteArray block, tail;
        std::int64_t cut; // bytes taken off the block's length
        int items;
    } cases[] = {
        {"size beyond the file", first + huge + good, {}, 0, 1},
        {"size one byte beyond the block", first + good + Resource(1035, "", Filler(8)), {}, 8, 2},
        {"name beyond the block", first + longName + good, {}, 0, 1},
        {"block ends inside a record header", first + good, {}, 3, 1},
        {"a record behind the block", first, Resource(1034, "", Filler(2)), 0, 1},
        {"length far beyond the file", first + good, {}, -1000000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The length handed to the reader is the block size minus cut. A negative cut makes it
        // larger than the file.
        const TMakerResult r = Resources(c.block, -1, c.tail, c.block.size() - c.cut);
        EXPECT_EQ(r.Count, c.items);
        EXPECT_EQ(r.Items.size(), static_cast<size_t>(c.items));
    }
    // The padding byte of an odd size may be missing at the very end of the block.
    const QByteArray unpadded = (first + Resource(1034, "", Filler(1))).chopped(1);
    ExpectItems(Resources(unpadded, -1), {{1005, "DisplayInfo", "16Byte"}, {1034, "CopyrightFlag", "1Byte"}});
}

// Items stop at 101 while the walk goes on. The IPTC record placed after all 120 other records is
// therefore still located.
TEST(PhotoshopResources, AtMost101Items)
{
    QByteArray block = Bytes("\0"sv);
    // The ids 1005, 1006 and 1007 repeat, so duplicate ids each give their own item up to the
    // limit.
    for (int i = 0; i < 120; ++i)
        block += Resource(static_cast<std::uint16_t>(1005 + (i % 3)), "", Filler(2));
    block += Resource(1028, "", Filler(4));
    const TMakerResult r = Resources(block, -1);
    EXPECT_EQ(r.Count, 101);
    EXPECT_EQ(r.Items.size(), 101u);
    // The walk goes on behind the last item kept.
    EXPECT_NE(r.IptcOffset, 0);
}

// ---- thumbnails, ICC and Exif positions ----

struct TScan {
    bool found = false;
    // Distinct negative sentinels show which outputs a scan wrote and which it left untouched.
    std::int64_t thumbLength = -3, thumbOffset = -4, iccLength = -5, iccOffset = -6, exifPos = -7;
    QImage thumb;
};

TScan Scan(const QByteArray& block, int flag, TResourceNames names = TResourceNames::ByFirstByte)
{
    TScan s;
    TBlockFile b;
    if (!b.Open(block)) {
        ADD_FAILURE() << "cannot write the block";
        return s;
    }
    s.found = ScanPhotoshopResources(b.File(), false, b.Offset(), s.thumbLength, s.thumbOffset, flag, s.iccLength,
                                     s.iccOffset, s.exifPos, s.thumb, b.Length(), names);
    return s;
}

// Decodes the source JPEG the same way so it can be compared with the scanned thumbnail. Both are
// converted to BGR888, so the pixel layout does not affect equality.
QImage Decoded(const QByteArray& jpeg)
{
    QImage picture;
    EXPECT_FALSE(DecodeJpegMemory(reinterpret_cast<const std::uint8_t*>(jpeg.constData()),
                                  static_cast<size_t>(jpeg.size()), picture));
    return picture.convertToFormat(QImage::Format_BGR888);
}

TEST(PhotoshopThumbnail, JpegThumbnailThenIccAndExif)
{
    const QByteArray jpeg = EncodeJpeg(16, 8);
    const QByteArray thumbData = ThumbHeader(1, 16, 8, 48) + jpeg;
    // Rounds the data size up to even, matching the padding byte Resource adds for odd data.
    const qsizetype rounded = thumbData.size() + thumbData.size() % 2;
    const QByteArray block = Bytes("\0"sv) + Resource(1036, "", thumbData) + Resource(1039, "", Filler(20)) +
                             Resource(1058, "", Filler(10));
    const std::int64_t thumbAt = Lead + 1 + 12;
    // The ICC data begins behind the padded thumbnail data and the next 12-byte record header.
    const std::int64_t iccAt = thumbAt + rounded + 12;
    const QImage expected = Decoded(jpeg);

    // Flag 0 stops behind the thumbnail: the ICC profile and the Exif block are not reached.
    TScan s = Scan(block, 0);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.thumbOffset, thumbAt + 28);
    // The thumbnail length runs from behind the 28-byte header to the end of the padded data, so
    // it includes a padding byte if there is one.
    EXPECT_EQ(s.thumbLength, rounded - 28);
    EXPECT_EQ(s.thumb.convertToFormat(QImage::Format_BGR888), expected);
    EXPECT_EQ(s.iccOffset, -6);
    EXPECT_EQ(s.exifPos, -7);

    s = Scan(block, -1);
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.iccOffset, iccAt);
    EXPECT_EQ(s.iccLength, 20);
    // The Exif data sits behind the 20 ICC bytes, which are even so unpadded, and another 12-byte
    // header.
    EXPECT_EQ(s.exifPos, iccAt + 20 + 12);

    // Photoshop 4 thumbnails hold red and blue the other way round.
    s = Scan(Bytes("\0"sv) + Resource(1033, "", thumbData), 0);
    ASSERT_TRUE(s.found);
    const QImage swapped = s.thumb.convertToFormat(QImage::Format_BGR888);
    ASSERT_EQ(swapped.size(), expected.size());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = expected.pixel(x, y), b = swapped.pixel(x, y);
            ASSERT_EQ(qRed(a), qBlue(b));
            ASSERT_EQ(qGreen(a), qGreen(b));
            ASSERT_EQ(qBlue(a), qRed(b));
        }

    // ReadPhotoshopThumbnail is the scan with flag 0.
    TBlockFile b;
    ASSERT_TRUE(b.Open(block));
    std::int64_t length = 0, offset = 0;
    QImage thumb;
    EXPECT_TRUE(ReadPhotoshopThumbnail(b.File(), false, b.Offset(), length, offset, thumb, b.Length()));
    EXPECT_EQ(offset, thumbAt + 28);
    EXPECT_EQ(length, rounded - 28);
}

// A JPEG thumbnail that does not decode is not found and leaves the outputs alone; with flag 0 the
// scan still ends there.
TEST(PhotoshopThumbnail, BrokenJpegIsNotFound)
{
    // Two inputs: the header followed by bytes that are no JPEG, and the header with no picture at
    // all. Both must be rejected.
    for (const QByteArray& data : {ThumbHeader(1, 16, 8, 48) + Bytes("not a JPEG at all"), ThumbHeader(1, 16, 8, 48)}) {
        const QByteArray block = Bytes("\0"sv) + Resource(1036, "", data) + Resource(1039, "", Filler(20));
        TScan s = Scan(block, 0);
        EXPECT_FALSE(s.found);
        EXPECT_TRUE(s.thumb.isNull());
        EXPECT_EQ(s.thumbOffset, -4);
        EXPECT_EQ(s.thumbLength, -3);
        EXPECT_EQ(s.iccOffset, -6);
        // With flag -1 the failed thumbnail does not end the walk, so the ICC record is still
        // reached.
        s = Scan(block, -1);
        EXPECT_FALSE(s.found);
        EXPECT_NE(s.iccOffset, -6);
    }
}

// Uncompressed thumbnails: rows of three bytes a pixel behind the 28-byte header, each row as long
// as the header says. Only a sane size with all its rows present counts.
TEST(PhotoshopThumbnail, UncompressedThumbnails)
{
    // Each pixel's three bytes are 10x + y, 100 + y and 200 + x. For the 3 by 2 sizes used, these
    // fit in a byte and tell every position apart. Rows are padded with 0x7F up to rowLength.
    auto pixels = [](int width, int height, int rowLength) {
        QByteArray rows;
        for (int y = 0; y < height; ++y) {
            QByteArray row;
            for (int x = 0; x < width; ++x)
                for (int v : {10 * x + y, 100 + y, 200 + x})
                    row += static_cast<char>(v);
            rows += row + Filler(rowLength - row.size(), '\x7F');
        }
        return rows;
    };
    const struct {
        const char* what;
        std::uint16_t id;
        std::uint32_t width, height, rowLength;
        QByteArray rows;
        bool found;
    } cases[] = {
        {"RGB rows padded to 4 bytes", 1036, 3, 2, 12, pixels(3, 2, 12), true},
        {"Photoshop 4 keeps blue first", 1033, 3, 2, 9, pixels(3, 2, 9), true},
        {"width 0", 1036, 0, 2, 12, pixels(3, 2, 12), false},
        {"height 0", 1036, 3, 0, 12, pixels(3, 2, 12), false},
        {"absurd width", 1036, 0x7FFFFFFF, 2, 12, pixels(3, 2, 12), false},
        {"absurd height", 1036, 3, 100000, 12, pixels(3, 2, 12), false},
        {"rows shorter than the pixels", 1036, 3, 2, 8, pixels(3, 2, 12), false},
        {"last row missing", 1036, 3, 2, 12, pixels(3, 1, 12), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray data = ThumbHeader(0, c.width, c.height, c.rowLength) + c.rows;
        const TScan s = Scan(Bytes("\0"sv) + Resource(c.id, "", data), 0);
        EXPECT_EQ(s.found, c.found);
        // The offset output stays at its sentinel for uncompressed thumbnails, whether or not they
        // are found.
        EXPECT_EQ(s.thumbOffset, -4);
        if (!c.found) {
            EXPECT_TRUE(s.thumb.isNull());
            continue;
        }
        ASSERT_EQ(s.thumb.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const QRgb p = s.thumb.pixel(x, y);
                // Under 1036 the first byte of each pixel is red; under 1033 it is blue.
                const int first = c.id == 1036 ? qRed(p) : qBlue(p);
                const int third = c.id == 1036 ? qBlue(p) : qRed(p);
                EXPECT_EQ(first, 10 * x + y);
                EXPECT_EQ(qGreen(p), 100 + y);
                EXPECT_EQ(third, 200 + x);
            }
    }
}

// In a PSD section every name is length-prefixed: the ICC profile and the Exif block behind named
// resources are found.
TEST(PhotoshopThumbnail, NamedResourcesInAPsdSection)
{
    const QByteArray section = Resource(1005, "Display", Filler(16)) + Resource(1039, "Profile", Filler(24)) +
                               Resource(1058, "abcd", Filler(10));
    // Record headers: 4 + 2 + 4 bytes and the name field (length byte, name, padding to even length).
    const std::int64_t iccAt = Lead + (10 + 8 + 16) + (10 + 8);
    const TScan s = Scan(section, -1, TResourceNames::Pascal);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.iccOffset, iccAt);
    EXPECT_EQ(s.iccLength, 24);
    // "abcd" takes 1 + 4 = 5 bytes, padded to 6, so the Exif data sits 10 + 6 bytes behind the end
    // of the ICC data.
    EXPECT_EQ(s.exifPos, iccAt + 24 + 10 + 6);
    ExpectItems(Resources(section, 0),
                {{1005, "Display", "16Byte"}, {1039, "Profile", "24Byte"}, {1058, "abcd", "10Byte"}});
}

// ---- PSD header ----

QByteArray PsdHeader(std::uint16_t version, std::uint32_t colourData, std::uint32_t resources)
{
    QByteArray h = Bytes("8BPS");
    // Signature, 2-byte version and 6 zero bytes. Channels, height, width, depth and mode follow,
    // making 26 bytes. Then come the colour-mode data with its 4-byte length, and the 4-byte
    // resource length.
    h += BigEndian(version, 2) + Filler(6, '\0');
    h += BigEndian(3, 2) + BigEndian(0x10000 + 120, 4) + BigEndian(160, 4) + BigEndian(8, 2) + BigEndian(3, 2);
    h += BigEndian(colourData, 4) + Filler(colourData, 'c');
    return h + BigEndian(resources, 4);
}

TEST(PsdHeader, Fields)
{
    TFiles files;
    const struct {
        const char* what;
        QByteArray bytes;
        int width, height, mode;
        std::int64_t offset, length;
    } cases[] = {
        {"colour-mode data over 64 KiB", PsdHeader(1, 70000, 100) + Filler(100), 160, 120, 3, 26 + 4 + 70000 + 4, 100},
        {"empty resource section", PsdHeader(1, 768, 0) + Filler(100), 160, 120, 3, 0, 0},
        {"section longer than the file", PsdHeader(1, 0, 5000) + Filler(100), 160, 120, 3, 34, 100},
        {"version 2", PsdHeader(2, 0, 100) + Filler(100), 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TExifFile f;
        ASSERT_TRUE(f.Open(files.Write(QStringLiteral("h.psd"), c.bytes)));
        TPsdHeader h;
        h.Mode = 99;
        ReadPsdHeader(f, false, 0, h);
        EXPECT_EQ(h.Width, c.width);
        EXPECT_EQ(h.Height, c.height);
        EXPECT_EQ(h.Mode, c.mode);
        EXPECT_EQ(h.Depth, c.width == 0 ? 0 : 8);
        EXPECT_EQ(h.ResourceOffset, c.offset);
        EXPECT_EQ(h.ResourceLength, c.length);
    }
    // Colour-mode data running past the end of the file raises and leaves the header empty.
    TExifFile f;
    // The header claims 70000 bytes of colour-mode data, but only 1000 follow it.
    ASSERT_TRUE(f.Open(files.Write(QStringLiteral("cut.psd"), PsdHeader(1, 70000, 0).left(26 + 4 + 1000))));
    TPsdHeader h;
    EXPECT_THROW(ReadPsdHeader(f, false, 0, h), EExifRead);
    EXPECT_EQ(h.Width, 0);
    EXPECT_EQ(h.ResourceOffset, 0);
}

// A whole PSD through the metadata reader: the colour-mode data is skipped in full, the named
// resources are read in their own form, and the ICC profile and the Exif block behind them are found.
TEST(PsdHeader, PsdThroughTheMetadataReader)
{
    TTiff tiff(false);
    tiff.AddIfd({Ascii(271, "Maker"), Ascii(272, "Model X")});
    const QByteArray icc = Filler(40, 'i');
    const QByteArray section =
        Resource(1005, "Display", Filler(16)) + Resource(1039, "Profile", icc) + Resource(1058, "Exif", tiff.Data);
    // The 64 NUL bytes after the section pad out the file behind the Exif data.
    const QByteArray psd = PsdHeader(1, 70000, static_cast<std::uint32_t>(section.size())) + section + Filler(64, '\0');
    TFiles files;
    TExifData x;
    TResourceBlock block;
    QImage thumb;
    ReadExifData(files.Write(QStringLiteral("named.psd"), psd), thumb, block, x);
    // The resource section starts behind the 26-byte header, the 4-byte colour length, 70000
    // colour bytes and the 4-byte section length.
    const std::int64_t sectionAt = 26 + 4 + 70000 + 4;
    EXPECT_EQ(x.FileKind, fkPsd);
    EXPECT_EQ(x.ReadError, 0);
    EXPECT_EQ(x.Width, 160);
    EXPECT_EQ(x.Height, 120);
    EXPECT_EQ(block.Kind, rbPhotoshopPsd);
    EXPECT_EQ(block.Offset, sectionAt);
    EXPECT_EQ(block.Length, section.size());
    EXPECT_EQ(x.IccOffset, sectionAt + (10 + 8 + 16) + (10 + 8));
    EXPECT_EQ(x.IccLength, icc.size());
    EXPECT_FALSE(x.HasThumbnail);
    EXPECT_EQ(GetIFDText(272, x.IFD0).toStdString(), "Model X");
}

// ---- IPTC ----

QByteArray Dataset(int record, int dataset, const QByteArray& data, int marker = 28)
{
    // A dataset is a marker byte (28 by default), the record number, the dataset number, a 2-byte
    // big-endian size, then the data.
    QByteArray d;
    d += static_cast<char>(marker);
    d += static_cast<char>(record);
    d += static_cast<char>(dataset);
    return d + BigEndian(static_cast<std::uint64_t>(data.size()), 2) + data;
}

TMakerResult Iptc(const QByteArray& block, const QByteArray& tail = {}, std::int64_t length = -1)
{
    TBlockFile b;
    TMakerResult r;
    // Count is preset to 12 so the tests see ReadIptcRecords reset it.
    r.Count = 12;
    if (!b.Open(block, tail)) {
        ADD_FAILURE() << "cannot write the block";
        return r;
    }
    ReadIptcRecords(b.File(), false, b.Offset(), r, length < 0 ? b.Length() : length);
    return r;
}

// 日本語 in JIS X 0208 (the rows and cells of ISO-2022-JP) and in UTF-8.
const QByteArray JisNihongo = Bytes("\x46\x7C\x4B\x5C\x38\x6C");
const QByteArray Utf8Nihongo = QStringLiteral("日本語").toUtf8();

TEST(IptcRecords, DatasetsOfBothRecords)
{
    // Keys are 256 times the record plus the dataset. Binary datasets show as hex and NUL bytes
    // are dropped from texts. The 0x0E and 0x0F bytes switch into and out of JIS X 0208. The
    // dataset whose marker is 0 yields no item, yet the walk still reaches 2:80 behind it, giving
    // 12 items from 13 datasets.
    const QByteArray block =
        Dataset(1, 0, Bytes("\0\x04"sv)) + Dataset(1, 5, Bytes("De\0st"sv)) + Dataset(1, 20, Bytes("\x00\x01"sv)) +
        Dataset(1, 50, Bytes("P1"sv)) + Dataset(1, 100, Bytes("zz")) + Dataset(2, 0, Bytes("\0\x02"sv)) +
        Dataset(2, 120, Bytes("A \x0E") + JisNihongo + Bytes("\x0F!")) + Dataset(2, 25, Bytes("key\0word"sv)) +
        Dataset(2, 25, Bytes("\x93\xFA\x96\x7B")) + Dataset(2, 200, Bytes("odd")) + Dataset(2, 5, Bytes("x"), 0) +
        Dataset(3, 10, Bytes("rec3")) + Dataset(2, 80, Bytes("Phil"));
    ExpectItems(Iptc(block), {
                                 {256 + 0, Ja(u"モデルバージョン"), "0004"},
                                 {256 + 5, Ja(u"送信先"), "Dest"},
                                 {256 + 20, Ja(u"ファイルフォーマット"), "0001"},
                                 {256 + 50, Ja(u"プロダクトID "), "P1"},
                                 {256 + 100, "Unknown (100)", ""},
                                 {512 + 0, Ja(u"レコードバージョン"), "0002"},
                                 {512 + 120, Ja(u"キャプション"), Ja(u"A 日本語!")},
                                 {512 + 25, Ja(u"キーワード"), "keyword"},
                                 {512 + 25, Ja(u"キーワード"), Ja(u"日本")},
                                 {512 + 200, "Unknown (200)", Ja(u"odd")},
                                 {768 + 10, "Unknown (10)", ""},
                                 {512 + 80, Ja(u"撮影者"), "Phil"},
                             });
}

// Dataset 1:90 holding ESC % G declares the texts UTF-8; without it the same bytes are Shift_JIS.
TEST(IptcRecords, Utf8DeclaredSet)
{
    const QByteArray texts = Dataset(2, 120, Utf8Nihongo) + Dataset(2, 25, Bytes("a\0b"sv));
    // The 1:90 dataset itself is shown as the hex of its three bytes.
    TMakerResult r = Iptc(Dataset(1, 90, Bytes("\x1B%G")) + texts);
    ExpectItems(r, {{256 + 90, Ja(u"文字コード定義"), "1B2547"},
                    {512 + 120, Ja(u"キャプション"), Ja(u"日本語")},
                    {512 + 25, Ja(u"キーワード"), "ab"}});
    // ESC % B declares no UTF-8, so the same caption bytes are taken as Shift_JIS.
    r = Iptc(Dataset(1, 90, Bytes("\x1B%B")) + texts);
    ASSERT_EQ(r.Count, 3);
    EXPECT_NE(r.Items[1].Value, Ja(u"日本語"));
    EXPECT_EQ(r.Items[1].Value, SjisToQString(Utf8Nihongo));
}

// JIS runs cut short by the end of their dataset give what came before and never take bytes of the
// next dataset.
TEST(IptcRecords, JisCutShort)
{
    const struct {
        const char* what;
        QByteArray text;
        QString value;
    } cases[] = {
        {"shift byte last", Bytes("ab\x0E"), "ab"},
        {"half a pair", Bytes("ab\x0E\x46"), "ab"},
        {"a pair and half of the next", Bytes("\x0E\x46\x7C\x4B"), Ja(u"日")},
        {"shifted back and forth", Bytes("\x0E\x46\x7C\x0F" "a\x0E\x4B\x5C"), Ja(u"日a本")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The 2:80 bytes would be a JIS character in shifted mode. Reading them as "F|" shows the
        // shift state does not carry into the next dataset.
        ExpectItems(Iptc(Dataset(2, 120, c.text) + Dataset(2, 80, Bytes("\x46\x7C"))),
                    {{512 + 120, Ja(u"キャプション"), c.value}, {512 + 80, Ja(u"撮影者"), "F|"}});
        // Read on its own, the text stops at its count.
        TBlockFile b;
        ASSERT_TRUE(b.Open(c.text, Bytes("\x46\x7C\x46\x7C")));
        b.File().Seek(b.Offset());
        EXPECT_EQ(SjisToQString(ReadIptcText(b.File(), c.text.size())).toStdString(), c.value.toStdString());
        // The file position must end exactly at the dataset's count, even when the text ends in
        // the middle of a shift sequence.
        EXPECT_EQ(b.File().Position(), b.Offset() + c.text.size());
    }
}

TEST(IptcRecords, DatasetsRunningPastTheBlock)
{
    const QByteArray first = Dataset(2, 0, Bytes("\0\x02"sv));
    QByteArray huge = Dataset(2, 120, Bytes("caption"));
    // Offset 3 is the size field, behind the marker, record and dataset bytes.
    Patch(huge, 3, 0xFFFF, 2, false);
    const struct {
        const char* what;
        QByteArray block, tail;
        std::int64_t cut;
        int items;
    } cases[] = {
        {"size beyond the file", first + huge + first, {}, 0, 1},
        {"size one byte beyond the block", first + Dataset(2, 120, Bytes("caption")), {}, 1, 1},
        {"block ends inside a dataset header", first + Dataset(2, 120, Bytes("c")), {}, 3, 1},
        {"a dataset behind the block", first, Dataset(2, 120, Bytes("c")), 0, 1},
        {"a padding byte behind the last dataset", first + Bytes("\0"sv), Dataset(2, 120, Bytes("c")), 0, 1},
        {"length far beyond the file", first + first, {}, -100000, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // As with the resources, the length passed is the block size minus cut.
        const TMakerResult r = Iptc(c.block, c.tail, c.block.size() - c.cut);
        EXPECT_EQ(r.Count, c.items);
        EXPECT_EQ(r.Items.size(), static_cast<size_t>(c.items));
    }
}

TEST(IptcRecords, AtMost101Items)
{
    QByteArray block;
    // 150 identical keyword datasets. Duplicates count separately, up to the limit of 101.
    for (int i = 0; i < 150; ++i)
        block += Dataset(2, 25, Bytes("kw"));
    const TMakerResult r = Iptc(block);
    EXPECT_EQ(r.Count, 101);
    EXPECT_EQ(r.Items.size(), 101u);
}

TEST(IptcRecords, DoubleNulNames)
{
    // Text is read up to a pair of NULs and keeps the first NUL of the pair. Single NULs stay in
    // the text. When the end comes before the pair, the result is false and the text holds what
    // was read. The position must never pass the end.
    const struct {
        const char* what;
        QByteArray bytes;
        std::int64_t end;
        bool complete;
        QByteArray text;
    } cases[] = {
        {"empty", Bytes("\0\0rest"sv), 6, true, Bytes("\0"sv)},
        {"name", Bytes("ab\0\0rest"sv), 8, true, Bytes("ab\0"sv)},
        {"single NULs stay", Bytes("a\0b\0\0"sv), 5, true, Bytes("a\0b\0"sv)},
        {"end before the pair", Bytes("ab\0\0"sv), 3, false, Bytes("ab\0"sv)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TBlockFile b;
        ASSERT_TRUE(b.Open(c.bytes));
        b.File().Seek(b.Offset());
        QByteArray text;
        EXPECT_EQ(ReadDoubleNulText(b.File(), b.Offset() + c.end, text), c.complete);
        EXPECT_EQ(text, c.text);
        EXPECT_LE(b.File().Position(), b.Offset() + c.end);
    }
}

} // namespace
