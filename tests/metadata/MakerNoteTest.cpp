// The maker-note walk and its name and value tables, on notes built in memory.
#include "metadata/MakerNote.h"

#include "ExifBuilder.h"
#include "formats/ExifReader.h"
#include "metadata/MakerNoteText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace exif_test;
using namespace std::string_view_literals;

namespace {
// Packs a note kind into the upper 16 bits and a tag into the lower 16, the form every item Key is
// compared in here; K(26, 0x100) is 0x1A0100.
constexpr std::int32_t K(int kind, int tag) { return (kind << 16) | tag; }

// One entry: Value holds the whole value in the note's byte order; up to four bytes go into the
// value field, longer values behind the IFD. RawField, when set, is put into the field as it stands.
struct TNoteEntry {
    std::uint16_t Tag = 0;
    std::uint16_t Type = 0;
    // Count goes into the entry as given, so a case can set it by hand to claim more units than
    // Value holds, as the 1001-long entry over 8 bytes does.
    std::uint32_t Count = 0;
    QByteArray Value;
    // Lets a case point a value at any offset, such as 0x7FFFFFF0 far past the end of a small
    // file, with no bytes behind it.
    std::optional<std::uint32_t> RawField;
};

// Writes each value as a 2-byte word in the note's order, little-endian when intel is true; Longs
// below does the same with 4-byte values.
QByteArray Words(bool intel, std::initializer_list<std::uint32_t> values)
{
    QByteArray out;
    for (std::uint32_t v : values)
        Put(out, v, 2, intel);
    return out;
}

QByteArray Longs(bool intel, std::initializer_list<std::uint32_t> values)
{
    QByteArray out;
    for (std::uint32_t v : values)
        Put(out, v, 4, intel);
    return out;
}

TNoteEntry Entry(std::uint16_t tag, std::uint16_t type, const QByteArray& value)
{
    // Count is the byte length over the type's unit size, so three words under tShort give 6 / 2 =
    // 3 and an empty value gives 0.
    const auto count = static_cast<std::uint32_t>(value.size() / TiffTypeSize(type));
    return TNoteEntry{tag, type, count, value, {}};
}

// A file whose note IFD lies at Position (filler before it). The offsets of long values count from
// Origin; CountWord replaces the real entry count when given.
QByteArray MakeNote(bool intel, std::int64_t position, std::int64_t origin, const std::vector<TNoteEntry>& entries,
                    std::optional<std::uint16_t> countWord = {})
{
    // Filler bytes of 0xEE put the count word exactly at Position, so the walk must start from the
    // position it is given.
    QByteArray out(static_cast<qsizetype>(position), '\xEE');
    Put(out, countWord.value_or(static_cast<std::uint16_t>(entries.size())), 2, intel);
    // First is the start of the entry table, Position + 2; entry i lies at First + 12 * i.
    const qsizetype first = out.size();
    // The table and the 4-byte next-IFD link are laid down before any long value is appended, so
    // every appended value lands after them.
    out.append(QByteArray(12 * static_cast<qsizetype>(entries.size()), '\0'));
    Put(out, 0, 4, intel);
    for (size_t i = 0; i < entries.size(); ++i) {
        const TNoteEntry& e = entries[i];
        const qsizetype at = first + 12 * static_cast<qsizetype>(i);
        Patch(out, at, e.Tag, 2, intel);
        Patch(out, at + 2, e.Type, 2, intel);
        Patch(out, at + 4, e.Count, 4, intel);
        // RawField wins over Value, which lets a case name an offset with no data behind it; a
        // short Value is written left-justified and the rest of the field stays zero.
        if (e.RawField)
            Patch(out, at + 8, *e.RawField, 4, intel);
        else if (e.Value.size() <= 4)
            out.replace(at + 8, e.Value.size(), e.Value);
        else {
            // The field holds the value's coming position measured from Origin: with Position 40,
            // Origin 12 and two entries the first long value is appended at 40 + 2 + 24 + 4 = 70,
            // so the field holds 58.
            Patch(out, at + 8, static_cast<std::uint64_t>(out.size() - origin), 4, intel);
            out.append(e.Value);
        }
    }
    return out;
}

// Keeps what the walk produced together with whether it threw, so a test can check both the items
// kept and the raise.
struct TWalked {
    TMakerResult result;
    bool raised = false;
};

// Writes the bytes to a file, opens it and runs ReadMakerNote with the given order, base, IFD
// position and kind; a failed open is reported but the walk still runs.
TWalked Walk(const QByteArray& file, bool intel, std::int64_t base, std::int64_t position, int kind)
{
    TFiles files;
    const QString path = files.Write(QStringLiteral("note.bin"), file);
    TExifFile f;
    EXPECT_TRUE(f.Open(path));
    TWalked w;
    // Seeding Count with 7 makes the expected counts below also prove that the walk resets the
    // result instead of adding to it.
    w.result.Count = 7; // the walk starts from nothing
    try {
        ReadMakerNote(f, intel, base, position, kind, w.result);
    } catch (const std::exception&) {  // a read past the end, or a ratio over zero
        w.raised = true;
    }
    return w;
}

// A note of the usual layout: values counted from a base 12 bytes into the file, the IFD at 40.
TWalked WalkPlain(int kind, bool intel, const std::vector<TNoteEntry>& entries)
{
    // Origin and base are both 12, so the offsets MakeNote writes are counted from the same point
    // the walk is given as its base.
    return Walk(MakeNote(intel, 40, 12, entries), intel, 12, 40, kind);
}

const TIFDItem* Find(const TMakerResult& r, std::int32_t key)
{
    // Scans only the first Count items and returns the first match, or null when no item has the
    // key.
    for (int i = 0; i < r.Count; ++i)
        if (r.Items[static_cast<size_t>(i)].Key == key)
            return &r.Items[static_cast<size_t>(i)];
    return nullptr;
}

std::string ValueOf(const TMakerResult& r, std::int32_t key)
{
    const TIFDItem* item = Find(r, key);
    // The sentinel text lets a case expect that an entry gave no item at all.
    return item ? item->Value.toStdString() : std::string("<no item>");
}
} // namespace

