// The container readers: CRW heaps, X3F sections, QuickTime atoms and AVI chunks, each built small in
// the test, and the camera fixtures against values exiftool gave for them (tests/data).
#include "formats/ExifReader.h"
#include "metadata/ContainerMetadata.h"

#include "ExifBuilder.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QStringList>
#include <QTextStream>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <optional>
#include <vector>

using namespace exif_test;

namespace {

// Builds CRW heaps, X3F files, QuickTime atoms and AVI RIFF chunks byte by byte with small helpers
// (Heap, TX3fBuilder, Atom, Chunk and the like) and writes them to a file through TOpened. It then
// runs the matching container reader and compares the TMakerResult items, picture size, preview
// position and Exif position. Each format's tests go from ordinary records to edge cases: zero
// divisors, sizes and offsets beyond the file, self-referencing or deeply nested structures, and
// the item limits MaxItems, MaxCiffValues and MaxChunks. The last section reads the real fixtures
// in three ways: against a tab-separated table of expected values, as damaged copies that may only
// raise EExifRead and must keep their results inside the file, and as whole records through
// ReadExifData.
constexpr std::int32_t CaptureTimeKey = 0x91F002;
// CIFF record keys are the record type plus 0x220000, e.g. Ciff(0x080A) is 0x22080A; the in-record
// type 0x5555 used below is expected under Ciff(0x1555).
constexpr std::int32_t Ciff(int type) { return 0x220000 + type; }

// Bytes written to a file and opened for reading.
struct TOpened {
    // files is declared before f, so f is destroyed first and the reader's handle goes before
    // files does.
    TFiles files;
    TExifFile f;
    explicit TOpened(const QByteArray& bytes, const QString& name = QStringLiteral("input"))
    {
        const QString path = files.Write(name, bytes);
        // An open failure is recorded but does not stop the test, and the reader is then still
        // called on f.
        EXPECT_TRUE(f.Open(path));
    }
};

// Scans only the first Count items and returns the first match. nullopt for an absent key keeps an
// absent item apart from an empty value, which the zero-divisor tests rely on.
std::optional<QString> ValueOf(const TMakerResult& r, std::int32_t key)
{
    for (int i = 0; i < r.Count; ++i)
        if (r.Items[static_cast<size_t>(i)].Key == key)
            return r.Items[static_cast<size_t>(i)].Value;
    return std::nullopt;
}

// The value of the first item called Name.
std::optional<QString> Named(const TMakerResult& r, const QString& name)
{
    for (int i = 0; i < r.Count; ++i)
        if (r.Items[static_cast<size_t>(i)].Name == name)
            return r.Items[static_cast<size_t>(i)].Value;
    return std::nullopt;
}

// Gives the item names in order; they are joined into assertion messages so a wrong count shows
// what was read.
QStringList Names(const TMakerResult& r)
{
    QStringList names;
    for (int i = 0; i < r.Count; ++i)
        names << r.Items[static_cast<size_t>(i)].Name;
    return names;
}

// ---- CRW ----

struct TRecord {
    std::uint16_t Type;
    QByteArray Data;                    // kept in the heap's data area (or in the record, Type >= 0x4000)
    std::optional<std::uint32_t> Size = {};  // the size written, when not the data's
    std::optional<std::uint32_t> Offset = {}; // the offset written, when not the data's
};

// A CIFF heap: the records' data (behind Data), the record table, the table's offset.
QByteArray Heap(const std::vector<TRecord>& records, bool intel = true, QByteArray data = {})
{
    // Offsets are counted from the heap's start. The layout is the data area (the data argument,
    // then each record's data in order), a table of a 2-byte count and 10-byte entries of type,
    // size and offset, and finally 4 bytes giving the table's offset. One record {0x0816, "abc"}
    // gives 3 data bytes, a 12-byte table and a final 3, 19 bytes in all.
    QByteArray table;
    Put(table, records.size(), 2, intel);
    for (const TRecord& r : records) {
        Put(table, r.Type, 2, intel);
        if (r.Type >= 0x4000) {
            // In-record data takes the place of the size and offset fields, cut or NUL-padded to
            // exactly 8 bytes, and adds nothing to the data area.
            table += r.Data.leftJustified(8, '\0', true);
            continue;
        }
        Put(table, r.Size.value_or(static_cast<std::uint32_t>(r.Data.size())), 4, intel);
        // Unless it is overridden, the offset is where this record's data is about to be appended,
        // so the tests can also point records anywhere, including outside the heap.
        Put(table, r.Offset.value_or(static_cast<std::uint32_t>(data.size())), 4, intel);
        data += r.Data;
    }
    QByteArray heap = data + table;
    // The table follows the data directly, so its offset equals the data area's length.
    Put(heap, data.size(), 4, intel);
    return heap;
}

// The CRW header before the root heap.
QByteArray CrwHeader(bool intel = true)
{
    // The byte-order mark, a header length of 26, the 8-byte mark and 12 zero bytes add up to 26
    // bytes, so the root heap starts at CrwRoot.
    QByteArray out = intel ? Bytes("II") : Bytes("MM");
    Put(out, 26, 4, intel);
    out += Bytes("HEAPCCDR");
    out += QByteArray(12, '\0');
    return out;
}

constexpr int CrwRoot = 26;

// Each value is written in size bytes in the chosen byte order: 2-byte words by default, 4 for the
// dword records.
QByteArray Words(std::vector<std::uint32_t> values, int size = 2, bool intel = true)
{
    QByteArray out;
    for (std::uint32_t v : values)
        Put(out, v, size, intel);
    return out;
}

// A NUL-terminated text.
QByteArray Text(const char* text) { return QByteArray(text) + '\0'; }

struct TCrw {
    TMakerResult result;
    int width = 0, height = 0, rotation = 0;
};

// ReadCrwMetadata takes width, result, rotation and height in that order, and this wrapper
// collects them into one TCrw.
TCrw ReadCrw(const QByteArray& bytes)
{
    TOpened o(bytes);
    TCrw crw;
    ReadCrwMetadata(o.f, 0, crw.width, crw.result, crw.rotation, crw.height);
    return crw;
}

TEST(CrwMetadata, RecordsGiveTheirItemsInEitherByteOrder)
{
    for (bool intel : {true, false}) {
        SCOPED_TRACE(intel ? "II" : "MM");
        // 0x0032 keeps its four words at byte 72 and 0x102C at byte 100. With the words chosen,
        // both give Red 100/50 = 2 and Blue 300/200 = 1.5, though the two types divide their words
        // in opposite order.
        QByteArray colour(72, '\0');
        colour += Words({100, 50, 200, 300}, 2, intel);
        QByteArray colour2(100, '\0');
        colour2 += Words({50, 100, 300, 200}, 2, intel);
        const std::vector<TRecord> records = {
            {0x080A, Bytes(std::string_view("Canon\0Canon EOS 10D\0", 20))},
            {0x0810, Bytes(std::string_view("Owner\0", 6))},
            {0x100A, Words({1}, 2, intel)},
            {0x101C, Words({100}, 2, intel)},
            {0x1029, Words({0, 50}, 2, intel)},
            {0x1031, Words({0, 3152, 2068}, 2, intel)},
            {0x1010, Words({1, 2, 3}, 2, intel)},
            {0x1817, Words({0x10005, 7}, 4, intel)},
            {0x0032, colour},
            {0x102C, colour2},
            {0x2005, Bytes("raw!")},
            {0x0042, Bytes("abc")},
            {0x5555, Bytes("12345678")}, // data in the record: type 0x1555 of 8 bytes
        };
        const QByteArray file = CrwHeader(intel) + Heap(records, intel);
        const TCrw crw = ReadCrw(file);
        // Items come in table order, one per record; 0x2005 shows its length and its absolute file
        // offset, which the test finds with indexOf.
        const std::vector<std::tuple<std::int32_t, QString, QString>> expected = {
            {Ciff(0x080A), "カメラ機種", "Canon EOS 10D"},
            {Ciff(0x0810), "所有者", "Owner"},
            {Ciff(0x100A), "撮影モード", "連続撮影"},
            {Ciff(0x101C), "標準ISO感度", "100"},
            {Ciff(0x1029), "レンズ焦点距離", "50.0(mm)"},
            {Ciff(0x1031), "CCD画像サイズ", "3152×2068"},
            {Ciff(0x1010), "Unknown(1010)", "1,2,3"},
            {Ciff(0x1817), "Unknown(1817)", "5,7"},
            {Ciff(0x0032), "Unknown(0032)", "Red:2 Blue:1.5  "},
            {Ciff(0x102C), "Unknown(102C)", "Red:2 Blue:1.5  "},
            {Ciff(0x2005), "CCDRAW実画像", QStringLiteral("4Bytes(offset:%1)").arg(file.indexOf("raw!"))},
            {Ciff(0x0042), "Unknown(0042)", "0003"},
            {Ciff(0x1555), "Unknown(1555)", "0008"},
        };
        // The message lists every name read, so a wrong count shows which record was lost or
        // added.
        ASSERT_EQ(crw.result.Count, static_cast<int>(expected.size())) << Names(crw.result).join('|').toStdString();
        for (size_t i = 0; i < expected.size(); ++i) {
            const TIFDItem& item = crw.result.Items[i];
            EXPECT_EQ(item.Key, std::get<0>(expected[i]));
            EXPECT_EQ(item.Name, std::get<1>(expected[i]));
            EXPECT_EQ(item.Value, std::get<2>(expected[i])) << item.Name.toStdString();
        }
    }
}

TEST(CrwMetadata, ValuesThatDependOnTheWords)
{
    // 0x100A maps 0 to a named mode and shows an unknown 5 as the bare number, 0x1029 with a first
    // word of 3 shows --, and 0x1028 shows its number.
    const struct {
        std::uint16_t type;
        std::vector<std::uint32_t> words;
        const char* value;
    } cases[] = {
        {0x100A, {0}, "シングル撮影"}, {0x100A, {5}, "5"}, {0x1029, {3, 50}, "--"}, {0x1028, {400}, "400"},
    };
    for (const auto& c : cases) {
        const TCrw crw = ReadCrw(CrwHeader() + Heap({{c.type, Words(c.words)}}));
        EXPECT_EQ(ValueOf(crw.result, Ciff(c.type)), QString::fromUtf8(c.value));
    }
    // Half a word counts to the even number of words: 5 bytes show 2 words, 7 bytes 4.
    const QByteArray words = Words({1, 2, 3, 4});
    EXPECT_EQ(ValueOf(ReadCrw(CrwHeader() + Heap({{0x1011, words.left(5)}, {0x0001, words}})).result, Ciff(0x1011)), "1,2");
    // With 7 bytes the data is 01 00 02 00 03 00 04, and the 0x0001 record's data follows it in
    // the heap. The fourth word is therefore 0x04 + 0x01 × 256 = 260; the 0x0001 record is there
    // so those bytes exist.
    EXPECT_EQ(ValueOf(ReadCrw(CrwHeader() + Heap({{0x1011, words.left(7)}, {0x0001, words}})).result, Ciff(0x1011)),
              "1,2,3,260"); // the fourth word takes its second byte from the next record
}

TEST(CrwMetadata, PictureSizeAndRotation)
{
    // 16 bytes: width and height only.
    TCrw crw = ReadCrw(CrwHeader() + Heap({{0x1810, Words({3072, 2048, 0, 90}, 4)}}));
    EXPECT_EQ(crw.width, 3072);
    EXPECT_EQ(crw.height, 2048);
    // With only 16 bytes, the fourth dword (90 here) is not taken as the rotation.
    EXPECT_EQ(crw.rotation, 0);
    EXPECT_EQ(ValueOf(crw.result, Ciff(0x1810)), "3072×2048");
    // 28 bytes: the fourth dword is the rotation.
    crw = ReadCrw(CrwHeader() + Heap({{0x1810, Words({3072, 2048, 0x3F800000, 0x1005A, 0, 0, 0}, 4)}}));
    // The expected 90 equals the low 16 bits of the fourth dword 0x1005A.
    EXPECT_EQ(crw.rotation, 90);
    EXPECT_EQ(ValueOf(crw.result, Ciff(0x1810)), "3072×2048 (90度回転)");
    // Items[0] is the size item itself, since this heap holds only the 0x1810 record.
    EXPECT_EQ(crw.result.Items[0].Name, "画像サイズ");
    // A side no picture can have gives no size at all, not a negative one.
    for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF}, {3072, 0x80000000}}) {
        // Both sides can be too large, or only one: 3072 by 0x80000000 zeroes the width as well as
        // the height.
        crw = ReadCrw(CrwHeader() + Heap({{0x1810, Words({w, h, 0, 90}, 4)}}));
        EXPECT_EQ(crw.width, 0) << w << " x " << h;
        EXPECT_EQ(crw.height, 0) << w << " x " << h;
    }
}

