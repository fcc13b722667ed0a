/*
 * Tests the maker-note array decoders on small files built in memory. Most tests write bytes to a
 * fresh temporary file through the fixture, open it as a TExifFile and call one decoder. They then
 * inspect the TMakerResult items by key, name and value. Arrays sit At bytes into the file behind
 * filler, so a decoder that reads from the wrong position gets other data. Most cases run in both
 * Intel and Motorola byte order and expect the same texts. Later tests cover the shared item cap,
 * the Toshiba text note, and counts or positions that reach past the end of the file.
 */
#include "metadata/MakerArrays.h"

#include "ExifBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace exif_test;

namespace {

// Keys of the whole-array items; the decoded elements get keys of their own, such as 0x910000 plus
// the element index for CanonSettings, as CanonSignedLevels relies on.
constexpr std::int32_t CanonSettings = 0x80001;
constexpr std::int32_t CanonShotInfo = 0x80004;
constexpr std::int32_t CanonProcessing = 0x800A0;
constexpr std::int32_t OlympusSpecial = 0x10200;
constexpr std::int32_t EpsonSpecial = 0x20200;
constexpr std::int32_t MinoltaSettings = 0x120001;

// Where the arrays are put: a few bytes in, so that Position matters.
constexpr std::int64_t At = 6;

// Lays each value out in size bytes (2 for Canon words, 4 for LONGs) in the chosen byte order
// through Put, so the first value starts at offset At.
QByteArray Words(const std::vector<std::uint32_t>& values, bool intel, int size = 2)
{
    // The filler is nonzero, so a decoder that read from offset 0 instead of At would see
    // different bytes from the array.
    QByteArray out(At, '\xEE');
    for (std::uint32_t v : values)
        Put(out, v, size, intel);
    return out;
}

// A word array of Length elements, zero but for the given indices.
std::vector<std::uint32_t> Sparse(int length, const std::map<int, std::uint32_t>& set)
{
    // Indices in set must lie below length, as values is indexed without a check.
    std::vector<std::uint32_t> values(static_cast<size_t>(length), 0);
    for (const auto& [index, value] : set)
        values[static_cast<size_t>(index)] = value;
    return values;
}

// Scans only the first Count items and returns the first match. It gives nullopt rather than an
// empty string when none matches, so tests can tell a missing item from an empty value.
std::optional<QString> ValueOf(const TMakerResult& r, std::int32_t key)
{
    for (int i = 0; i < r.Count; ++i)
        if (r.Items[static_cast<size_t>(i)].Key == key)
            return r.Items[static_cast<size_t>(i)].Value;
    return std::nullopt;
}

// Same scan as ValueOf but yields the item's name, and an empty string when the key is absent.
QString NameOf(const TMakerResult& r, std::int32_t key)
{
    for (int i = 0; i < r.Count; ++i)
        if (r.Items[static_cast<size_t>(i)].Key == key)
            return r.Items[static_cast<size_t>(i)].Name;
    return QString();
}

// Keeps order and duplicates, so a comparison checks both which items came and in what sequence.
std::vector<std::int32_t> Keys(const TMakerResult& r)
{
    std::vector<std::int32_t> keys;
    for (int i = 0; i < r.Count; ++i)
        keys.push_back(r.Items[static_cast<size_t>(i)].Key);
    return keys;
}

const char* Order(bool intel) { return intel ? "Intel" : "Motorola"; }

class MakerArraysTest : public ::testing::Test {
protected:
    // Closes the previous file first, then writes the bytes under a new name (a0.bin, a1.bin, ...)
    // so no file is reused within a test; EXPECT is used because a function returning a reference
    // cannot use ASSERT.
    TExifFile& Open(const QByteArray& bytes)
    {
        m_file.Close();
        const QString path = m_files.Write(QStringLiteral("a%1.bin").arg(m_next++), bytes);
        EXPECT_FALSE(path.isEmpty());
        EXPECT_TRUE(m_file.Open(path));
        return m_file;
    }

    // Decodes the words as one array of the given key placed at At, with the element count taken
    // from the vector, into a fresh result.
    TMakerResult Canon(const std::vector<std::uint32_t>& words, std::int32_t key, bool intel)
    {
        TMakerResult r;
        DecodeCanonSettings(Open(Words(words, intel)), intel, 0, r, static_cast<int>(words.size()), key, At);
        return r;
    }