TEST(MakerNote, EntryCountLimitsAndTheItemCap)
{
    struct TCase {
        int entries;
        std::optional<std::uint16_t> countWord;
        int items;
    };
    // 500 real entries and 150 both give 101 items, the cap; a count word of 501 or 0xFFFF over 3
    // real entries gives none and no raise, and an empty table gives none.
    const TCase cases[] = {{500, {}, 101}, {150, {}, 101}, {3, 501, 0}, {3, 0xFFFF, 0}, {0, {}, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.entries);
        std::vector<TNoteEntry> entries;
        for (int i = 0; i < c.entries; ++i)
            entries.push_back(Entry(static_cast<std::uint16_t>(0x100 + i), tShort, Words(true, {1})));
        const TWalked w = Walk(MakeNote(true, 40, 12, entries, c.countWord), true, 12, 40, 26);
        EXPECT_FALSE(w.raised);
        EXPECT_EQ(w.result.Count, c.items);
        EXPECT_EQ(static_cast<int>(w.result.Items.size()), c.items);
        if (c.items > 0) {
            // The fallback name is the tag in four hex digits, then the type number and the count:
            // tShort is 3 here and each entry holds one word.
            EXPECT_EQ(w.result.Items[0].Name.toStdString(), "Unknown (0100)3,1");
            // Item 100 is the 101st entry, tag 0x100 + 100, the last one kept.
            EXPECT_EQ(w.result.Items[100].Key, K(26, 0x100 + 100));
        }
    }
}

TEST(MakerNote, SonyStopsAtATypeAbove30)
{
    std::vector<TNoteEntry> entries;
    for (int i = 0; i < 6; ++i)
        entries.push_back(Entry(static_cast<std::uint16_t>(0x10 + i), i == 4 ? 31 : tShort, Words(true, {7})));
    const TWalked w = WalkPlain(mkSony, true, entries);
    EXPECT_FALSE(w.raised);
    ASSERT_EQ(w.result.Count, 4);
    // The keys of this kind carry 17 in their upper half.
    EXPECT_EQ(w.result.Items[3].Key, K(17, 0x13));
}

TEST(MakerNote, CutEntryTableKeepsTheEntriesBeforeAndRaises)
{
    const std::vector<TNoteEntry> entries = {Entry(0x10, tShort, Words(false, {1})),
                                             Entry(0x11, tShort, Words(false, {2})),
                                             Entry(0x12, tShort, Words(false, {3}))};
    // The count word claims 5 entries where 3 were built, so the walk goes on into the cut one.
    QByteArray file = MakeNote(false, 40, 12, entries, 5);
    // 40 + 2 + 12 * 2 + 5 keeps the count word, two whole entries and five bytes of the third.
    file.truncate(40 + 2 + 12 * 2 + 5); // the third entry is cut short
    const TWalked w = Walk(file, false, 12, 40, 26);
    // The raise together with the two items kept shows that entries already read survive a failed
    // read.
    EXPECT_TRUE(w.raised);
    ASSERT_EQ(w.result.Count, 2);
    EXPECT_EQ(w.result.Items[1].Value.toStdString(), "2");

    // A count word past the end raises too, with nothing read.
    EXPECT_TRUE(Walk(QByteArray(41, '\0'), false, 12, 40, 26).raised);
}

TEST(MakerNote, NamesKeysAndTheFallbackName)
{
    const TWalked w = WalkPlain(
        mkOlympus, true, {Entry(0x0E10, tUndefined, QByteArray(16, 'a')), Entry(0x1029, tShort, Words(true, {1}))});
    ASSERT_EQ(w.result.Count, 2);
    // 0x0E10 has no name for this kind and gets the fallback name with type 7 and count 16, while
    // 0x1029 is named and its value 1 is looked up in a table.
    EXPECT_EQ(w.result.Items[0].Name.toStdString(), "Unknown (0E10)7,16");
    EXPECT_EQ(w.result.Items[0].Key, K(1, 0x0E10));
    EXPECT_EQ(w.result.Items[1].Name.toStdString(), "コントラスト");
    EXPECT_EQ(w.result.Items[1].Value.toStdString(), "NORMAL");

    // MakerTagName looks names up by key alone; the expected text keeps the table's trailing
    // space.
    EXPECT_EQ(MakerTagName(K(8, 0x0006)).toStdString(), "イメージの種類 ");
    EXPECT_EQ(MakerTagName(K(31, 0x3017)).toStdString(), "フィルター");
    EXPECT_EQ(MakerTagName(K(2, 0x0E00)).toStdString(), "PrintIM IFD");
    // A key with no name gives a null string, not only an empty one.
    EXPECT_TRUE(MakerTagName(K(27, 0x0001)).isNull());
    EXPECT_TRUE(MakerTagName(K(26, 0x0001)).isNull());
}