TEST(CrwMetadata, CaptureTime)
{
    // Seconds are read as unsigned and shown with no offset: 0 is the epoch, and 0xFFFFFFFF, the
    // largest value, lands in 2106 instead of before 1970.
    for (auto [seconds, text] : {std::pair<std::uint32_t, const char*>{0, "1970:01:01 00:00:00"},
                                 {1068485966, "2003:11:10 17:39:26"},
                                 {0xFFFFFFFF, "2106:02:07 06:28:15"}}) {
        const TCrw crw = ReadCrw(CrwHeader() + Heap({{0x180E, Words({seconds, 0, 0}, 4)}}));
        EXPECT_EQ(ValueOf(crw.result, CaptureTimeKey), text);
        EXPECT_EQ(crw.result.Items[0].Name, "撮影日時");
    }
}

TEST(CrwMetadata, PreviewRecords)
{
    const QByteArray small = Bytes("THUMB"), large = Bytes("JPEG-DATA");
    // The root heap's data area is THUMB then JPEG-DATA, so the 5-byte thumbnail lies at 26 and
    // the 9-byte JPEG at 31. Neither record carries data of its own; both point there through an
    // explicit size and offset.
    const int smallAt = CrwRoot, largeAt = CrwRoot + 5;
    for (bool jpegFirst : {false, true}) {
        SCOPED_TRACE(jpegFirst ? "0x2007 first" : "0x2008 first");
        // Both records point at the same places whichever comes first.
        const TRecord thumb{0x2008, {}, 5, 0}, jpeg{0x2007, {}, 9, 5};
        const QByteArray file = CrwHeader() + Heap(jpegFirst ? std::vector{jpeg, thumb} : std::vector{thumb, jpeg},
                                                   true, small + large);
        TOpened o(file);
        std::int64_t offset = 0, length = 0;
        // The search covers the root heap at CrwRoot over the rest of the file and picks the
        // 0x2007 record (9 bytes at 31) in either table order.
        EXPECT_EQ(FindCrwPreview(o.f, true, CrwRoot, length, offset, file.size() - CrwRoot), 2);
        EXPECT_EQ(offset, largeAt);
        EXPECT_EQ(length, 9);
        // The full walk keeps the later record.
        const TCrw crw = ReadCrw(file);
        EXPECT_EQ(crw.result.PreviewOffset, jpegFirst ? smallAt : largeAt);
        EXPECT_EQ(crw.result.PreviewLength, jpegFirst ? 5 : 9);
    }
}