    // Stays open after Open returns so a test can run several decoders on one file; the next Open
    // replaces it.
    TExifFile m_file;
    TFiles m_files;
    // Suffix of the next temporary file name.
    int m_next = 0;
};

TEST_F(MakerArraysTest, CanonCameraSettings)
{
    // Values chosen to hit table entries, unknown codes, the 0 and 0xFFFF markers, signed levels
    // and the lens range at indices 23 to 25.
    const auto words = Sparse(43, {{1, 1},
                                   {2, 20},
                                   {3, 9},
                                   {7, 6},
                                   {10, 0xFFFF},
                                   {13, 0},
                                   {14, 0x7FFF},
                                   {15, 0xFFFF},
                                   {16, 17},
                                   {19, 0},
                                   {23, 550},
                                   {24, 180},
                                   {25, 10},
                                   {28, 255},
                                   {33, 1},
                                   {40, 0xFFFF},
                                   {42, 2}});
    for (bool intel : {true, false}) {
        SCOPED_TRACE(Order(intel));
        const TMakerResult r = Canon(words, CanonSettings, intel);
        // The whole array first, then the decoded elements in index order; 0 and 0xFFFF markers give nothing.
        EXPECT_EQ(Keys(r), (std::vector<std::int32_t>{CanonSettings, 0x910001, 0x910002, 0x910003, 0x910004, 0x910005,
                                                      0x910007, 0x91000B, 0x91000C, 0x91000D, 0x91000F, 0x910010,
                                                      0x910011, 0x910012, 0x910014, 0x910019, 0x91001C, 0x91002A}));
        // The whole-array item's name shows the low 16 bits of its key as four hex digits: 0x80001
        // gives 0001.
        EXPECT_EQ(NameOf(r, CanonSettings), "Unknown (0001)");
        const QString dump = ValueOf(r, CanonSettings).value_or("");
        // Each word is dumped as four lower-case hex digits and a space, so 43 words give 5 × 43 =
        // 215 characters, trailing space included.
        EXPECT_EQ(dump.size(), 5 * 43);
        EXPECT_TRUE(dump.startsWith("0000 0001 0014 0009 0000 "));
        EXPECT_TRUE(dump.contains("0000 ffff 0000 0000 0000 ")); // indices 9 to 13
        EXPECT_EQ(ValueOf(r, 0x910001), "オン");
        EXPECT_EQ(ValueOf(r, 0x910002), "2秒");
        EXPECT_EQ(ValueOf(r, 0x910003), "Unknown (9)");
        EXPECT_EQ(ValueOf(r, 0x910004), "禁止");
        EXPECT_EQ(ValueOf(r, 0x910005), "１コマ撮影");
        EXPECT_EQ(ValueOf(r, 0x910007), "マニュアルフォーカス");
        EXPECT_EQ(NameOf(r, 0x91000B), "イメージセレクトモード ");
        EXPECT_EQ(ValueOf(r, 0x91000D), "標準");
        // Index 15 is read as a signed word, so 0xFFFF gives -1, while the same word at index 10
        // is a marker and gives no item.
        EXPECT_EQ(ValueOf(r, 0x91000F), "-1");
        EXPECT_EQ(ValueOf(r, 0x910010), "ISO100");
        EXPECT_EQ(ValueOf(r, 0x910019), "18-55(mm)");
        EXPECT_EQ(ValueOf(r, 0x91001C), "オフ");
        EXPECT_EQ(ValueOf(r, 0x91002A), "+2");
        // Lens lengths 180 and 550 divided by the units 10.
        EXPECT_DOUBLE_EQ(r.MinFocal, 18);
        EXPECT_DOUBLE_EQ(r.MaxFocal, 55);
    }
}

TEST_F(MakerArraysTest, CanonSignedLevels)
{
    struct TCase {
        std::uint32_t word;
        std::optional<QString> text;
    };
    // 0x7FFF gives no item; words from 0x8000 up read as negative 16-bit numbers, so 0x8000 gives
    // -32768, and positive values carry a plus sign.
    const std::vector<TCase> cases = {
        {0, "標準"}, {0x7FFF, std::nullopt}, {0xFFFF, "-1"}, {0x8000, "-32768"}, {2, "+2"}, {1, "+1"},
    };
    for (const TCase& c : cases)
        for (int index : {13, 14, 15, 42}) {
            SCOPED_TRACE(testing::Message() << "word " << c.word << " at " << index);
            // The array ends at the index under test; even words are read in Intel order and odd
            // ones in Motorola, so both orders get used across the cases.
            const TMakerResult r = Canon(Sparse(index + 1, {{index, c.word}}), CanonSettings, c.word % 2 == 0);
            EXPECT_EQ(ValueOf(r, 0x910000 + index), c.text);
        }
}

TEST_F(MakerArraysTest, CanonLensRange)
{
    struct TCase {
        std::uint32_t max, min, units;
        const char* text;
        double minFocal, maxFocal;
    };
    // With units 0 the raw lengths stand unscaled and the text says so; units 3 shows the full
    // double text of 100/3 and 200/3.
    const std::vector<TCase> cases = {
        {550, 180, 10, "18-55(mm)", 18, 55},
        {350, 350, 10, "35(mm)", 35, 35},
        {550, 175, 10, "17.5-55(mm)", 17.5, 55},
        {550, 180, 0, "180-550 Unit:0(mm)", 180, 550},
        {200, 100, 3, "33.3333333333333-66.6666666666667(mm)", 100.0 / 3, 200.0 / 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        const TMakerResult r = Canon(Sparse(26, {{23, c.max}, {24, c.min}, {25, c.units}}), CanonSettings, true);
        EXPECT_EQ(ValueOf(r, 0x910019), c.text);
        EXPECT_DOUBLE_EQ(r.MinFocal, c.minFocal);
        EXPECT_DOUBLE_EQ(r.MaxFocal, c.maxFocal);
    }

    // An array that ends before the units keeps the raw lengths and has no range item.
    const TMakerResult r = Canon(Sparse(25, {{23, 550}, {24, 180}}), CanonSettings, false);
    // Index 25 is the 26th element, so 25 elements stop just before it.
    EXPECT_FALSE(ValueOf(r, 0x910019));
    EXPECT_DOUBLE_EQ(r.MinFocal, 180);
    EXPECT_DOUBLE_EQ(r.MaxFocal, 550);
}

TEST_F(MakerArraysTest, CanonShotAndProcessingArrays)
{
    for (bool intel : {true, false}) {
        SCOPED_TRACE(Order(intel));
        // In the shot array 0xFFFF at index 7 gives nothing, and index 15 of 0 still gives its EV
        // text.
        TMakerResult r = Canon(Sparse(16, {{7, 0xFFFF}, {9, 12}, {14, 0x3007}, {15, 0}}), CanonShotInfo, intel);
        EXPECT_EQ(Keys(r), (std::vector<std::int32_t>{CanonShotInfo, 0x900009, 0x90000E, 0x90000F}));
        EXPECT_EQ(NameOf(r, CanonShotInfo), "Unknown (0004)");
        EXPECT_EQ(ValueOf(r, 0x900009), "12");
        EXPECT_EQ(ValueOf(r, 0x90000E), "左 中央 右");
        EXPECT_EQ(ValueOf(r, 0x90000F), "0 EV ");

        // 0xFFF4 is -12 as a signed word, and index 14 of 0 gives no item.
        r = Canon(Sparse(16, {{7, 14}, {14, 0}, {15, 0xFFF4}}), CanonShotInfo, intel);
        EXPECT_EQ(ValueOf(r, 0x900007), "蛍光灯 H");
        EXPECT_FALSE(ValueOf(r, 0x90000E));
        EXPECT_EQ(ValueOf(r, 0x90000F), "-0.33 EV");

        // The colour temperature shows only behind a colour-temperature setting at index 8.
        r = Canon(Sparse(11, {{2, 3}, {3, 6}, {8, 9}, {9, 5200}, {10, 4}}), CanonProcessing, intel);
        EXPECT_EQ(NameOf(r, CanonProcessing), "Unknown (00A0)");
        // Index 8 holds 9 here, which lets index 9 through as a temperature in kelvin.
        EXPECT_EQ(Keys(r), (std::vector<std::int32_t>{CanonProcessing, 0x920002, 0x920003, 0x920009, 0x92000A}));
        EXPECT_EQ(ValueOf(r, 0x920002), "3");
        EXPECT_EQ(ValueOf(r, 0x920003), "Unknown (6)");
        EXPECT_EQ(ValueOf(r, 0x920009), "5200K");
        EXPECT_EQ(ValueOf(r, 0x92000A), "マトリックス4(AdobeRGB)");
        // 8 instead of 9 at index 8 hides index 9.
        r = Canon(Sparse(11, {{8, 8}, {9, 5200}}), CanonProcessing, intel);
        EXPECT_FALSE(ValueOf(r, 0x920009));
    }

    // Any other array gives only its whole-array item; an empty one an empty dump.
    TMakerResult r = Canon(Sparse(30, {{1, 1}}), 0x80093, true);
    // Only the whole-array item comes, even though index 1 is set.
    EXPECT_EQ(Keys(r), std::vector<std::int32_t>{0x80093});
    EXPECT_EQ(NameOf(r, 0x80093), "Unknown (0093)");
    // An empty word list means count 0.
    r = Canon({}, CanonSettings, true);
    EXPECT_EQ(Keys(r), std::vector<std::int32_t>{CanonSettings});
    EXPECT_EQ(ValueOf(r, CanonSettings), "");
}

TEST_F(MakerArraysTest, CanonCustomFunctions)
{
    // Elements as (function, setting) pairs; the count covers the leading length word as in the files.
    auto custom = [&](const std::vector<std::pair<int, int>>& elements, const QString& model, bool intel) {
        QByteArray bytes(At, '\xEE');
        // The length word counts bytes including itself: six elements give 2 + 2 × 6 = 14.
        Put(bytes, 2 + 2 * elements.size(), 2, intel);
        for (const auto& [function, setting] : elements) {
            // Each element is one word with the function in the high byte and the setting in the
            // low byte; Intel order writes the low byte first.
            bytes += static_cast<char>(intel ? setting : function);
            bytes += static_cast<char>(intel ? function : setting);
        }
        TMakerResult r;
        // The count passed includes the length word, hence size + 1.
        DecodeCanonCustomFunctions(Open(bytes), intel, 0, model, r, static_cast<int>(elements.size()) + 1, 0x8000F,
                                   At);
        return r;
    };
    for (bool intel : {true, false}) {
        SCOPED_TRACE(Order(intel));
        // Numbers running 1, 2, 3, 2 stop before the second 2; equal numbers go on.
        TMakerResult r = custom({{1, 1}, {2, 3}, {2, 7}, {3, 0}, {2, 1}, {4, 1}}, "CanonEOSD30", intel);
        // Keys are 0x90F001 plus the function number under the heading 0x90F000: both function-2
        // elements give 0x90F003, and 3 gives 0x90F004. ASSERT because Items[3] is indexed below.
        ASSERT_EQ(Keys(r), (std::vector<std::int32_t>{0x90F000, 0x90F002, 0x90F003, 0x90F003, 0x90F004}));
        EXPECT_EQ(NameOf(r, 0x90F000), "▽カスタムファンクション");
        EXPECT_EQ(ValueOf(r, 0x90F000), "EOS D30/60 Format");
        EXPECT_EQ(NameOf(r, 0x90F002), "Fn1.ノイズリダクション");
        EXPECT_EQ(ValueOf(r, 0x90F002), "オン");
        EXPECT_EQ(ValueOf(r, 0x90F003), "AE+リリース/AE+AF");
        // Items[3] is the second function-2 element, the one with setting 7.
        EXPECT_EQ(r.Items[3].Value, "Unknown (7)");
        EXPECT_EQ(NameOf(r, 0x90F004), "Fn3.ミラーアップ撮影 ");

        // Function numbers outside the EOS D60 table give nothing but still set the order.
        r = custom({{0, 1}, {15, 1}, {16, 0}, {9, 2}}, "CanonEOSD60", intel);
        // 0 and 16 fall outside the table and give no item, 15 gives 0x90F010, and 9 after 16 runs
        // backwards and ends the list.
        EXPECT_EQ(Keys(r), (std::vector<std::int32_t>{0x90F000, 0x90F010}));
        EXPECT_EQ(ValueOf(r, 0x90F010), "不可能");

        // Other models: "Fn." names and plain settings, numbers up to 255.
        r = custom({{0, 4}, {1, 0}, {200, 9}}, "CanonEOS10D", intel);
        EXPECT_EQ(ValueOf(r, 0x90F000), "");
        // Function 200 gives 0x90F001 + 200 = 0x90F0C9.
        EXPECT_EQ(Keys(r), (std::vector<std::int32_t>{0x90F000, 0x90F001, 0x90F002, 0x90F0C9}));
        EXPECT_EQ(NameOf(r, 0x90F001), "Fn.0");
        EXPECT_EQ(ValueOf(r, 0x90F001), "4");
        EXPECT_EQ(NameOf(r, 0x90F0C9), "Fn.200");

        // Without elements the heading stands alone.
        EXPECT_EQ(Keys(custom({}, "", intel)), std::vector<std::int32_t>{0x90F000});
    }
}

TEST_F(MakerArraysTest, SpecialMode)
{
    struct TCase {
        const char* what;
        std::vector<std::uint32_t> values;
        std::int32_t key;
        std::vector<std::pair<std::int32_t, QString>> items;
    };
    // Values are LONGs: the mode, then two values that only panorama mode 3 shows. 0xFFFFFFFF read
    // signed gives -1, and a fourth value is ignored.
    const std::vector<TCase> cases = {
        {"panorama", {3, 12, 2}, OlympusSpecial, {{0, "パノラマモード"}, {1, "12"}, {2, "右から左"}}},
        {"panorama, odd direction", {3, 1, 9}, OlympusSpecial, {{0, "パノラマモード"}, {1, "1"}, {2, "Unknown (9)"}}},
        {"normal", {0, 12, 2}, OlympusSpecial, {{0, "通常撮影"}}},
        {"continuous", {2, 5, 1}, OlympusSpecial, {{0, "連写モード"}}},
        {"unknown mode", {0xFFFFFFFF, 0, 0}, OlympusSpecial, {{0, "Unknown (-1)"}}},
        {"two values", {3, 4}, OlympusSpecial, {{0, "パノラマモード"}, {1, "4"}}},
        {"more than three", {3, 4, 4, 4}, OlympusSpecial, {{0, "パノラマモード"}, {1, "4"}, {2, "上から下"}}},
        {"Epson note", {3, 12, 2}, EpsonSpecial, {}},
        {"no values", {}, OlympusSpecial, {}},
    };
    for (const TCase& c : cases)
        for (bool intel : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << Order(intel));
            TMakerResult r;
            // Four-byte elements placed at At.
            DecodeSpecialMode(Open(Words(c.values, intel, 4)), intel, 0, r, static_cast<int>(c.values.size()), c.key,
                              At);
            std::vector<std::pair<std::int32_t, QString>> items;
            for (int i = 0; i < r.Count; ++i)
                items.emplace_back(r.Items[static_cast<size_t>(i)].Key, r.Items[static_cast<size_t>(i)].Value);
            EXPECT_EQ(items, c.items);
            // The name is checked only when the mode item exists.
            if (!c.items.empty()) {
                EXPECT_EQ(r.Items[0].Name, "撮影モード");
            }
        }
}

class MinoltaTest : public MakerArraysTest {
protected:
    // ByteCount bytes of big-endian elements; the Intel flag must not matter.
    TMakerResult Minolta(const std::map<int, std::uint32_t>& set, int byteCount, bool intel = true,
                         std::int32_t key = MinoltaSettings)
    {
        // Elements are written big-endian whatever intel is. (byteCount + 3) / 4 rounds up, so 228
        // bytes make 57 elements and 229 make 58.
        QByteArray bytes = Words(Sparse((byteCount + 3) / 4, set), false, 4);
        // Cuts the data to exactly byteCount bytes after At, so 229 leaves the 58th element one
        // byte long.
        bytes.truncate(At + byteCount);
        TMakerResult r;
        // Unlike the Canon decoders, this one takes the position before the result and a length in
        // bytes.
        DecodeMinoltaSettings(Open(bytes), intel, At, r, byteCount, key);
        return r;
    }
};

// The same elements under byte counts 228 and 229 give different texts at indices 31, 32 and 40,
// and the same texts at the other checked indices.
TEST_F(MinoltaTest, OldAndNewLayouts)
{
    const std::map<int, std::uint32_t> set = {{1, 2}, {6, 3}, {14, 1}, {15, 2}, {31, 1}, {32, 5},
                                              {40, 1}, {41, 7}, {52, 1}, {56, 1}};
    for (bool intel : {true, false}) {
        SCOPED_TRACE(Order(intel));
        const TMakerResult oldLayout = Minolta(set, 228, intel);
        const TMakerResult newLayout = Minolta(set, 229, intel);
        EXPECT_EQ(ValueOf(oldLayout, 0x93001F), "-2");
        EXPECT_EQ(ValueOf(newLayout, 0x93001F), "-4");
        EXPECT_EQ(ValueOf(oldLayout, 0x930020), "+2");
        EXPECT_EQ(ValueOf(newLayout, 0x930020), "±0");
        EXPECT_EQ(ValueOf(oldLayout, 0x930028), "24bit");
        EXPECT_EQ(ValueOf(newLayout, 0x930028), "B&W");
        for (const TMakerResult* r : {&oldLayout, &newLayout}) {
            EXPECT_EQ(ValueOf(*r, 0x930001), "S (シャッター速度優先モード)");
            EXPECT_EQ(ValueOf(*r, 0x930006), "単写ブラケット");
            EXPECT_EQ(ValueOf(*r, 0x93000E), "タイプB (0.7EV)");
            EXPECT_EQ(ValueOf(*r, 0x93000F), "7");
            EXPECT_EQ(ValueOf(*r, 0x930029), "+2");
            EXPECT_EQ(NameOf(*r, 0x930034), "手ぶれ補正");
            EXPECT_EQ(ValueOf(*r, 0x930034), "オン");
            EXPECT_EQ(r->Count, 22); // 57 elements, 22 of them listed
        }
    }
}

TEST_F(MinoltaTest, BracketingAndLevels)
{
    // The bracketing items need a bracketing drive mode before them.
    for (std::uint32_t drive : {0u, 1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(drive);
        // 64 bytes give 16 elements, enough for index 15.
        const TMakerResult r = Minolta({{6, drive}, {14, 0}, {15, 0}}, 64);
        // Only drive modes 3 and 4 count as bracketing.
        const bool bracketed = drive == 3 || drive == 4;
        EXPECT_EQ(ValueOf(r, 0x93000E).has_value(), bracketed);
        EXPECT_EQ(ValueOf(r, 0x93000F).has_value(), bracketed);
    }

    struct TCase {
        std::uint32_t c;
        const char* text;
    };
    // Levels are c − 5 with a sign, in unsigned arithmetic: 0xFFFFFFFF − 5 = 4294967290.
    const std::vector<TCase> offsetLevels = {
        {5, "±0"}, {6, "+1"}, {10, "+5"}, {4, "-1"}, {0, "-5"}, {0xFFFFFFFF, "+4294967290"}};
    for (const TCase& c : offsetLevels) {
        SCOPED_TRACE(c.c);
        // 168 bytes give 42 elements, enough for index 41; at 240 bytes index 31 follows the same
        // c − 5 rule.
        EXPECT_EQ(ValueOf(Minolta({{41, c.c}}, 168), 0x930029), c.text);
        EXPECT_EQ(ValueOf(Minolta({{41, c.c}, {31, c.c}}, 240), 0x93001F), c.text);
    }
    // At 128 bytes index 31 is looked up in a table instead, where 7 has no entry.
    EXPECT_EQ(ValueOf(Minolta({{31, 7}}, 128), 0x93001F), "Unknown (7)");
    EXPECT_EQ(ValueOf(Minolta({{5, 99}, {13, 6}}, 64), 0x930005), "動画");
    EXPECT_EQ(ValueOf(Minolta({{5, 99}, {13, 6}}, 64), 0x93000D), "±0");
    EXPECT_EQ(ValueOf(Minolta({{40, 9}}, 240), 0x930028), "Unknown (9)");

    // Only the two camera-settings entries are decoded.
    EXPECT_EQ(Minolta({{1, 1}}, 64, true, 0x120003).Count, 10);
    // The 0x120003 entry decodes 10 items from 16 elements; the 0x120002 entry gives none.
    EXPECT_EQ(Minolta({{1, 1}}, 64, true, 0x120002).Count, 0);
}

TEST_F(MinoltaTest, WhiteBalance)
{
    struct TCase {
        std::uint32_t c;
        const char* text;
    };
    // The top byte picks the setting, and the next byte is an adjustment stored offset by 128.
    // 0x83 gives +3, 0x7D gives -3, 0x01 gives -127, 0xFF gives +127, and 0x80 adds nothing. With
    // a zero adjustment byte the whole value is looked up, so 0x01000000 is unknown.
    const std::vector<TCase> cases = {
        {0, "オート"},
        {7, "蛍光灯"},
        {9, "Unknown (h00000009)"},
        {0x01000000, "Unknown (h01000000)"}, // no adjustment byte: c itself is looked up
        {0x00800000, "オート"},
        {0x01800000, "太陽"},
        {0x01830000, "太陽+3"},
        {0x057D0000, "蛍光灯-3"},
        {0x06010000, "日陰-127"},
        {0x07FF0000, "カスタム+127"},
        {0x04800000, "Unknown (h00000004)"},
        {0x04810000, "Unknown (h00000004)+1"},
        {0x09820000, "Unknown (h00000009)+2"},
        {0x08800000, "Unknown (h00000008)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text);
        // 16 bytes give four elements, so the value sits at index 3.
        const TMakerResult r = Minolta({{3, c.c}}, 16);
        EXPECT_EQ(NameOf(r, 0x930003), "ホワイトバランス");
        EXPECT_EQ(ValueOf(r, 0x930003), c.text);
    }
}

TEST_F(MakerArraysTest, SxBlocks)
{
    // A zero block of length bytes behind At, with single bytes set at offsets from the block's
    // start; 175 covers offset 174.
    auto block = [&](const std::map<int, std::uint8_t>& bytes, int length = 175) {
        QByteArray data(At + length, '\0');
        for (const auto& [at, value] : bytes)
            data[static_cast<qsizetype>(At + at)] = static_cast<char>(value);
        return data;
    };
    // Items from these blocks all carry key -1, so they are compared as name=value texts in order.
    auto items = [](const TMakerResult& r) {
        QStringList out;
        for (int i = 0; i < r.Count; ++i) {
            EXPECT_EQ(r.Items[static_cast<size_t>(i)].Key, -1);
            out << r.Items[static_cast<size_t>(i)].Name + u'=' + r.Items[static_cast<size_t>(i)].Value;
        }
        return out;
    };

    for (bool intel : {true, false}) {
        SCOPED_TRACE(Order(intel));
        TMakerResult r;
        // Bytes at 161, 157 and 174 each give one item in that order; the unknown codes in the
        // next call still give items.
        DecodeSX552Block(Open(block({{161, 70}, {157, 13}, {174, 33}})), intel, At, r, 1);
        EXPECT_EQ(items(r), QStringList({"コントラスト=±0 (70)", "シャープネス=±0 (13)", "ホワイトバランス補正=赤色+7 (33)"}));
        // Reset between calls, as the decoders append to what the result holds.
        r = TMakerResult();
        DecodeSX552Block(Open(block({{161, 51}, {157, 5}, {174, 15}})), intel, At, r, 1);
        EXPECT_EQ(items(r), QStringList({"コントラスト=(51)", "シャープネス=Unknown (5)", "ホワイトバランス補正=Unknown (15)"}));

        r = TMakerResult();
        // The SX553 block also reads offset 170, placed between the 161 and 157 items.
        DecodeSX553Block(Open(block({{161, 73}, {170, 115}, {157, 29}, {174, 10}})), intel, At, r, 7);
        EXPECT_EQ(items(r), QStringList({"コントラスト=±0 (73)", "彩度=±0 (115)", "シャープネス=+5 (29)",
                                         "ホワイトバランス補正=青色+7 (10)"}));
        r = TMakerResult();
        DecodeSX553Block(Open(block({{161, 70}, {170, 114}, {157, 0}, {174, 18}})), intel, At, r, 7);
        EXPECT_EQ(items(r), QStringList({"コントラスト=-1 (70)", "彩度=±0 (114)", "シャープネス=Unknown (0)",
                                         "ホワイトバランス補正=±0 (18)"}));
    }

    // A block cut short raises at the first byte it lacks; the items before stay.
    TMakerResult r;
    EXPECT_THROW(DecodeSX553Block(Open(block({{161, 58}, {170, 91}}, 171)), true, At, r, 7), EExifRead);
    // Offset 174 is past a 171-byte block, so three items were added before the throw; sharpness
    // reads the zero at 157.
    EXPECT_EQ(items(r), QStringList({"コントラスト=-5 (58)", "彩度=-5 (91)", "シャープネス=Unknown (0)"}));
}

// The note is hex pairs: size, then quality, then a flag. Missing or unparsable pairs give Unknown
// texts with the raw characters, and the quality's Unknown has no space before the bracket.
TEST(MakerArraysToshiba, Note)
{
    struct TCase {
        const char* what;
        QString text;
        QStringList values; // empty: no items
    };
    const std::vector<TCase> cases = {
        {"full fine, multi", "010201FFFF", {"FULL", "[★★★] FINE (1/2)", "オン"}},
        {"half basic", "000000", {"HALF", "[★] BASIC (1/8)", "オフ"}},
        {"normal", "000100", {"HALF", "[★★] NORMAL (1/4)", "オフ"}},
        {"unknown pairs", "0203FF", {"Unknown (02)", "Unknown(03)", "Unknown (FF)"}},
        {"lower case", "0a0001", {"Unknown (0a)", "[★] BASIC (1/8)", "オン"}},
        {"bad digits", "ZZ0G01", {"Unknown (ZZ)", "Unknown(0G)", "オン"}},
        {"odd length", "01020", {"FULL", "[★★★] FINE (1/2)", "Unknown (0)"}},
        {"short", "01", {"FULL", "Unknown()", "Unknown ()"}},
        {"empty", "", {"Unknown ()", "Unknown()", "Unknown ()"}},
        {"maker's name", "544F534849424100010203", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the result held before is replaced.
        TMakerResult r;
        // Five old items that must be gone afterwards, checked by both count and vector size.
        for (int i = 0; i < 5; ++i)
            AddItem(r.Items, r.Count, 99, "old", "old");
        // Takes the note's text, not a file.
        DecodeToshibaNote(c.text, r);
        ASSERT_EQ(r.Count, static_cast<int>(c.values.size()));
        ASSERT_EQ(r.Items.size(), static_cast<size_t>(c.values.size()));
        // Item i carries key i and the name at index i.
        const char16_t* names[] = {u"サイズ", u"クオリティ", u"１６マルチ撮影"};
        for (int i = 0; i < r.Count; ++i) {
            EXPECT_EQ(r.Items[static_cast<size_t>(i)].Key, i);
            EXPECT_EQ(r.Items[static_cast<size_t>(i)].Name, QString::fromUtf16(names[i]));
            EXPECT_EQ(r.Items[static_cast<size_t>(i)].Value, c.values[i]);
        }
    }
}

// A result that already holds 100 items takes exactly one more, whatever the decoder; a full one none.
TEST_F(MakerArraysTest, ItemCap)
{
    struct TCase {
        const char* what;
        QByteArray bytes;
        std::function<void(TExifFile&, TMakerResult&)> decode;
        std::int32_t firstKey;
    };
    // Index 1 is 1, so an element item would follow the whole-array item if room allowed.
    const QByteArray canon = Words(Sparse(43, {{1, 1}, {2, 0}, {13, 1}}), true);
    // Big-endian LONGs: mode 3 for special mode, which would give three items, and nonzero first
    // elements for Minolta.
    const QByteArray longs = Words(Sparse(64, {{0, 3}, {1, 1}, {2, 1}, {3, 1}}), false, 4);
    // 200 bytes of 0x46 (70) cover every offset the SX blocks read.
    const QByteArray block(At + 200, '\x46');
    const std::vector<TCase> cases = {
        {"Canon settings", canon,
         [](TExifFile& f, TMakerResult& r) { DecodeCanonSettings(f, true, 0, r, 43, CanonSettings, At); },
         CanonSettings},
        {"custom functions", canon,
         [](TExifFile& f, TMakerResult& r) { DecodeCanonCustomFunctions(f, true, 0, "EOSD30", r, 20, 0x8000F, At); },
         0x90F000},
        {"special mode", longs,
         [](TExifFile& f, TMakerResult& r) { DecodeSpecialMode(f, false, 0, r, 3, OlympusSpecial, At); }, 0},
        {"Minolta", longs,
         [](TExifFile& f, TMakerResult& r) { DecodeMinoltaSettings(f, false, At, r, 256, MinoltaSettings); },
         0x930001},
        {"SX552", block, [](TExifFile& f, TMakerResult& r) { DecodeSX552Block(f, true, At, r, 1); }, -1},
        {"SX553", block, [](TExifFile& f, TMakerResult& r) { DecodeSX553Block(f, true, At, r, 1); }, -1},
    };
    for (const TCase& c : cases)
        for (int before : {100, 101}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << before);
            TMakerResult r;
            for (int i = 0; i < before; ++i)
                AddItem(r.Items, r.Count, 7, "filler", "");
            c.decode(Open(c.bytes), r);
            EXPECT_EQ(r.Count, MaxItems);
            ASSERT_EQ(r.Items.size(), static_cast<size_t>(MaxItems));
            // The last item is the decoder's first when one fitted, else still a filler.
            EXPECT_EQ(r.Items.back().Key, before == 100 ? c.firstKey : 7);
        }

    // The lens range still sets the focal lengths when its item no longer fits.
    TMakerResult r;
    for (int i = 0; i < MaxItems; ++i)
        AddItem(r.Items, r.Count, 7, "filler", "");
    // The cap is full before decoding, yet the focal lengths still come out as 180/10 and 550/10.
    DecodeCanonSettings(Open(Words(Sparse(26, {{23, 550}, {24, 180}, {25, 10}}), true)), true, 0, r, 26,
                        CanonSettings, At);
    EXPECT_DOUBLE_EQ(r.MinFocal, 18);
    EXPECT_DOUBLE_EQ(r.MaxFocal, 55);
}

// Counts from the file reaching past its end: nothing is allocated for them, and no read leaves the file.
TEST_F(MakerArraysTest, CountsPastTheEnd)
{
    for (bool intel : {true, false}) {
        SCOPED_TRACE(Order(intel));
        // The file is 6 + 20 × 2 = 46 bytes.
        TExifFile& f = Open(Words(Sparse(20, {{1, 1}, {2, 0x0203}, {3, 0x0304}, {4, 5}, {6, 0x0201}}), intel));

        // The Canon arrays are read whole: a short one raises before it adds anything, and the items
        // already there stay.
        for (int count : {21, 0x10000, INT_MAX}) {
            // 21 is one word more than the file holds; 0x10000 and INT_MAX must fail the same way.
            TMakerResult r;
            AddItem(r.Items, r.Count, 7, "earlier", "");
            EXPECT_THROW(DecodeCanonSettings(f, intel, 0, r, count, CanonSettings, At), EExifRead);
            EXPECT_EQ(Keys(r), std::vector<std::int32_t>{7});
        }
        TMakerResult r;
        // A negative count gives an empty dump rather than a throw.
        DecodeCanonSettings(f, intel, 0, r, -5, CanonSettings, At);
        EXPECT_EQ(ValueOf(r, CanonSettings), "");

        // The element-wise decoders read what the file holds and stop there.
        r = TMakerResult();
        // At + 30 leaves 16 bytes, all zero words.
        DecodeCanonCustomFunctions(f, intel, 0, "", r, INT_MAX, 0x8000F, At + 30);
        EXPECT_EQ(Keys(r), (std::vector<std::int32_t>{0x90F000, 0x90F001, 0x90F001, 0x90F001, 0x90F001}));
        r = TMakerResult();
        // At + 36 leaves 10 bytes.
        DecodeSpecialMode(f, intel, 0, r, INT_MAX, OlympusSpecial, At + 36);
        EXPECT_EQ(r.Count, 1); // one LONG left
        r = TMakerResult();
        // Position At + 4 = 10 in the 46-byte file.
        DecodeMinoltaSettings(f, intel, At + 4, r, INT_MAX, MinoltaSettings);
        EXPECT_EQ(Keys(r), (std::vector<std::int32_t>{0x930001, 0x930002, 0x930003, 0x930004, 0x930005, 0x930006,
                                                      0x930007})); // 36 bytes: 9 elements
        r = TMakerResult();
        // INT_MIN gives nothing and does not throw.
        DecodeMinoltaSettings(f, intel, At, r, INT_MIN, MinoltaSettings);
        EXPECT_EQ(r.Count, 0);

        // A position behind the end raises like any seek there.
        const std::int64_t behind = f.Size() + 1;
        EXPECT_THROW(DecodeCanonSettings(f, intel, 0, r, 1, CanonSettings, behind), EExifRead);
        // Size − 1 leaves one byte, less than the length word.
        EXPECT_THROW(DecodeCanonCustomFunctions(f, intel, 0, "", r, 1, 0x8000F, f.Size() - 1), EExifRead);
        EXPECT_THROW(DecodeSpecialMode(f, intel, 0, r, 3, OlympusSpecial, behind), EExifRead);
        EXPECT_THROW(DecodeMinoltaSettings(f, intel, behind, r, 64, MinoltaSettings), EExifRead);
        // Size − 160 lies before the file's start and raises too.
        EXPECT_THROW(DecodeSX552Block(f, intel, f.Size() - 160, r, 1), EExifRead);
        // None of the throwing calls added items to r.
        EXPECT_EQ(r.Count, 0);
    }
}

} // namespace