TEST(MakerNote, SingleShortAndLongComeFromTheValueField)
{
    // Motorola order: the field's first two bytes 00 03.
    TNoteEntry single{0x20, tShort, 1, {}, 0x00030000u};
    // A single long is read from the field itself and shown signed: 0xFFFFFFFE gives -2.
    TNoteEntry one{0x21, tLong, 1, {}, 0xFFFFFFFEu};
    const TWalked w = WalkPlain(26, false, {single, one});
    EXPECT_EQ(ValueOf(w.result, K(26, 0x20)), "3");
    EXPECT_EQ(ValueOf(w.result, K(26, 0x21)), "-2");
}

TEST(MakerNote, ValueTextsByType)
{
    struct TCase {
        bool intel;
        TNoteEntry entry;
        std::string text;
    };
    // A BYTE entry shows only its first value, ASCII stops at the first NUL, SHORT and SBYTE lists
    // are unsigned, LONG, SSHORT and SLONG lists are signed, UNDEFINED shows its position past the
    // base, FLOAT and an empty value give empty text, and a LONG whose count claims 1001 * 4 =
    // 4004 bytes shows that size without reading.
    const TCase cases[] = {
        {true, Entry(0x30, tByte, Bytes("\x05\x09")), "5"},
        {true, Entry(0x31, tAscii, Bytes("ab\0cd\0"sv)), "ab"},
        {false, Entry(0x32, tShort, Words(false, {1, 65535, 3})), "1,65535,3"},
        {true, Entry(0x33, tLong, Longs(true, {1, 0xFFFFFFFF, 3})), "1,-1,3"},
        {true, TNoteEntry{0x34, tLong, 1001, Longs(true, {1, 2}), {}}, "4004Bytes"},
        {false, Entry(0x35, tRational, Longs(false, {0xFFFFFFFF, 2, 0x10003, 0x20004})), "-1/2,3/4"},
        {true, Entry(0x36, tSByte, Bytes("\x01\xFF")), "1,255"},
        {true, Entry(0x37, tUndefined, QByteArray(6, 'x')), "Offset:58"},
        {true, Entry(0x38, tSShort, Words(true, {0xFFFF, 2})), "-1,2"},
        {false, Entry(0x39, tSLong, Longs(false, {0xFFFFFFFE, 5})), "-2,5"},
        {true, Entry(0x3A, tSRational, Longs(true, {0xFFFFFFFF, 3, 4, 0xFFFFFFFB})), "-1/3,4/-5"},
        {true, Entry(0x3B, tFloat, Longs(true, {0x3F800000})), ""},
        {true, Entry(0x3C, tShort, QByteArray()), ""},
    };
    // Rational parts keep only their low 16 bits, read signed: 0x10003 over 0x20004 prints 3/4,
    // and 0xFFFFFFFF gives -1.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.entry.Tag);
        // A filler entry first: the long value of the case lies at 40 + 2 + 24 + 4, 58 past the base.
        const TWalked w = WalkPlain(26, c.intel, {Entry(0x01, tShort, Words(c.intel, {0})), c.entry});
        EXPECT_FALSE(w.raised);
        // Only the case's key is looked up; the filler's own item is not checked.
        EXPECT_EQ(ValueOf(w.result, K(26, c.entry.Tag)), c.text);
    }
}