TEST(CrwMetadata, PreviewOutsideTheFileIsNotTaken)
{
    // Three cases: a size far beyond the file, an offset near 4 GiB, and an empty preview at
    // offset 0. The 4-byte 0x0001 record gives the heap a real data area that the last case could
    // point into.
    for (auto [size, offset] : {std::pair<std::uint32_t, std::uint32_t>{100000, 0}, {4, 0xFFFFFFF0u}, {0, 0}}) {
        const QByteArray file = CrwHeader() + Heap({{0x0001, Bytes("xxxx")}, {0x2007, {}, size, offset}});
        const TCrw crw = ReadCrw(file);
        EXPECT_EQ(crw.result.PreviewOffset, 0);
        EXPECT_EQ(crw.result.PreviewLength, 0);
        TOpened o(file);
        std::int64_t off = 0, length = 0;
        FindCrwPreview(o.f, true, CrwRoot, length, off, file.size() - CrwRoot);
        EXPECT_EQ(off, 0);
    }
}

TEST(CrwMetadata, SubHeapsAreReadInsideTheirParentToABoundedDepth)
{
    // Twelve heaps, each inside the one before, each with a text naming its depth.
    QByteArray heap = Heap({{0x0816, Bytes("depth 12")}});
    // Each heap puts its text record before its sub-heap record, so the texts come outermost
    // first; the root heap is depth 0.
    for (int depth = 11; depth >= 0; --depth)
        heap = Heap({{0x0816, Bytes("depth ") + QByteArray::number(depth) + '\0'}, {0x300A, heap}});
    const TCrw crw = ReadCrw(CrwHeader() + heap);
    QStringList values;
    for (int i = 0; i < crw.result.Count; ++i)
        values << crw.result.Items[static_cast<size_t>(i)].Value;
    // The texts stop at depth 8: heaps nested deeper give nothing, and the walk does not fail.
    EXPECT_EQ(values.join(','), "depth 0,depth 1,depth 2,depth 3,depth 4,depth 5,depth 6,depth 7,depth 8");
}

TEST(CrwMetadata, HostileHeapsEndQuickly)
{
    // A sub-heap outside its parent is passed over; the records behind it are still read.
    TCrw crw = ReadCrw(CrwHeader() + Heap({{0x300A, {}, 64, 0x7FFF0000}, {0x2804, {}, 0xFFFFFFFF, 0}, {0x0816, Text("after")}}));
    // The first record places a 64-byte sub-heap at 0x7FFF0000, far past the file, and the second
    // claims 0xFFFFFFFF bytes at offset 0.
    EXPECT_EQ(ValueOf(crw.result, Ciff(0x0816)), "after");

    // Every record of a heap names the heap itself: the walk stays bounded.
    std::vector<TRecord> self(40, TRecord{0x300A, {}, 0, 0});
    // The heap is 406 bytes: an empty data area, a 402-byte table of 40 entries and the 4-byte
    // table offset. The patches set every entry's size, the first included, to 406 at offset 0, so
    // each record names the heap it sits in.
    QByteArray heap = Heap(self);
    Patch(heap, 2 + 2, heap.size(), 4, true); // sizes of the whole heap
    for (int i = 0; i < 40; ++i)
        Patch(heap, 2 + 10 * i + 2, heap.size(), 4, true);
    crw = ReadCrw(CrwHeader() + heap);
    // Sub-heap records add no items of their own, so a walk that ends gives an empty result.
    EXPECT_EQ(crw.result.Count, 0);

    // A table offset or count beyond the heap, a header that is not CIFF.
    QByteArray badTable = Heap({{0x0816, Text("x")}});
    // The last 4 bytes are the table offset; 0x7FFFFFFF points past the heap, so nothing is read.
    Patch(badTable, badTable.size() - 4, 0x7FFFFFFF, 4, true);
    EXPECT_EQ(ReadCrw(CrwHeader() + badTable).result.Count, 0);
    QByteArray badCount = Heap({{0x0816, Text("x")}});
    // The data area is x and its NUL, so writing 0xFFFF at byte 1 covers that NUL and the count's
    // first byte. The little-endian count becomes 255 with room for one entry, and that one
    // record's item is still read.
    Patch(badCount, 1, 0xFFFF, 2, true);
    EXPECT_EQ(ReadCrw(CrwHeader() + badCount).result.Count, 1);
    QByteArray notCiff = CrwHeader() + Heap({{0x0816, Text("x")}});
    // Byte 10 lies inside the header's 8-byte mark, which then no longer matches, so no heap is
    // read.
    notCiff[10] = 'X';
    EXPECT_EQ(ReadCrw(notCiff).result.Count, 0);
}

TEST(CrwMetadata, ZeroDivisorsGiveEmptyValuesAndTheWalkGoesOn)
{
    // With these words every ratio of 0x0032 and 0x102C divides by 0; each still gives an item,
    // with an empty value.
    QByteArray colour(72, '\0');
    colour += Words({100, 0, 0, 300});
    QByteArray colour2(100, '\0');
    colour2 += Words({0, 100, 300, 0});
    const TCrw crw = ReadCrw(CrwHeader() + Heap({{0x0032, colour}, {0x102C, colour2}, {0x0816, Text("next")}}));
    EXPECT_EQ(ValueOf(crw.result, Ciff(0x0032)), "");
    EXPECT_EQ(ValueOf(crw.result, Ciff(0x102C)), "");
    EXPECT_EQ(ValueOf(crw.result, Ciff(0x0816)), "next");
}