TEST(MakerNote, TextReadersByKey)
{
    struct TCase {
        int kind;
        TNoteEntry entry;
        std::string text;
    };
    // Olympus 0x0207 turns NULs into spaces, Canon 0x0009 stops at the first NUL, Canon 0x0006
    // drops spaces, Nikon 0x00A9 maps a known word to table text, blank text to '-' and leaves
    // other words, an empty Nikon 0x00AB gives table text, Panasonic keeps the trailing space and
    // Olympus 0x0209 drops NULs.
    const TCase cases[] = {
        {mkOlympus, Entry(0x0207, tAscii, Bytes("SR45\0\0"sv)), "SR45  "},
        {mkCanon, Entry(0x0009, tAscii, Bytes("Ann\0Bob"sv)), "Ann"},
        {mkCanon, Entry(0x0006, tAscii, Bytes("IMG: EOS\0"sv)), "IMG:EOS"},
        {mkNikon, Entry(0x00A9, tAscii, Bytes("VIVID \0"sv)), "鮮やかに"},
        {mkNikon, Entry(0x00A9, tAscii, Bytes("  \0"sv)), "-"},
        {mkNikon, Entry(0x00A9, tAscii, Bytes("OTHER\0"sv)), "OTHER"},
        {mkNikon, Entry(0x00AB, tAscii, Bytes("\0\0"sv)), "オフ"},
        {mkPanasonic, Entry(0x0050, tAscii, Bytes("NORMAL \0"sv)), "NORMAL "},
        {mkOlympus, Entry(0x0209, tUndefined, Bytes("OLY\0CAM\0"sv)), "OLYCAM"},
        {mkRicoh, Entry(0x2001, tUndefined, Bytes("[Ricoh Camera Info]\0"sv)), "Offset:46 (20byte)"},
        {mkRicoh, Entry(0x2001, tUndefined, Bytes("plain\0text"sv)), "plaintext"},
        {mkNikon, Entry(0x000D, tUndefined, Bytes("\x01\xAB\x00\xFF\x10"sv)), "01AB00FF10"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A Ricoh 0x2001 value starting with the bracketed header shows its position past the
        // base, 58 - 12 = 46, and its 20 bytes; other text just loses its NULs, and Nikon 0x000D
        // prints each byte as two hex digits.
        const TWalked w = WalkPlain(c.kind, true, {c.entry});
        EXPECT_EQ(ValueOf(w.result, K(c.kind, c.entry.Tag)), c.text);
    }
}

TEST(MakerNote, FujifilmValuesCountFromTheNoteStart)
{
    // Called with any base: the long value lies at the note start (12 bytes before the IFD) + offset.
    const std::int64_t position = 60;
    // Origin is Position - 12, so the written offsets count from the note start and not from any
    // base.
    const QByteArray file =
        MakeNote(true, position, position - 12,
                 {Entry(0x1000, tAscii, Bytes("FINE    \0"sv)), Entry(0x1001, tShort, Words(true, {3}))});
    // Three different bases give the same texts, so for this kind the base argument does not move
    // where values are read.
    for (std::int64_t base : {12, 30, 0}) {
        SCOPED_TRACE(base);
        const TWalked w = Walk(file, true, base, position, mkFujifilm);
        EXPECT_EQ(ValueOf(w.result, K(12, 0x1000)), "FINE    ");
        EXPECT_EQ(ValueOf(w.result, K(12, 0x1001)), "NORMAL");
    }
}

TEST(MakerNote, NikonD100UsesNikonKeysAndTheInnerHeader)
{
    // The values count from the inner TIFF header 8 bytes before the IFD; the base is elsewhere.
    const std::int64_t position = 100;
    const QByteArray file =
        MakeNote(false, position, position - 8,
                 {Entry(0x0004, tAscii, Bytes("FINE   \0"sv)), Entry(0x0011, tLong, Longs(false, {0x200}))});
    const TWalked w = Walk(file, false, 12, position, mkNikonD100);
    ASSERT_EQ(w.result.Count, 2);
    // A D100 note gives keys under 6, the same upper half the plain Nikon items use below.
    EXPECT_EQ(w.result.Items[0].Key, K(6, 0x0004));
    EXPECT_EQ(w.result.Items[0].Name.toStdString(), "画質モード");
    // Trailing spaces of the quality text are trimmed here, and the thumbnail offset 0x200 becomes
    // 100 + 512 - 12 - 8 = 592.
    EXPECT_EQ(w.result.Items[0].Value.toStdString(), "FINE");
    // Thumbnail IFD: Position + v - Base - 8.
    EXPECT_EQ(w.result.Items[1].Value.toStdString(), "Offset:592");

    // A plain Nikon note shows v itself, and with data version 0100 (Motorola text) renames it.
    const TWalked nikon = WalkPlain(
        mkNikon, false, {Entry(0x0001, tUndefined, Bytes("0100")), Entry(0x0011, tLong, Longs(false, {0x200}))});
    ASSERT_EQ(nikon.result.Count, 2);
    EXPECT_EQ(nikon.result.Items[0].Value.toStdString(), "0100");
    EXPECT_EQ(nikon.result.Items[1].Name.toStdString(), "サムネイル画像");
    // After the data version 0100, 0x0011 shows the plain offset 512 with a JPEG mark; in Intel
    // order the bytes 30 31 30 30 read as one little-endian number give 0x30303130.
    EXPECT_EQ(nikon.result.Items[1].Value.toStdString(), "Offset:512 JPEG形式");
    // In Intel order the data version is one little-endian number.
    EXPECT_EQ(ValueOf(WalkPlain(mkNikon, true, {Entry(0x0001, tUndefined, Bytes("0100"))}).result, K(6, 1)),
              "30303130");
}

TEST(MakerNote, NikonLens)
{
    struct TCase {
        std::vector<std::uint32_t> pairs;
        std::string text;
        double minFocal, maxFocal;
    };
    // Each case is four rationals as numerator and denominator: shortest focal, longest focal,
    // then the two apertures, so 180/10 gives 18.0 and 35/10 gives F3.5; a zero denominator drops
    // that part, and on the shortest focal it empties the whole text and both focal fields.
    const TCase cases[] = {
        {{180, 10, 700, 10, 35, 10, 45, 10}, "18.0-70.0(mm)  F3.5-F4.5", 18, 70},
        {{180, 10, 700, 0, 35, 10, 45, 10}, "18.0-  F3.5-F4.5", 18, 0},
        {{180, 10, 0, 2, 0x10023, 0xA, 45, 0}, "18.0-5.0(mm)  F3.5-", 18, 5},
        {{180, 0, 700, 10, 35, 10, 45, 10}, "", 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        QByteArray value;
        for (std::uint32_t v : c.pairs)
            Put(value, v, 4, false);
        const TWalked w =
            WalkPlain(mkNikon, false, {Entry(0x0084, tRational, value), Entry(0x0004, tAscii, Bytes("A\0"sv))});
        EXPECT_EQ(ValueOf(w.result, K(6, 0x0084)), c.text);
        EXPECT_EQ(ValueOf(w.result, K(6, 0x0004)), "A"); // the walk goes on
        // The focal lengths are also kept on the result, 0 where the text drops them.
        EXPECT_EQ(w.result.MinFocal, c.minFocal);
        EXPECT_EQ(w.result.MaxFocal, c.maxFocal);
    }
}

TEST(MakerNote, PreviewPositionsAreRelativeToTheBase)
{
    // A lone entry's long value lies at 40 + 2 + 12 + 4 = 58, 46 past the base.
    const TWalked minolta = WalkPlain(mkMinolta, true, {Entry(0x0081, tUndefined, QByteArray(100, 'j'))});
    // The text shows the file position 58 while PreviewOffset keeps 58 - 12 = 46 past the base.
    EXPECT_EQ(ValueOf(minolta.result, K(18, 0x0081)), "100Byte (Offset:58) JPEG形式");
    EXPECT_EQ(minolta.result.PreviewOffset, 46);
    EXPECT_EQ(minolta.result.PreviewLength, 100);

    const TWalked fields = WalkPlain(mkMinolta, true, {Entry(0x0088, tLong, Longs(true, {5000})),
                                                       Entry(0x0089, tLong, Longs(true, {4000}))});
    // Field values work the other way: the text adds the base, 5000 + 12 = 5012, and PreviewOffset
    // keeps 5000 as written.
    EXPECT_EQ(ValueOf(fields.result, K(18, 0x0088)), "Offset:5012");
    EXPECT_EQ(ValueOf(fields.result, K(18, 0x0089)), "4000Bytes");
    EXPECT_EQ(fields.result.PreviewOffset, 5000);
    EXPECT_EQ(fields.result.PreviewLength, 4000);

    const TWalked olympus = WalkPlain(mkOlympus, true, {Entry(0x0100, tUndefined, QByteArray(50, 'j'))});
    // Olympus shows the base-relative 46 in its text as well.
    EXPECT_EQ(ValueOf(olympus.result, K(1, 0x0100)), "50Byte (Offset:46)");
    EXPECT_EQ(olympus.result.PreviewOffset, 46);
    EXPECT_EQ(olympus.result.PreviewLength, 50);

    const TWalked epson = WalkPlain(mkEpson, true, {Entry(0x0280, tByte, QByteArray(50, 'j'))});
    // Epson shows the file position in its text but keeps 46 in PreviewOffset.
    EXPECT_EQ(ValueOf(epson.result, K(2, 0x0280)), "Offset:58 (50byte)");
    EXPECT_EQ(epson.result.PreviewOffset, 46);
    EXPECT_EQ(epson.result.PreviewLength, 50);
}

TEST(MakerNote, PrintImOffsets)
{
    // Entry 1 holds the block; its value field lies at 40 + 2 + 12 + 8 = 62, the entry ends at 66.
    const std::vector<TNoteEntry> entries = {Entry(0x0001, tShort, Words(true, {0})),
                                             Entry(0x0E00, tUndefined, QByteArray(40, 'p'))};
    // The block lies at 40 + 2 + 24 + 4 = 70, the field holds 70 - 12 = 58.
    EXPECT_EQ(ValueOf(WalkPlain(mkEpson, true, entries).result, K(2, 0x0E00)), "Offset:58 (40byte)");
    // Nikon shows the same offset as Epson, under its own key.
    EXPECT_EQ(ValueOf(WalkPlain(mkNikon, true, entries).result, K(6, 0x0E00)), "Offset:58 (40byte)");
    // Casio, Konica, Pentax and Kyocera count it from the entry's end: 66 + 58 - 12.
    EXPECT_EQ(ValueOf(WalkPlain(mkCasio, true, entries).result, K(7, 0x0E00)), "Offset:112 (40byte)");
    EXPECT_EQ(ValueOf(WalkPlain(mkKyocera, true, entries).result, K(24, 0x0E00)), "Offset:112 (40byte)");
    // Other kinds show the plain UNDEFINED text.
    EXPECT_EQ(ValueOf(WalkPlain(mkCasio2, true, entries).result, K(31, 0x0E00)), "Offset:58");
}

// A value that cannot be read or formed ends the note: the items before it stay, the entry itself
// and those after it give none.
TEST(MakerNote, ABadValueEndsTheNote)
{
    const bool intel = true;
    // Each bad entry either points 0x7FFFFFF0 bytes past the base of a small file, claims 65535
    // units from offset 30 so the read runs past the end, or divides 3 by 0.
    const struct {
        const char* name;
        int kind;
        TNoteEntry bad;
    } cases[] = {
        {"position outside the file", mkOlympus, {0x0010, tUndefined, 8, {}, 0x7FFFFFF0u}},
        {"list outside the file", mkOlympus, {0x0011, tLong, 3, {}, 0x7FFFFFF0u}},
        {"zero denominator", mkOlympus, Entry(0x0204, tRational, Longs(intel, {3, 0}))},
        {"dump running past the end", mkNikon, {0x000D, tUndefined, 65535, {}, 30u}},
        {"Canon array running past the end", mkCanon, {0x0001, tShort, 65535, {}, 30u}},
        {"Minolta settings running past the end", mkMinolta, {0x0001, tUndefined, 65535, {}, 30u}},
        {"special mode outside the file", mkOlympus, {0x0200, tLong, 3, {}, 0x7FFFFFF0u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry before the bad one must give an item and the one after must give none, so a
        // count of 1 places the stop exactly at the bad entry.
        const TNoteEntry before = Entry(0x1029, tShort, Words(intel, {2}));
        const TNoteEntry after = Entry(0x102A, tShort, Words(intel, {5}));
        const TWalked w = WalkPlain(c.kind, intel, {before, c.bad, after});
        EXPECT_TRUE(w.raised);
        ASSERT_EQ(w.result.Count, 1);
        // Written as a shift and sum, the same key K builds.
        EXPECT_EQ(w.result.Items[0].Key, (c.kind << 16) + 0x1029);
        EXPECT_FALSE(w.result.Items[0].Value.isEmpty());
    }
}

TEST(MakerNote, ArrayEntriesGiveNoItemOfTheirOwn)
{
    const TWalked canon =
        WalkPlain(mkCanon, true,
                  {Entry(0x0001, tShort, Words(true, {1, 2, 3})), Entry(0x000F, tShort, Words(true, {0x1A, 0xBEEF})),
                   Entry(0x0004, tShort, Words(true, {9}))});
    // The walk adds nothing under the entries' own fallback names (the decoder names what it adds).
    for (const TIFDItem& item : canon.result.Items) {
        EXPECT_NE(item.Name.toStdString(), "Unknown (0001)3,3");
        EXPECT_NE(item.Name.toStdString(), "Unknown (0004)3,1");
    }
    // 0x000F is kept as an item of its own, its words shown as four hex digits each.
    const TIFDItem* custom = Find(canon.result, K(8, 0x000F));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->Name.toStdString(), "Unknown (000F)3,2");
    EXPECT_EQ(custom->Value.toStdString(), "001A BEEF");

    const TWalked olympus = WalkPlain(mkOlympus, true, {Entry(0x0200, tLong, Longs(true, {0, 1, 2}))});
    // Olympus 0x0200 gives no item under its own key.
    EXPECT_EQ(Find(olympus.result, K(1, 0x0200)), nullptr);

    // Minolta settings: big-endian dwords whatever the note's order.
    const TWalked minolta =
        WalkPlain(mkMinolta, true, {Entry(0x0001, tUndefined, Bytes("\x00\x00\x00\x01\xAB\xCD\xEF\x12\x07"sv))});
    // The nine bytes give two whole big-endian dwords, each led by a comma; the ninth byte is left
    // out, and the note's Intel order does not swap them.
    EXPECT_EQ(ValueOf(minolta.result, K(18, 0x0001)), ",00000001,ABCDEF12");
}

TEST(MakerNote, ModelTextIsPerNote)
{
    const TNoteEntry sharpness = Entry(0x100F, tShort, Words(true, {1}));
    const TWalked d4809 = WalkPlain(mkOlympus, true, {Entry(0x0207, tAscii, Bytes("D4809\0"sv)), sharpness});
    EXPECT_EQ(ValueOf(d4809.result, K(1, 0x0207)), "D4809 ");
    // A model text read earlier in the same note picks the table for 0x100F: after D4809, whose
    // NUL became a space, the value 1 reads SOFT.
    EXPECT_EQ(ValueOf(d4809.result, K(1, 0x100F)), "SOFT");
    // Before the type entry, and in a note without one, the other table applies.
    const TWalked before = WalkPlain(mkOlympus, true, {sharpness, Entry(0x0207, tAscii, Bytes("D4809\0"sv))});
    // With 0x100F ahead of the model entry the same 1 reads HARD2, so the choice follows the order
    // of entries within one walk.
    EXPECT_EQ(ValueOf(before.result, K(1, 0x100F)), "HARD2");
}

// Value rules of single keys.
TEST(MakerNote, KeyValueRules)
{
    struct TCase {
        int kind;
        bool intel;
        TNoteEntry entry;
        std::string text; // "<no item>" when the entry gives none
    };
    const bool I = true, M = false;
    // Olympus 0x1015 reads the pair (2, 6) as 5500K, shows unknown pairs whole, reads a lone 2 as
    // (2, 0) and names (3, 9) outright; Casio 0x0005 value 12 gives no item; Casio2 0x0040 centres
    // on 50 in tenths, so 47 is -0.30; Casio2 0x0012 counts 1/100000 s, so 250 is 1/400 s, 200000
    // is 2.00 s and 0 is '--'.
    const TCase cases[] = {
        {mkOlympus, I, Entry(0x1015, tShort, Words(I, {2, 6})), "5500K"},
        {mkOlympus, I, Entry(0x1015, tShort, Words(I, {2, 9})), "Unknown (2,9)"},
        {mkOlympus, I, Entry(0x1015, tShort, Words(I, {2})), "Unknown (2,0)"},
        {mkOlympus, I, Entry(0x1015, tShort, Words(I, {3, 9})), "ワンタッチ"},
        {mkCasio, I, Entry(0x0005, tShort, Words(I, {12})), "<no item>"},
        {mkCasio, I, Entry(0x0019, tShort, Words(I, {15})), "強"},
        {mkCasio, I, Entry(0x0018, tShort, Words(I, {13})), "左中央"},
        {mkCasio2, M, Entry(0x0040, tShort, Words(M, {47})), "-0.30"},
        {mkCasio2, M, Entry(0x0040, tShort, Words(M, {50})), "±0"},
        {mkCasio2, M, Entry(0x0040, tShort, Words(M, {53})), "+0.30"},
        {mkCasio2, M, Entry(0x0012, tLong, Longs(M, {250})), "1/400秒"},
        {mkCasio2, M, Entry(0x0012, tLong, Longs(M, {200000})), "2.00秒"},
        {mkCasio2, M, Entry(0x0012, tLong, Longs(M, {0})), "--"},
        {mkCasio, I, Entry(0x000A, tLong, Longs(I, {0x18000})), "x1.50"},
        {mkCasio, I, Entry(0x000A, tLong, Longs(I, {65536})), "オフ"},
        {mkCasio, I, Entry(0x000A, tLong, Longs(I, {0x10CCD})), "x1.05"},
        {mkCasio, I, Entry(0x000A, tLong, Longs(I, {0x2FFFF})), "x3.00"},
        {mkCanon, I, Entry(0x000C, tLong, Longs(I, {(0x0123u << 16) | 17767})), "0123-17767"},
        {mkCanon, I, Entry(0x000C, tLong, Longs(I, {(0xABCDu << 16) | 42})), "ABCD-00042"},
        {mkCasio, I, Entry(0x0007, tLong, Longs(I, {3})), "3"},
        {mkCasio, I, Entry(0x0007, tShort, Words(I, {3})), "太陽光"},
        {mkCasio2, M, Entry(0x003F, tByte, Bytes("\x01\x02\x0A\x0F")), "Unknown (1.2.A.F)"},
        {mkCasio2, I, Entry(0x003F, tByte, Bytes("\x01\x02\x0A\x0F")), "Unknown (F.A.2.1)"},
        {mkCasio2, I, Entry(0x0033, tByte, Bytes("\x05\x06")), "絞り優先(風景)"},
        {mkCasio2, I, Entry(0x0033, tByte, Bytes("\x0C\x0B")), "Unknown (12),11"},
        {mkCasio2, I, Entry(0x3001, tShort, Words(I, {1})), ""},
        {mkCasio2, I, Entry(0x0051, tShort, Words(I, {97})), "Blue 3"},
        {mkCasio2, I, Entry(0x0013, tShort, Words(I, {28})), "F2.8"},
        {mkCasio2, I, Entry(0x001D, tLong, Longs(I, {790})), "7.9(mm)"},
        {mkCasio2, I, Entry(0x2022, tLong, Longs(I, {0x20000000})), "∞(mm)"},
        {mkNikon, I, Entry(0x0002, tShort, Words(I, {0, 200})), "200"},
        {mkNikon, I, Entry(0x0002, tShort, Words(I, {1, 400})), "400 (増感あり)"},
        {mkNikon, I, Entry(0x0002, tShort, Words(I, {1, 0})), "---"},
        {mkNikon, I, Entry(0x0002, tShort, Words(I, {1})), "---"},
        {mkNikon, I, Entry(0x0089, tByte, Bytes("\x01")), "連続撮影"},
        {mkNikon, I, Entry(0x0089, tShort, Words(I, {0})), "１コマ撮影"},
        {mkNikon, I, Entry(0x0088, tUndefined, Bytes("\x01\x03\x00\x00")), "ダイナミックAF (左)"},
        {mkNikon, I, Entry(0x0088, tUndefined, Bytes("\xFF\x09\x00\x00")), "-1,9"},
        {mkNikon, I, Entry(0x000B, tSShort, Words(I, {0xFFFD})), "-3"},
        {mkNikon, I, Entry(0x0094, tSShort, Words(I, {2})), "+2"},
        {mkNikon, I, Entry(0x0092, tSShort, Words(I, {3})), "3 (標準)"},
        {mkNikon, I, Entry(0x0085, tRational, Longs(I, {0, 1})), "オフ"},
        {mkNikon, I, Entry(0x0085, tRational, Longs(I, {3, 2})), "3/2(m)"},
        {mkOlympus, I, Entry(0x0204, tRational, Longs(I, {0, 0})), "1.00 倍"},
        {mkOlympus, I, Entry(0x0204, tRational, Longs(I, {3, 2})), "1.50 倍"},
        {mkOlympus, I, Entry(0x1034, tRational, Longs(I, {5, 2})), "1/2.5 倍"},
        {mkSanyo, I, Entry(0x0204, tRational, Longs(I, {3, 0})), "オフ"},
        {mkSanyo, I, Entry(0x0201, tShort, Words(I, {0x0105})), "ファイン"},
        {mkSanyo, I, Entry(0x0201, tShort, Words(I, {0x0305})), "Unknown (773)"},
        {mkOlympus, I, Entry(0x1023, tSRational, Longs(I, {0xFFFFFFFD, 10})), "EV-0.3"},
        {mkOlympus, I, Entry(0x1023, tSRational, Longs(I, {5, 0})), "EV±0"},
        {mkOlympus, I, Entry(0x0F00, tLong, Longs(I, {0xABC})), "00000ABC"},
        {mkCanon, I, Entry(0x00AE, tShort, Words(I, {5200})), "5200K"},
        {mkCanon, I, Entry(0x0090, tShort, Words(I, {1, 0xFF})), "0001 00FF"},
        {mkCanon, I, TNoteEntry{0x0012, tShort, 3, Words(I, {1, 2, 3}), {}}, "Offset:58"},
        {mkCanon, I, TNoteEntry{0x0050, tShort, 101, QByteArray(202, '\0'), {}}, "Offset:58"},
        {mkFujifilm, I, Entry(0x1002, tShort, Words(I, {769})), "昼白色蛍光灯"},
        {mkMinolta, I, Entry(0x0103, tLong, Longs(I, {7})), "2048×1536"},
        {mkPentax, I, Entry(0x000A, tLong, Longs(I, {9})), "Unknown (9)"},
    };
    // Casio 0x000A is a 16.16 fixed-point zoom: 0x18000 / 65536 = 1.50, 65536 is off and 0x2FFFF
    // rounds to 3.00; Canon 0x000C prints the upper word as four hex digits and the lower as five
    // decimals; Casio 0x0007 uses its table only for SHORT; Casio2 0x003F prints four bytes read
    // as one number in the note's order, high byte first.
    for (const TCase& c : cases) {
        // Nikon 0x0002 is a pair where 0 keeps the ISO, 1 marks it boosted and a zero or absent
        // ISO gives '---'; Nikon 0x0088 names a known first byte and otherwise shows two bytes,
        // the first signed; Nikon 0x0085 0/1 is off; Olympus 0x0204 0/0 shows 1.00 and 0x1034
        // shows 5/2 as 1/2.5; Sanyo 0x0201 shows unknown words in decimal, 0x0305 as 773.
        SCOPED_TRACE(std::to_string(c.kind) + ":" + std::to_string(c.entry.Tag) + " " + c.text);
        // A filler entry first: long values lie at 40 + 2 + 24 + 4, 58 past the base.
        const TWalked w = WalkPlain(c.kind, c.intel, {Entry(0x7FFF, tShort, Words(c.intel, {0})), c.entry});
        EXPECT_FALSE(w.raised);
        EXPECT_EQ(ValueOf(w.result, K(c.kind, c.entry.Tag)), c.text);
    }
}

// ---- through the metadata reader ----

namespace {
// A JPEG whose Exif IFD holds a "FUJIFILM" note (little-endian, offsets from the note's start) in a
// Motorola-order TIFF.
QByteArray FujifilmJpeg(bool jfifFirst)
{
    // The note's IFD lies at 12 and its offsets count from 0, the note's own start.
    QByteArray note = MakeNote(true, 12, 0,
                               {Entry(0x0000, tUndefined, Bytes("0130")), Entry(0x1000, tAscii, Bytes("NORMAL \0"sv)),
                                Entry(0x1031, tShort, Words(true, {256}))});
    // The 12 filler bytes become the FUJIFILM header and a little-endian 12, the IFD's offset
    // within the note.
    note.replace(0, 12, Bytes("FUJIFILM") + QByteArray("\x0C\x00\x00\x00", 4));
    TTiff tiff(false);
    // IFD0 holds the Make text and an Exif pointer written as 0; the Exif IFD holds the note as
    // tag 37500.
    const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, "FUJIFILM"), Long(34665, {0})});
    const std::uint32_t exif = tiff.AddIfd({Undefined(37500, note)});
    // Entry 1 of IFD0, the Exif pointer, gets the offset AddIfd returned.
    tiff.SetField(ifd0, 1, exif);
    std::vector<QByteArray> segments;
    // The test runs with and without a JFIF segment ahead of the Exif segment.
    if (jfifFirst)
        segments.push_back(JfifSegment());
    segments.push_back(ExifSegment(tiff.Data));
    segments.push_back(Sof(8, 8));
    return Jpeg(segments);
}
} // namespace