TEST(CrwMetadata, LongNumberListsAreCut)
{
    // 1000 values, far more than MaxCiffValues, in both a 2-byte and a 4-byte record.
    std::vector<std::uint32_t> many(1000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<std::uint32_t>(i);
    const TCrw crw = ReadCrw(CrwHeader() + Heap({{0x1010, Words(many)}, {0x1818, Words(many, 4)}}));
    for (int type : {0x1010, 0x1818}) {
        const QString value = ValueOf(crw.result, Ciff(type)).value_or(QString());
        // The text holds the numbers 0 to MaxCiffValues - 1 and then ..., so it has exactly
        // MaxCiffValues commas.
        EXPECT_EQ(value.count(','), MaxCiffValues);
        EXPECT_TRUE(value.startsWith("0,1,2,"));
        EXPECT_TRUE(value.endsWith(QStringLiteral(",%1,...").arg(MaxCiffValues - 1)));
    }
}

TEST(CrwMetadata, AFullListKeepsTheFirstItemsAndStillGivesThePictureSize)
{
    // 120 records fill the item list before the preview and size records, which come last. Those
    // still set the size, rotation and preview, although their items no longer fit.
    std::vector<TRecord> records(120, TRecord{0x1010, Words({7})});
    records.push_back({0x2007, Bytes("JPEG")});
    records.push_back({0x1810, Words({640, 480, 0, 180, 0, 0, 0}, 4)});
    const TCrw crw = ReadCrw(CrwHeader() + Heap(records));
    EXPECT_EQ(crw.result.Count, MaxItems);
    EXPECT_EQ(crw.width, 640);
    EXPECT_EQ(crw.height, 480);
    EXPECT_EQ(crw.rotation, 180);
    EXPECT_EQ(crw.result.PreviewLength, 4);
}

TEST(CrwMetadata, CanonArraysAddTheirItems)
{
    std::vector<std::uint32_t> settings(40, 0);
    settings[23] = 55; // longest focal length
    settings[24] = 18; // shortest
    settings[25] = 1;  // focal units
    // Words 23 and 24 of 0x102D give MaxFocal and MinFocal in the result, besides the items the
    // array adds.
    const TCrw crw = ReadCrw(CrwHeader() + Heap({{0x102D, Words(settings)}}));
    EXPECT_GT(crw.result.Count, 1);
    EXPECT_EQ(crw.result.MaxFocal, 55);
    EXPECT_EQ(crw.result.MinFocal, 18);
}

// ---- X3F ----

// An X3F file: sections at their offsets, then the directory, then the directory's position.
struct TX3fBuilder {
    // The file header is the mark plus 36 zero bytes, so the first section starts at 40.
    QByteArray body = Bytes("FOVb") + QByteArray(36, '\0');
    QByteArray directory;
    int entries = 0;

    // Each directory entry is 12 bytes: the section's file offset and its length as little-endian
    // dwords, then the 4-character type. The section itself is appended to the body at that
    // offset.
    void Add(const char* type, const QByteArray& section)
    {
        Put(directory, body.size(), 4, true);
        Put(directory, section.size(), 4, true);
        directory += Bytes(type);
        ++entries;
        body += section;
    }
    // An entry that points where the builder says, with no section of its own.
    void Point(const char* type, std::uint32_t offset, std::uint32_t length)
    {
        Put(directory, offset, 4, true);
        Put(directory, length, 4, true);
        directory += Bytes(type);
        ++entries;
    }
    // The directory is its mark, a version dword, the entry count and the entries, followed by a
    // last dword holding where the directory starts. In an empty builder the directory starts at
    // 40.
    QByteArray File() const
    {
        QByteArray out = body;
        const qsizetype at = out.size();
        out += Bytes("SECd");
        Put(out, 0x20000, 4, true);
        Put(out, entries, 4, true);
        out += directory;
        Put(out, at, 4, true);
        return out;
    }
};

QByteArray X3fImage(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t rowSize,
                    const QByteArray& pixels = {})
{
    // The image section is the mark followed by six dwords (version, 2, format, width, height and
    // bytes per row), 28 bytes in all, with the pixels right behind.
    QByteArray out = Bytes("SECi");
    for (std::uint32_t v : {0x20000u, 2u, format, width, height, rowSize})
        Put(out, v, 4, true);
    return out + pixels;
}

// UTF-16 little-endian with a terminating zero unit, the form in which the property texts are
// stored.
QByteArray Utf16(const QString& text)
{
    QByteArray out;
    for (QChar c : text)
        Put(out, c.unicode(), 2, true);
    Put(out, 0, 2, true);
    return out;
}

QByteArray X3fProperties(const std::vector<std::pair<QString, QString>>& pairs)
{
    QByteArray out = Bytes("SECp");
    QByteArray table, characters;
    for (const auto& [name, value] : pairs) {
        // For each pair, the table holds the name's and the value's position in 16-bit units
        // within the character area. For {ISO, 100}: ISO is at 0 and 100 at 4 (three letters plus
        // the zero unit), 16 bytes of characters in all.
        Put(table, characters.size() / 2, 4, true);
        characters += Utf16(name);
        Put(table, characters.size() / 2, 4, true);
        characters += Utf16(value);
    }
    // After the mark come the version, the pair count, two zeros and the section's whole length in
    // bytes: 24 for mark and header, plus table and characters. One ISO pair gives 24 + 8 + 16 =
    // 48.
    for (std::uint32_t v : {0x20000u, static_cast<std::uint32_t>(pairs.size()), 0u, 0u,
                            static_cast<std::uint32_t>(24 + table.size() + characters.size())})
        Put(out, v, 4, true);
    return out + table + characters;
}

struct TX3f {
    TMakerResult result;
    QImage bitmap;
    bool loaded = true;
    int width = 0, height = 0;
};

// ReadX3f takes height before width. loaded starts true, so a test can see the reader set it
// false.
TX3f ReadX3fBytes(const QByteArray& bytes, int imageIndex = 2)
{
    TOpened o(bytes);
    TX3f x;
    ReadX3f(o.f, x.bitmap, x.loaded, x.result, x.height, x.width, imageIndex);
    return x;
}

TEST(X3fMetadata, PropertiesAreNamedAndDressed)
{
    TX3fBuilder b;
    b.Add("PROP", X3fProperties({{"ISO", "100"},
                                 {"TIME", "0"},
                                 {"AP_DESC", "8.0"},
                                 {"FLENGTH", "30   "},
                                 {"LENSFRANGE", "15 to 30 "},
                                 {"CAMMODEL", "SIGMA SD10"},
                                 {"FOO", "bar"}}));
    const TX3f x = ReadX3fBytes(b.File());
    // Known names are replaced and values dressed: F before an aperture, trailing blanks cut and
    // mm added to lengths and ranges. The unknown FOO passes unchanged, and items keep the file's
    // order.
    const std::vector<std::pair<QString, QString>> expected = {
        {"ISO感度", "100"},   {"撮影時刻", "1970/01/01 9:00:00"}, {"絞り値", "F8.0"},        {"焦点距離", "30mm"},
        {"レンズ焦点範囲", "15 to 30mm"}, {"機種名", "SIGMA SD10"}, {"FOO", "bar"},
    };
    ASSERT_EQ(x.result.Count, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        // Every X3F property item has key 0, so the tests find items by position or name.
        EXPECT_EQ(x.result.Items[i].Key, 0);
        EXPECT_EQ(x.result.Items[i].Name, expected[i].first);
        EXPECT_EQ(x.result.Items[i].Value, expected[i].second);
    }
}

TEST(X3fMetadata, PropertyTexts)
{
    // The times shown are nine hours after the seconds counted from 1970. 54000 + 32400 = 86400 is
    // exactly midnight of 2 January, so only the date shows. -1 wraps to 0xFFFFFFFF, which is
    // 06:28:15 plus nine hours.
    const struct {
        const char* name;
        const char* value;
        const char* shownName;
        const char* shownValue;
    } cases[] = {
        {"TIME", "86399", "撮影時刻", "1970/01/02 8:59:59"},
        {"TIME", "54000", "撮影時刻", "1970/01/02"}, // midnight shows the date alone
        {"TIME", "-1", "撮影時刻", "2106/02/07 15:28:15"},
        {"LENSARANGE", "2.8 to 14\t ", "レンズ絞り範囲", "2.8 to 14mm"},
        {"iso", "100", "iso", "100"},
        {"WB_DESC", "Auto", "ホワイトバランス", "Auto"},
    };
    for (const auto& c : cases) {
        // X3fPropertyText rewrites both name and value in place; the lowercase iso is left
        // unrecognised.
        QString name = QString::fromUtf8(c.name), value = QString::fromUtf8(c.value);
        X3fPropertyText(name, value);
        EXPECT_EQ(name, QString::fromUtf8(c.shownName));
        EXPECT_EQ(value, QString::fromUtf8(c.shownValue));
    }
    // An empty text, trailing letters, a leading blank and 11 digits (more than 4294967295) all
    // throw EExifRead instead of giving a time.
    for (const char* bad : {"", "12x", " 12", "99999999999"}) {
        QString name = QStringLiteral("TIME"), value = QString::fromLatin1(bad);
        EXPECT_THROW(X3fPropertyText(name, value), EExifRead) << bad;
    }
}

TEST(X3fMetadata, SizeComesFromTheFirstImageAndOnlyAnUncompressedOneIsDecoded)
{
    // Two image entries, ImageIndex 2: nothing to decode.
    TX3fBuilder two;
    // The first entry, format 30, sets the width and height. The second is a 2 by 2 format-3 image
    // with 2 rows of 6 bytes, and it is still not decoded under ImageIndex 2.
    two.Add("IMA2", X3fImage(30, 2268, 1512, 0));
    two.Add("IMA2", X3fImage(3, 2, 2, 6, QByteArray(12, '\x10')));
    TX3f x = ReadX3fBytes(two.File());
    EXPECT_FALSE(x.loaded);
    EXPECT_EQ(x.width, 2268);
    EXPECT_EQ(x.height, 1512);

    // Read with ImageIndex 1 the second is decoded: rows top first, red first in the file, each row
    // padded to 8 bytes.
    const QByteArray pixels = Bytes(std::string_view("\x01\x02\x03\x04\x05\x06PP\x07\x08\x09\x0A\x0B\x0CPP", 16));
    TX3fBuilder b;
    b.Add("IMAG", X3fImage(30, 2268, 1512, 0));
    b.Add("IMAG", X3fImage(3, 2, 2, 8, pixels));
    x = ReadX3fBytes(b.File(), 1);
    ASSERT_TRUE(x.loaded);
    ASSERT_EQ(x.bitmap.format(), QImage::Format_BGR888);
    ASSERT_EQ(x.bitmap.size(), QSize(2, 2));
    EXPECT_EQ(x.bitmap.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(x.bitmap.pixel(1, 0), qRgb(4, 5, 6));
    EXPECT_EQ(x.bitmap.pixel(0, 1), qRgb(7, 8, 9));
    EXPECT_EQ(x.bitmap.pixel(1, 1), qRgb(10, 11, 12));
    EXPECT_EQ(x.width, 2268);

    // A compressed one is not.
    TX3fBuilder c;
    // The same pixels under format 11 instead of 3 are not decoded.
    c.Add("IMAG", X3fImage(11, 2, 2, 8, pixels));
    EXPECT_FALSE(ReadX3fBytes(c.File(), 0).loaded);
}

TEST(X3fMetadata, HostileSizesAreNotDecoded)
{
    // Bytes needed against the 36 given: 60000 rows of 180000 bytes is about 10.8 GB, and all-ones
    // values overflow any 32-bit product. 4 rows of 12 need 48, a row size of 0 is short of the 12
    // bytes that 4 pixels of 3 bytes need, and width 0 is no picture.
    const struct {
        std::uint32_t width, height, rowSize;
    } cases[] = {
        {60000, 60000, 180000}, // far more than the file holds
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {4, 4, 12}, // one row short
        {4, 4, 0},  // no bytes per row for a picture that needs them
        {0, 4, 12},
    };
    for (const auto& c : cases) {
        TX3fBuilder b;
        b.Add("IMAG", X3fImage(3, c.width, c.height, c.rowSize, QByteArray(36, '\x55')));
        b.Add("PROP", X3fProperties({{"ISO", "100"}}));
        const TX3f x = ReadX3fBytes(b.File(), 0);
        EXPECT_FALSE(x.loaded) << c.width << "x" << c.height;
        EXPECT_TRUE(x.bitmap.isNull());
        // Nothing has read past the picture: the properties still come.
        EXPECT_EQ(x.result.Count, 1);
    }
}

TEST(X3fMetadata, DirectoryAndPropertyListFailures)
{
    // No directory mark: nothing, and no error.
    QByteArray file = TX3fBuilder().File();
    // The empty builder's directory starts at 40, so this overwrites its mark.
    file.replace(40, 4, "SECx");
    EXPECT_EQ(ReadX3fBytes(file).result.Count, 0);
    // A directory position beyond the file.
    file = TX3fBuilder().File();
    // The last dword, the directory position, now points beyond the file.
    Patch(file, file.size() - 4, 0xFFFFFF00, 4, true);
    EXPECT_EQ(ReadX3fBytes(file).result.Count, 0);
    // A 3-byte file is too short to hold any of the structure.
    EXPECT_EQ(ReadX3fBytes(Bytes("abc")).result.Count, 0);

    // Image sections beyond the file are passed over; the properties still come.
    TX3fBuilder far;
    far.Point("IMAG", 0xFFFFFF00, 100);
    // 0x7FFFFFFF plus a length of 0xFFFFFFFF goes past 32 bits.
    far.Point("IMA2", 0x7FFFFFFF, 0xFFFFFFFF);
    far.Point("IMA2", 30, 0xFFFFFFFF); // the file's own header: no section mark
    far.Add("PROP", X3fProperties({{"ISO", "100"}}));
    // No index takes a picture or a size from these entries.
    for (int index : {0, 1, 2}) {
        const TX3f x = ReadX3fBytes(far.File(), index);
        EXPECT_FALSE(x.loaded);
        EXPECT_EQ(x.width, 0);
        EXPECT_EQ(x.result.Count, 1);
    }

    // More properties than a list holds: the first 101.
    std::vector<std::pair<QString, QString>> many;
    for (int i = 0; i < 150; ++i)
        many.emplace_back(QStringLiteral("P%1").arg(i), QString::number(i));
    TX3fBuilder b;
    b.Add("PROP", X3fProperties(many));
    TX3f x = ReadX3fBytes(b.File());
    EXPECT_EQ(x.result.Count, MaxItems);
    EXPECT_EQ(x.result.Items.back().Name, "P100");

    // A property count far beyond the file reads the pairs the file holds.
    TX3fBuilder huge;
    QByteArray props = X3fProperties({{"ISO", "200"}});
    // Byte 8 of the section is the pair count, after the mark and the version.
    Patch(props, 8, 0x7FFFFFFF, 4, true);
    huge.Add("PROP", props);
    // (the pairs then run into the texts, whose positions lie past the file)
    EXPECT_THROW(ReadX3fBytes(huge.File()), EExifRead);
}

// ---- QuickTime ----

QByteArray Atom(const char* type, const QByteArray& contents)
{
    // The big-endian size includes the 8-byte header, so an empty atom is 8 bytes.
    return BigEndian(8 + contents.size(), 4) + QByteArray(type, 4) + contents;
}

QByteArray MovieHeader(std::uint32_t created, std::uint32_t modified, std::uint32_t scale, std::uint32_t duration)
{
    // Version and flags 0, then created, modified, time scale and duration as 32-bit values, then
    // 80 zero bytes.
    QByteArray c = BigEndian(0, 4);
    for (std::uint32_t v : {created, modified, scale, duration})
        c += BigEndian(v, 4);
    return Atom("mvhd", c + QByteArray(80, '\0'));
}

QByteArray Le(std::vector<std::uint32_t> values, int size = 4) { return Words(std::move(values), size, true); }

QByteArray PentaxTags(std::uint16_t selector, std::vector<std::uint32_t> values)
{
    // The TAGS contents are the maker name in 24 bytes and the model in 8, both NUL-padded, then a
    // 2-byte selector, then little-endian dwords.
    return Atom("TAGS", QByteArray("PENTAX DIGITAL CAMERA").leftJustified(24, '\0') +
                            QByteArray("Optio").leftJustified(8, '\0') + Le({selector}, 2) + Le(std::move(values)));
}

TMakerResult ReadMovie(const QByteArray& bytes)
{
    TOpened o(bytes);
    TMakerResult r;
    ReadQuickTime(o.f, true, 0, r);
    return r;
}

// 2005-08-11 14:03:54 in seconds since 1904.
constexpr std::uint32_t Created = 3206613834u;

TEST(QuickTimeMetadata, MovieHeaderAndUserData)
{
    // The comment text has a NUL inside, which is dropped in the expected PENTAXCAMERA; the 4
    // bytes of Le({0}) before each text are not part of it.
    const QByteArray udta = Atom("udta", Atom("\xA9inf", Le({0}) + Bytes(std::string_view("PENTAX\0CAMERA", 13))) + Atom("\xA9" "fmt", Le({0}) + "Digital Camera") +
                                             PentaxTags(1, {1, 38, 40, 10, 0xFFFFFFFD, 10}) + Atom("name", "x"));
    // Created is 14:03:54, 50634 seconds into its day, so Created + 86400 - 50634 is the next
    // midnight and shows the date alone. 2982 / 600 = 4.97 s shows as 5, and the mvhd inside trak
    // adds no items.
    const QByteArray file = Atom("ftyp", "qt  ") + Atom("moov", MovieHeader(Created, Created + 86400 - 50634, 600, 2982) + Atom("trak", Atom("mvhd", QByteArray(100, '\0'))) + udta);
    const TMakerResult r = ReadMovie(file);
    // With selector 1 the dwords read as 1/38 s, 40/10 = F4.0 and -3/10 = -0.3, 0xFFFFFFFD being
    // -3 as a signed dword. The unknown name atom, last in the file, shows its offset and its full
    // 9 bytes.
    const std::vector<std::pair<QString, QString>> expected = {
        {"撮影日時", "2005/08/11 14:03:54"},
        {"更新日時", "2005/08/12"},
        {"長さ", "00:05.00(秒)"},
        {"コメント", "PENTAXCAMERA"},
        {"動画形式", "Digital Camera"},
        {"メーカー名", "PENTAX DIGITAL CAMERA"},
        {"機種名", "Optio"},
        {"シャッタースピード", "1/38秒"},
        {"レンズF値", "F4.0"},
        {"EV補正値", "-0.3"},
        {"name", QStringLiteral("Offset:%1  9bytes").arg(file.size() - 9)},
    };
    ASSERT_EQ(r.Count, static_cast<int>(expected.size())) << Names(r).join('|').toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.Items[i].Key, 0);
        EXPECT_EQ(r.Items[i].Name, expected[i].first);
        EXPECT_EQ(r.Items[i].Value, expected[i].second);
    }
}