TEST(MakerNote, FujifilmNoteInAMotorolaJpeg)
{
    for (bool jfifFirst : {false, true}) {
        SCOPED_TRACE(jfifFirst);
        TFiles files;
        const QString path = files.Write(QStringLiteral("fuji.jpg"), FujifilmJpeg(jfifFirst));
        TExifData x;
        QImage thumb;
        TResourceBlock block;
        ReadExifData(path, thumb, block, x);
        // HasComment stays false: the note reads without the error text the next test expects.
        EXPECT_FALSE(x.HasComment);
        // The note is read in its own little-endian order inside a big-endian TIFF, under keys
        // with 12 in the upper half.
        EXPECT_EQ(GetMakerText(K(12, 0x0000), x.Maker).toStdString(), "0130");
        EXPECT_EQ(GetMakerText(K(12, 0x1000), x.Maker).toStdString(), "NORMAL ");
        EXPECT_EQ(GetMakerText(K(12, 0x1031), x.Maker).toStdString(), "絞り優先AE");
    }
}

TEST(MakerNote, AFailingNoteIsReportedByTheReader)
{
    // TIFFs whose Olympus note announces 5 entries: in one the file ends after 2 of them, in the
    // other the third entry's value lies outside the file.
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut note" : "value outside the file");
        // The header text and two bytes take 8 bytes, then the count word claims 5 entries.
        QByteArray note = Bytes("OLYMP\0\x01\0"sv);
        Put(note, 5, 2, true);
        struct TRaw {
            int tag, type, count;
            std::uint32_t field;
        };
        // Both cases start with two good entries, whose values 0 and 1 give HIGH and MF.
        std::vector<TRaw> entries = {{0x1029, tShort, 1, 0}, {0x100B, tShort, 1, 1}};
        // Without the cut, three more entries follow; the first points its 8 bytes at 0x7FFFFFF0,
        // and the two after it must give no item.
        if (!cut)
            entries.insert(entries.end(), {{0x0010, tUndefined, 8, 0x7FFFFFF0u}, {0x1029, tShort, 1, 2},
                                           {0x100B, tShort, 1, 0}});
        for (const TRaw& e : entries) {
            Put(note, static_cast<std::uint64_t>(e.tag), 2, true);
            Put(note, static_cast<std::uint64_t>(e.type), 2, true);
            Put(note, static_cast<std::uint64_t>(e.count), 4, true);
            Put(note, e.field, 4, true);
        }
        TTiff tiff(true);
        const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, "OLYMPUS"), Long(34665, {0})});
        const std::uint32_t exif = tiff.AddIfd({TEntry{37500, tUndefined, std::uint32_t(note.size()), {}, note}});
        tiff.SetField(ifd0, 1, exif);
        // The file ends right after the note's header and two entries, so the walk runs out where
        // the third entry should be.
        if (cut)
            tiff.Data.truncate(tiff.Data.indexOf(note) + note.size());
        TFiles files;
        const QString path = files.Write(QStringLiteral("note.tif"), tiff.Data);
        TExifData x;
        QImage thumb;
        TResourceBlock block;
        ReadExifData(path, thumb, block, x);
        // Either failure is reported through the comment text, while the two items read before it
        // are kept.
        EXPECT_EQ(x.Comment.toStdString(), "Makernote Error");
        ASSERT_EQ(x.Maker.Count, 2);
        EXPECT_EQ(x.Maker.Items[0].Value.toStdString(), "HIGH");
        EXPECT_EQ(x.Maker.Items[1].Value.toStdString(), "MF");
    }
}