TEST(QuickTimeMetadata, MakerTags)
{
    // A selector other than 1: maker and model only.
    TMakerResult r = ReadMovie(Atom("moov", Atom("udta", PentaxTags(2, {1, 38, 40, 10, 0, 10}))));
    EXPECT_EQ(Names(r), QStringList({"メーカー名", "機種名"}));
    // Zero divisors give empty values; a zero bias is "±0" whatever its divisor.
    r = ReadMovie(Atom("moov", Atom("udta", PentaxTags(1, {0, 38, 40, 0, 0, 0}) + Atom("next", {}))));
    // The dwords {0, 38, 40, 0, 0, 0} make F 40/0 and EV 0/0; the items stay with empty or ±0
    // values, and the next atom is still read.
    EXPECT_EQ(Named(r, "シャッタースピード"), "");
    EXPECT_EQ(Named(r, "レンズF値"), "");
    EXPECT_EQ(Named(r, "EV補正値"), "±0");
    EXPECT_TRUE(Named(r, "next").has_value());
}

TEST(QuickTimeMetadata, MovieLengths)
{
    // 3725 s is 62 min 5 s, with minutes not folded into hours, and 2.5 s rounds to 2, half to
    // even. 0xFFFFFFFF s is 71582788 min 15 s, and a scale of 0 leaves the length item present but
    // empty.
    const struct {
        std::uint32_t scale, duration;
        const char* length;
    } cases[] = {
        {600, 2982, "00:05.00(秒)"},  // 4.97 s rounds to 5
        {1, 3725, "62:05.00(秒)"},
        {1000, 2500, "00:02.00(秒)"}, // 2.5 s rounds to even
        {1, 0xFFFFFFFF, "71582788:15.00(秒)"},
        {0, 100, ""}, // no time scale: no length, and the walk goes on
    };
    for (const auto& c : cases) {
        const TMakerResult r = ReadMovie(Atom("moov", MovieHeader(0, 0, c.scale, c.duration) + Atom("udta", Atom("next", {}))));
        EXPECT_EQ(Named(r, "長さ"), QString::fromUtf8(c.length));
        // A creation time of 0 is 1904-01-01 at midnight, so only the date shows.
        EXPECT_EQ(Named(r, "撮影日時"), "1904/01/01");
        EXPECT_TRUE(Named(r, "next").has_value());
    }
}

TEST(QuickTimeMetadata, VersionOneHeaderHas64BitTimes)
{
    // In version 1, created and modified are 64-bit with the high dword first, the scale stays
    // 32-bit, and the duration is 64-bit: 125000 / 1000 = 125 s = 2 min 5 s.
    QByteArray c = BigEndian(0x01000000, 4);
    c += BigEndian(0, 4) + BigEndian(Created, 4);
    c += BigEndian(1, 4) + BigEndian(Created, 4); // 2^32 seconds later
    c += BigEndian(1000, 4) + BigEndian(0, 4) + BigEndian(125000, 4);
    const TMakerResult r = ReadMovie(Atom("moov", Atom("mvhd", c + QByteArray(80, '\0'))));
    EXPECT_EQ(Named(r, "撮影日時"), "2005/08/11 14:03:54");
    EXPECT_EQ(Named(r, "更新日時"), "2141/09/17 20:32:10");
    EXPECT_EQ(Named(r, "長さ"), "02:05.00(秒)");
}

TEST(QuickTimeMetadata, WalksGoOnToTheEndOfTheFile)
{
    // The user-data walk goes on behind its atom to the end of the file, listing the movie's track
    // and the user-data atom at the top; the movie's walk goes on behind "moov" too and reads that
    // second user-data atom's contents.
    const QByteArray trak = Atom("trak", QByteArray(16, '\0'));
    const QByteArray movie = Atom("moov", Atom("udta", Atom("\xA9inf", Le({0}) + "inside")) + trak);
    const QByteArray head = Atom("ftyp", "qt  ");
    const QByteArray outside = Atom("udta", Atom("\xA9" "fmt", Le({0}) + "outside"));
    const QByteArray file = head + movie + outside;
    const TMakerResult r = ReadMovie(file);
    // The track is the last atom in moov and the outer udta is the first atom after moov; both are
    // listed as unknown atoms with their offsets and sizes.
    const qsizetype trakAt = head.size() + movie.size() - trak.size(), outsideAt = head.size() + movie.size();
    EXPECT_EQ(Names(r), QStringList({"コメント", "trak", "udta", "動画形式"}));
    EXPECT_EQ(Named(r, "コメント"), "inside");
    EXPECT_EQ(Named(r, "trak"), QStringLiteral("Offset:%1  %2bytes").arg(trakAt).arg(trak.size()));
    EXPECT_EQ(Named(r, "udta"), QStringLiteral("Offset:%1  %2bytes").arg(outsideAt).arg(outside.size()));
    EXPECT_EQ(Named(r, "動画形式"), "outside");
}

TEST(QuickTimeMetadata, WalksAreBounded)
{
    // Atoms and items: a movie header and 100 further atoms give the first 101 items.
    QByteArray atoms;
    for (int i = 0; i < 150; ++i)
        atoms += Atom("abcd", {});
    TMakerResult r = ReadMovie(Atom("moov", MovieHeader(0, 0, 1, 1) + Atom("udta", atoms)));
    EXPECT_EQ(r.Count, MaxItems);
    // A size of 0 or one smaller than the header ends a walk.
    for (std::uint32_t size : {0u, 1u, 7u}) {
        // A size of 0, 1 or 7 is below the 8-byte header: one is listed, the walk stops there, and
        // two is never reached.
        QByteArray bad = Atom("udta", Atom("one ", {}) + BigEndian(size, 4) + "bad " + Atom("two ", {}));
        r = ReadMovie(Atom("moov", bad));
        EXPECT_EQ(Names(r), QStringList({"one "})) << size;
    }
}

TEST(QuickTimeMetadata, PictPreview)
{
    // 140 zero bytes, the jpeg mark, 20 filler bytes and FF FF come before the data; the expected
    // preview is the 8 bytes after that FF FF pair, ending the file.
    QByteArray pict = QByteArray(140, '\0') + "jpeg" + QByteArray(20, 'x') + "\xFF\xFF" + "JPEGDATA";
    const QByteArray file = Atom("free", {}) + Atom("PICT", pict);
    TMakerResult r = ReadMovie(file);
    EXPECT_EQ(r.PreviewOffset, file.size() - 8);
    EXPECT_EQ(r.PreviewLength, 8);
    // An atom that claims more than the file holds gives no preview.
    QByteArray cut = file;
    // The free atom is 8 bytes, so byte 8 is the PICT atom's big-endian size, now 0x10000, more
    // than the file holds.
    Patch(cut, 8, 0x10000, 4, false);
    r = ReadMovie(cut);
    EXPECT_EQ(r.PreviewOffset, 0);
    EXPECT_EQ(r.PreviewLength, 0);
}

// ---- AVI ----

QByteArray Chunk(const char* id, const QByteArray& data)
{
    // QByteArray(id, 4) always takes 4 bytes, so a 3-letter id such as xyz gets its terminating
    // NUL as the fourth byte. The size field gives the unpadded length, and odd data gets one pad
    // byte.
    QByteArray out = QByteArray(id, 4);
    Put(out, data.size(), 4, true);
    out += data;
    if (data.size() % 2)
        out += '\0';
    return out;
}

QByteArray List(const char* type, const QByteArray& chunks) { return Chunk("LIST", QByteArray(type, 4) + chunks); }

QByteArray Riff(const QByteArray& chunks)
{
    QByteArray out = Bytes("RIFF");
    // The RIFF size counts the AVI form type and the chunks, not the first 8 bytes.
    Put(out, 4 + chunks.size(), 4, true);
    return out + "AVI " + chunks;
}

TMakerResult ReadAviBytes(const QByteArray& bytes)
{
    TOpened o(bytes);
    TMakerResult r;
    ReadAvi(o.f, true, 0, r);
    return r;
}

QByteArray Header(std::int32_t width, std::int32_t height)
{
    QByteArray avih;
    // 14 dwords (56 bytes): 66666 µs per frame, flags 0x10, 233 frames and 2 streams, with width
    // and height as the ninth and tenth.
    for (std::uint32_t v : {66666u, 0u, 0u, 0x10u, 233u, 0u, 2u, 0u, static_cast<std::uint32_t>(width),
                            static_cast<std::uint32_t>(height), 0u, 0u, 0u, 0u})
        Put(avih, v, 4, true);
    // One video stream with handler mjpg and one audio stream, each a strl list holding a strh
    // chunk; the audio's zero bytes are expected to show as PCM.
    return List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", Bytes("vidsmjpg") + QByteArray(48, '\0'))) +
                            List("strl", Chunk("strh", Bytes("auds") + QByteArray(52, '\0'))));
}

TEST(AviMetadata, HeaderStreamsAndInfoWhereverTheListLies)
{
    const QByteArray info = List("INFO", Chunk("ISFT", Bytes(std::string_view("Cam\0MVI", 7))) + Chunk("IDIT", "Mon Mar 10 15:04:43 2003\n"));
    const QByteArray movi = List("movi", Chunk("00dc", QByteArray(33, 'x')));
    // The INFO list sits between header and movi, after movi, or before the header behind an
    // odd-length JUNK chunk, and the items are the same each time.
    for (const QByteArray& file : {Riff(Header(320, 240) + info + movi), Riff(Header(320, 240) + movi + info),
                                   Riff(Chunk("JUNK", "odd") + info + Header(320, 240))}) {
        const TMakerResult r = ReadAviBytes(file);
        EXPECT_EQ(Named(r, "dwWidth"), "320");
        EXPECT_EQ(Named(r, "dwHeight"), "240");
        EXPECT_EQ(Named(r, "dwTotalFrames"), "233");
        EXPECT_EQ(Named(r, "dwMicroSecPerFrame"), "66666");
        EXPECT_EQ(Named(r, "ビデオ形式"), "Motion-JPEG");
        EXPECT_EQ(Named(r, "オーディオ形式"), "PCM");
        // The NUL inside ISFT shows as a blank, and IDIT keeps its line break.
        EXPECT_EQ(Named(r, "作成ソフトウェア"), "Cam MVI");
        EXPECT_EQ(Named(r, "撮影日時"), "Mon Mar 10 15:04:43 2003\n");
        EXPECT_EQ(r.Count, 13 + 4);
    }
}

TEST(AviMetadata, ExifPositionAndOddChunks)
{
    // A stream's "strd" chunk with an "AVIF" block: the Exif structure lies 4 bytes behind the mark.
    const QByteArray strd = Chunk("strd", Bytes("AVIF") + QByteArray(2, '\0') + QByteArray(20, '\0'));
    const QByteArray file = Riff(List("hdrl", Chunk("xyz", "1") + List("strl", strd)));
    const TMakerResult r = ReadAviBytes(file);
    // indexOf finds the mark; the 4 bytes of the mark and 4 more after it give + 8.
    EXPECT_EQ(r.ExifPos, file.indexOf("AVIF") + 8);
    // The odd-sized chunk before the list is followed by its pad byte.
    EXPECT_NE(r.ExifPos, 0);
}

TEST(AviMetadata, BadStructuresEndTheWalk)
{
    // A RIFX head or a WAVE form gives no items.
    EXPECT_EQ(ReadAviBytes(Bytes(std::string_view("RIFX\x10\0\0\0AVI ", 12))).Count, 0);
    EXPECT_EQ(ReadAviBytes(Bytes(std::string_view("RIFF\x10\0\0\0WAVE", 12))).Count, 0);
    // A chunk claiming more than the RIFF size ends the walk before it.
    QByteArray file = Riff(Chunk("JUNK", "ab") + Header(1, 1));
    // Byte 16 is the JUNK chunk's size, after RIFF, its size, the AVI form type and JUNK, so the
    // header behind it is never reached.
    Patch(file, 16, 0x7FFFFFFF, 4, true);
    EXPECT_EQ(ReadAviBytes(file).Count, 0);
    // Lists nested without end.
    QByteArray nested = Chunk("avih", QByteArray(56, '\0'));
    for (int i = 0; i < 50; ++i)
        nested = List("strl", nested);
    // The avih chunk lies 51 lists deep (hdrl plus 50 strl) and gives no items.
    EXPECT_EQ(ReadAviBytes(Riff(List("hdrl", nested))).Count, 0);
    // More chunks than a walk reads.
    QByteArray chunks;
    for (int i = 0; i < 120; ++i)
        chunks += Chunk("ISFT", "a");
    // 120 one-item chunks give only MaxChunks items.
    EXPECT_EQ(ReadAviBytes(Riff(List("INFO", chunks))).Count, MaxChunks);
}

// ---- the camera fixtures ----

QString Fixture(const QString& name) { return QStringLiteral(ORVI_FIXTURES "/") + name; }

// Picks the reader by file extension, and anything not .crw, .x3f or .mov is read as AVI. X3F uses
// ImageIndex 2, as ReadX3fBytes does by default.
TMakerResult ReadFixture(const QString& name)
{
    TExifFile f;
    EXPECT_TRUE(f.Open(Fixture(name)));
    TMakerResult r;
    if (name.endsWith(".crw")) {
        int w = 0, h = 0, rotation = 0;
        ReadCrwMetadata(f, 0, w, r, rotation, h);
    } else if (name.endsWith(".x3f")) {
        QImage bitmap;
        bool loaded = false;
        int w = 0, h = 0;
        ReadX3f(f, bitmap, loaded, r, h, w, 2);
    } else if (name.endsWith(".mov"))
        ReadQuickTime(f, true, 0, r);
    else
        ReadAvi(f, true, 0, r);
    return r;
}

// tests/data/container-expectations.txt: per line a fixture, our item's name and value ("\n" for a
// line break), and the exiftool tag and value they stand for (exiftool -G1 -a), separated by tabs.
TEST(ContainerFixtures, ItemsAgreeWithExiftool)
{
    QFile table(QStringLiteral(ORVI_TEST_DATA "/container-expectations.txt"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&table);
    in.setEncoding(QStringConverter::Utf8);
    // Each fixture is read once, on its first row, and the result is reused for its later rows.
    QMap<QString, TMakerResult> results;
    QMap<QString, int> rows;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList cells = line.split('\t');
        // A line without exactly five tab-separated cells stops the test; the fifth cell,
        // exiftool's value, is not compared.
        ASSERT_EQ(cells.size(), 5) << line.toStdString();
        const QString& file = cells[0];
        if (!results.contains(file))
            results.insert(file, ReadFixture(file));
        QString value = cells[2];
        // The table writes a line break as the two characters backslash and n.
        value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        EXPECT_EQ(Named(results[file], cells[1]), value) << file.toStdString() << ": " << cells[3].toStdString();
        ++rows[file];
    }
    // Each of the six fixtures needs at least 5 rows, so a table that loses a fixture's rows fails
    // instead of checking less.
    for (const char* file : {"CanonRaw.crw", "Sigma.x3f", "SigmaDP2.x3f", "QuickTime.mov", "RIFF.avi", "Pentax.avi"})
        EXPECT_GE(rows.value(file), 5) << file;
}

// The readers called directly, as the RAW preview loaders call them (every X3F image index, the CRW
// preview search), on damaged copies of the container fixtures: a read may raise EExifRead, nothing
// else, and the results stay within the file.
TEST(ContainerFixtures, DamagedCopiesFailCleanly)
{
    // A fixed seed gives the same damaged copies on every run.
    std::mt19937 random(17);
    TFiles files;
    for (const char* name : {"CanonRaw.crw", "Sigma.x3f", "SigmaDP2.x3f", "QuickTime.mov", "RIFF.avi", "Pentax.avi"}) {
        QFile in(Fixture(QString::fromLatin1(name)));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray original = in.readAll();
        std::vector<QByteArray> copies;
        // 24 truncations in steps of 1/25 of the length; a 1000-byte file gives 40, 80, … 960
        // bytes.
        for (int i = 1; i <= 24; ++i)
            copies.push_back(original.left(original.size() * i / 25));
        for (int i = 0; i < 150; ++i) {
            QByteArray copy = original;
            // Four random bytes are overwritten in each of 150 copies.
            for (int k = 0; k < 4; ++k)
                copy[static_cast<qsizetype>(random() % copy.size())] = static_cast<char>(random() % 256);
            copies.push_back(copy);
        }
        for (const QByteArray& copy : copies) {
            TExifFile f;
            ASSERT_TRUE(f.Open(files.Write(QStringLiteral("damaged"), copy)));
            const QString n = QString::fromLatin1(name);
            // Only EExifRead is caught, so any other exception leaves the lambda and fails the
            // test. Whatever was read before a throw must still keep Count within MaxItems, the
            // preview inside the file and ExifPos at most the file size.
            auto guarded = [&](const std::function<void(TMakerResult&)>& read) {
                TMakerResult r;
                try {
                    read(r);
                } catch (const EExifRead&) {
                }
                EXPECT_LE(r.Count, MaxItems);
                EXPECT_LE(r.PreviewOffset + r.PreviewLength, f.Size());
                EXPECT_LT(r.ExifPos, f.Size() + 1);
            };
            if (n.endsWith(".crw")) {
                guarded([&](TMakerResult& r) {
                    int w = 0, h = 0, rotation = 0;
                    ReadCrwMetadata(f, 0, w, r, rotation, h);
                });
                // The preview search fills no TMakerResult, so this lambda checks its own offset
                // and length against the file.
                guarded([&](TMakerResult&) {
                    std::int64_t offset = 0, length = 0;
                    FindCrwPreview(f, true, 26, length, offset, f.Size() - 26);
                    EXPECT_LE(offset + length, f.Size());
                });
            } else if (n.endsWith(".x3f")) {
                // Every image index is tried, since a preview loader may ask for any of them.
                for (int index : {0, 1, 2})
                    guarded([&](TMakerResult& r) {
                        QImage bitmap;
                        bool loaded = false;
                        int w = 0, h = 0;
                        ReadX3f(f, bitmap, loaded, r, h, w, index);
                        // loaded must agree with whether a bitmap is present.
                        EXPECT_EQ(loaded, !bitmap.isNull());
                    });
            } else if (n.endsWith(".mov"))
                guarded([&](TMakerResult& r) { ReadQuickTime(f, true, 0, r); });
            else
                guarded([&](TMakerResult& r) { ReadAvi(f, true, 0, r); });
        }
    }
}

TEST(ContainerFixtures, WholeRecords)
{
    const struct {
        const char* file;
        int kind, width, height;
        bool thumbnail;
    } cases[] = {
        {"CanonRaw.crw", fkCrw, 3072, 2048, false}, // its preview is 29 bytes of text, no JPEG
        {"Sigma.x3f", fkX3f, 2304, 1531, false}, // the first image entry, the whole sensor
        {"SigmaDP2.x3f", fkX3f, 2640, 1760, false},
        {"QuickTime.mov", fkQuickTime, 0, 0, false},
        {"RIFF.avi", fkAvi, 0, 0, false},
        {"Pentax.avi", fkAvi, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TExifData exif;
        QImage thumb;
        TResourceBlock block;
        ReadExifData(Fixture(QString::fromLatin1(c.file)), thumb, block, exif);
        EXPECT_EQ(exif.FileKind, c.kind);
        EXPECT_EQ(exif.Width, c.width);
        EXPECT_EQ(exif.Height, c.height);
        EXPECT_EQ(exif.HasThumbnail, c.thumbnail);
        EXPECT_GT(exif.Maker.Count, 5);
    }
}

TEST(ContainerFixtures, CrwPreviewIsWhereExiftoolFindsIt)
{
    TExifFile f;
    ASSERT_TRUE(f.Open(Fixture("CanonRaw.crw")));
    std::int64_t offset = 0, length = 0;
    // The root heap starts at 26 and runs to the end of the file.
    FindCrwPreview(f, true, 26, length, offset, f.Size() - 26);
    // exiftool: JpgFromRaw, 29 bytes (the fixture's stand-in text for the JPEG).
    EXPECT_EQ(length, 29);
    f.Seek(offset);
    // Reading the found bytes back checks offset and length together.
    EXPECT_EQ(f.ReadBytes(length), "<Dummy JpgFromRaw image data>");
    const TMakerResult r = ReadFixture("CanonRaw.crw");
    // The full walk's preview must agree with the search's.
    EXPECT_EQ(r.PreviewOffset, offset);
    EXPECT_EQ(r.PreviewLength, length);
}

} // namespace
