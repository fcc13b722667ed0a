/*
 * Tests IfdTagName and IfdValueText, which name an IFD entry and turn its value into display text.
 * formText writes one entry, plus its value where that does not fit the value field, into a
 * temporary file. It then positions the file at the value and calls IfdValueText, recording an
 * EExifRead as raised. The value tables run in both byte orders, with encode and put producing the
 * bytes in the chosen order. A last test bounds the CPU time spent on huge counts and checks how
 * long lists are cut.
 */
#include "metadata/IfdTagText.h"
#include "tests/CpuTime.h"

#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// A count or denominator with all 32 bits set, used for unsigned extremes and for counts far
// beyond the file.
constexpr std::uint32_t AllBits = 0xFFFFFFFFu;

// Appends the low size bytes of value, least significant first when intel and most significant
// first otherwise: put(out, 0x1234, 2, false) appends 12 34.
void put(QByteArray& out, std::uint64_t value, int size, bool intel)
{
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (intel ? i : size - 1 - i);
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

// Values of a TIFF type in the file's byte order: bytes for the one-byte types, 16 bits for SHORT
// and SSHORT, 32 bits for LONG and each half of a rational, 64 bits (the double's bit pattern) for
// DOUBLE.
QByteArray encode(std::uint16_t type, const std::vector<std::int64_t>& values, bool intel)
{
    // Types not listed, such as BYTE, ASCII, UNDEFINED and unknown type codes, take one byte per
    // value.
    int size = 1;
    if (type == tShort || type == tSShort)
        size = 2;
    else if (type == tLong || type == tSLong || type == tRational || type == tSRational)
        size = 4;
    else if (type == tDouble)
        size = 8;
    QByteArray out;
    // Negative values are cast to unsigned and cut to size bytes, so -1 as a SHORT becomes FF FF.
    for (std::int64_t v : values)
        put(out, static_cast<std::uint64_t>(v), size, intel);
    return out;
}

using namespace std::string_view_literals;

// Bytes become unsigned values, so a character such as 0x93 stays 147 instead of going negative
// before encoding.
std::vector<std::int64_t> chars(std::string_view text)
{
    std::vector<std::int64_t> out;
    for (char c : text)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

// Builds the array from an explicit length, so embedded NULs are kept.
QByteArray raw(std::string_view text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// The text IfdValueText returned, or raised set when it threw EExifRead.
struct TFormed {
    QString text;
    bool raised = false;
};

// Lays out one entry as in a TIFF file - four bytes before the header (Base = 4), the 12-byte entry
// at relative offset 0, a value that does not fit in the value field behind it at relative offset 12
// - and forms the value text the way the IFD reader does, with the file standing at the value.
TFormed formText(bool intel, std::uint16_t tag, std::uint16_t type, const QByteArray& value,
                 std::optional<std::uint32_t> count = {}, TTempData* temp = nullptr)
{
    TIfdEntry e;
    e.Tag = tag;
    e.Type = type;
    // Without an explicit count, the count is the value's size over the type's size, e.g. 8 bytes
    // of RATIONAL give 1; an explicit count lets a case claim more values than are written.
    e.Count = count ? *count : static_cast<std::uint32_t>(value.size() / TiffTypeSize(type));
    e.Intel = intel;
    e.Base = 4;
    // Computed in 64 bits, so a count of AllBits times 8 does not wrap to a small size.
    const bool inField = static_cast<std::int64_t>(e.Count) * TiffTypeSize(type) <= 4;
    // A value of up to 4 bytes goes in the field itself, zero-padded; a longer one is replaced by
    // the offset 12, where it follows the entry.
    QByteArray field = inField ? value.left(4) : QByteArray();
    if (!inField)
        put(field, 12, 4, intel);
    while (field.size() < 4)
        field += '\0';
    std::memcpy(e.Raw, field.constData(), 4);
    // Field is the value field decoded in the file's order, as the reader would hold it.
    e.Field = intel ? std::uint32_t(e.Raw[0]) | std::uint32_t(e.Raw[1]) << 8 | std::uint32_t(e.Raw[2]) << 16 |
                          std::uint32_t(e.Raw[3]) << 24
                    : std::uint32_t(e.Raw[0]) << 24 | std::uint32_t(e.Raw[1]) << 16 | std::uint32_t(e.Raw[2]) << 8 |
                          std::uint32_t(e.Raw[3]);
    // The value lies 8 bytes into the entry, after tag, type and count, or right behind the
    // 12-byte entry.
    e.Off = inField ? 8 : 12;

    // Four filler bytes before the entry, matching Base = 4, so relative and absolute offsets
    // differ.
    QByteArray bytes(4, 'x');
    put(bytes, tag, 2, intel);
    put(bytes, type, 2, intel);
    put(bytes, e.Count, 4, intel);
    bytes += field;
    if (!inField)
        bytes += value;

    // The temporary file is removed when it goes out of scope at the return, after IfdValueText
    // has finished with it.
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    file.write(bytes);
    file.flush();
    TExifFile f;
    EXPECT_TRUE(f.Open(file.fileName()));
    // IfdValueText expects the file to stand at the value.
    f.Seek(e.Base + e.Off);
    TTempData scratch;
    TFormed formed;
    try {
        // A caller's TTempData lets a test inspect what the value sets, such as the focal range.
        formed.text = IfdValueText(f, e, temp ? *temp : scratch);
    } catch (const EExifRead&) {
        formed.raised = true;
    }
    return formed;
}

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

const char* order(bool intel) { return intel ? "II" : "MM"; }
} // namespace

// The name depends on the tag and, for 50741, also on the type. A tag without a name gives
// "Unknown (hex tag)type,count", e.g. 36864 as UNDEFINED with 4 values gives "Unknown (9000)7,4".
TEST(IfdTagName, NamesByTagAndType)
{
    const struct {
        std::uint16_t tag, type;
        std::uint32_t count;
        const char* name;
    } cases[] = {
        {254, tLong, 1, "NewSubFileType"},
        {256, tShort, 1, "画像の幅"},
        {37399, tShort, 1, "SensingMethod"},
        {41730, tUndefined, 4, "CFAPattern"},
        {50779, tShort, 1, "CalibrationIlluminant2"},
        {50741, tShort, 1, "MakerNoteSafety"},
        {50741, tByte, 1, "BestQualityScale"},
        {50741, tRational, 1, "BestQualityScale"},
        {36864, tUndefined, 4, "Unknown (9000)7,4"},
        {41728, tUndefined, 1, "Unknown (A300)7,1"},
        {5, tShort, 4294967295u, "Unknown (0005)3,4294967295"},
        {65535, 0, 0, "Unknown (FFFF)0,0"},
    };
    for (const auto& c : cases) {
        TIfdEntry e;
        e.Tag = c.tag;
        e.Type = c.type;
        e.Count = c.count;
        EXPECT_EQ(IfdTagName(e).toStdString(), std::string(c.name)) << c.tag;
    }
}

// Each case encodes its values in the named type, forms the entry's text and compares it. 10/2500
// gives the same "1/250秒" as 1/250, and 3/1000 gives "1/333.3秒". The shutter value is an APEX
// exponent, so -59/1 gives 2^59 = 576460752303423488 seconds, while -60 and below give empty text.
// Strip lists show seven values and then "...". Zero or all-bits denominators give empty text,
// "不明" or "--" according to the tag.
TEST(IfdTagValueText, ValuesByTypeAndTag)
{
    std::vector<std::int64_t> strips;
    for (int i = 0; i < 40; ++i)
        strips.push_back(1000 + i);
    const struct {
        const char* what;
        std::uint16_t tag, type;
        std::vector<std::int64_t> values;
        const char* text;
    } cases[] = {
        {"exposure 1/250", 33434, tRational, {1, 250}, "1/250秒"},
        {"exposure 10/2500", 33434, tRational, {10, 2500}, "1/250秒"},
        {"exposure 3/1000", 33434, tRational, {3, 1000}, "1/333.3秒"},
        {"exposure 2/1", 33434, tRational, {2, 1}, "2.00秒"},
        {"exposure 0/1", 33434, tRational, {0, 1}, ""},
        {"exposure 1/0", 33434, tRational, {1, 0}, "不明"},
        {"exposure all-bits denominator", 33434, tRational, {1, AllBits}, "不明"},
        {"f-number 28/10", 33437, tRational, {28, 10}, "F2.8"},
        {"f-number 28/0", 33437, tRational, {28, 0}, ""},
        {"aperture 3/1", 37378, tRational, {3, 1}, "F2.8"},
        {"max aperture 3/1", 37381, tRational, {3, 1}, "F2.8"},
        {"aperture 3/0", 37378, tRational, {3, 0}, ""},
        {"aperture overflowing", 37378, tRational, {0x7FFFFFFF, 1}, ""},
        {"shutter 8/1", 37377, tSRational, {8, 1}, "1/256秒"},
        {"shutter -1/1", 37377, tSRational, {-1, 1}, "2.00秒"},
        {"shutter 1/0", 37377, tSRational, {1, 0}, ""},
        {"shutter overflowing", 37377, tSRational, {0x7FFFFFFF, 1}, ""},
        {"shutter -59/1, the longest in digits", 37377, tSRational, {-59, 1}, "576460752303423488.00秒"},
        {"shutter -60/1, too long for digits", 37377, tSRational, {-60, 1}, ""},
        {"shutter -100/1", 37377, tSRational, {-100, 1}, ""},
        {"shutter most negative", 37377, tSRational, {-0x7FFFFFFF - 1, 1}, ""},
        {"brightness 1/3", 37379, tRational, {1, 3}, "EV0.3"},
        {"brightness all-bits denominator", 37379, tRational, {1, AllBits}, "不明"},
        {"signed brightness 1/0", 37379, tSRational, {1, 0}, "--"},
        {"signed brightness -7/2", 37379, tSRational, {-7, 2}, "EV-3.5"},
        {"exposure bias -2/3", 37380, tSRational, {-2, 3}, "EV-0.7"},
        {"exposure bias 1/0", 37380, tSRational, {1, 0}, ""},
        {"distance infinity", 37382, tRational, {AllBits, 1}, "無限遠"},
        {"distance infinity over all bits", 37382, tRational, {AllBits, AllBits}, "無限遠"},
        {"distance unknown", 37382, tRational, {0, 1}, "不明"},
        {"distance 5/0", 37382, tRational, {5, 0}, "不明"},
        {"distance 25/10", 37382, tRational, {25, 10}, "2.50(m)"},
        {"distance over an all-bits denominator", 37382, tRational, {1, AllBits}, "無限遠"},
        {"distance 0 over an all-bits denominator", 37382, tRational, {0, AllBits}, "無限遠"},
        {"distance all-bits over 0", 37382, tRational, {AllBits, 0}, "不明"},
        {"distance above 2^31 metres", 37382, tRational, {0x80000000, 2}, "1073741824.00(m)"},
        {"distance over a denominator above 2^31", 37382, tRational, {0x80000000, 0x80000000}, "1.00(m)"},
        {"focal length 63/10", 37386, tRational, {63, 10}, "6.30(mm)"},
        {"focal length 63/0", 37386, tRational, {63, 0}, "不明"},
        {"35mm focal length rational", 41989, tRational, {50, 1}, "50.00(mm)"},
        {"35mm focal length short", 41989, tShort, {28}, "28(mm)"},
        {"compression ratio", 37122, tRational, {5, 1}, "5/1 (bit/pixel)"},
        {"plain rationals", 282, tRational, {72, 1, AllBits, 1}, "72/1,-1/1"},
        {"plain signed rationals", 50730, tSRational, {-1, 2}, "-1/2"},
        {"orientation 6", 274, tShort, {6}, "右上"},
        {"orientation 8", 274, tShort, {8}, "左下(縦位置)"},
        {"orientation 42", 274, tShort, {42}, "Unknown (42)"},
        {"flash 0x10", 37385, tShort, {0x10}, "発光禁止"},
        {"colour space 65535", 40961, tShort, {65535}, "sRGB以外"},
        {"subsampling 2,1", 530, tShort, {2, 1}, "YCbCr 4:2:2"},
        {"subsampling 2,2", 530, tShort, {2, 2}, "YCbCr 4:2:0"},
        {"subsampling 4,1", 530, tShort, {4, 1}, "4,1"},
        {"plain shorts from the file", 258, tShort, {8, 8, 8}, "8,8,8"},
        {"signed shorts", 700, tSShort, {-5, 7}, "-5,7"},
        {"long above 2^31", 254, tLong, {AllBits}, "4294967295"},
        {"longs", 50717, tLong, {4095, 16383}, "4095,16383"},
        {"strip offsets, 40 values", 273, tLong, strips, "1000,1001,1002,1003,1004,1005,1006..."},
        {"strip byte counts, 7 values", 279, tLong, {1, 2, 3, 4, 5, 6, 7}, "1,2,3,4,5,6,7"},
        {"Kodak sub-IFD", 50030, tLong, {1234}, "Offset:1234"},
        {"Foveon data", 37717, tLong, {99, 98}, "Offset:12"},
        {"plain bytes", 50741, tByte, {0x0A, 0xFF}, "0AFF"},
        {"XML metadata", 700, tByte, chars("<x:a/>"), "Offset:12 (6byte)"},
        {"TIFF/EP version", 37398, tByte, {1, 0, 0, 0}, "1.0.0.0"},
        {"DNG version", 50706, tByte, {1, 1, 0, 0}, "1.1.0.0"},
        {"CFA plane colours", 50710, tByte, {0, 1, 2, 1, 5}, "RGBG5"},
        {"ASCII with trailing blanks", 271, tAscii, chars("Canon \t \0\0"sv), "Canon"},
        {"ASCII in the value field", 272, tAscii, chars("A\0B\0"sv), "AB"},
        {"ASCII in Shift_JIS", 270, tAscii, {0x93, 0xFA, 0x96, 0x7B, 0}, "日本"},
        {"components", 37121, tUndefined, {1, 2, 3, 0}, "YCbCr"},
        {"components RGB", 37121, tUndefined, {4, 5, 6, 9}, "RGB"},
        {"file source 3", 41728, tUndefined, {3}, "DSC"},
        {"file source 1", 41728, tUndefined, {1}, "Unknown (1)"},
        {"scene type 1", 41729, tUndefined, {1}, "直接撮影された画像"},
        {"scene type 2", 41729, tUndefined, {2}, "Unknown (2)"},
        {"Exif version", 36864, tUndefined, chars("0220"), "0220"},
        {"FlashPix version from the file", 40960, tUndefined, chars("0100zz"), "0100"},
        {"version with NULs", 50021, tUndefined, {'1', 0, '0', 0}, "10"},
        {"ICC profile", 34675, tUndefined, chars("abcdefghij"), "10 Bytes"},
        {"PrintIM", 50341, tUndefined, chars("PrintIM"), "7Bytes"},
        {"other undefined", 41730, tUndefined, {0, 2, 0, 2, 1, 2}, "6 Bytes"},
        {"maker note", 37500, tUndefined, chars("Nikon\0\2\0"sv), ""},
        {"doubles", 50000, tDouble, {std::bit_cast<std::int64_t>(0.5), std::bit_cast<std::int64_t>(1e-5)}, "0.5,1E-5"},
        {"SLONG", 37500, tSLong, {1}, ""},
        {"type 13", 256, 13, {1}, ""},
    };
    for (bool intel : {true, false})
        for (const auto& c : cases) {
            // The expected text is the same in both orders, so any byte-order slip in the reader
            // shows up as a mismatch.
            const TFormed formed = formText(intel, c.tag, c.type, encode(c.type, c.values, intel));
            EXPECT_FALSE(formed.raised) << c.what << ' ' << order(intel);
            EXPECT_EQ(formed.text.toStdString(), std::string(c.text)) << c.what << ' ' << order(intel);
        }
}

// User comments (37510) start with an 8-byte character code. For 37510, JIS is decoded and UNICODE
// read as little-endian; 50003 keeps JIS escapes as they stand and reads UNICODE in the file's
// order. The undefined code drops NULs, and a value of the code alone, or shorter, gives empty
// text.
TEST(IfdTagValueText, CommentsByCharacterCode)
{
    // Encodes UTF-16 units through put, so littleEndian chooses the byte order of each unit.
    const auto utf16 = [](const char16_t* text, bool littleEndian) {
        QByteArray out;
        for (const char16_t* p = text; *p; ++p)
            put(out, *p, 2, littleEndian);
        return out;
    };
    const QByteArray jis("\x1B$B\x30\x21\x1B(B"); // one kanji between escapes
    const struct {
        const char* what;
        std::uint16_t tag;
        std::function<QByteArray(bool intel)> value;
        const char* text;
    } cases[] = {
        {"ASCII, padded", 37510, [](bool) { return raw("ASCII\0\0\0Hello\0\0  "sv); }, "Hello"},
        {"ASCII code, Shift_JIS bytes", 37510, [](bool) { return raw("ASCII\0\0\0\x93\xFA\x96\x7B"sv); },
         "日本"},
        {"JIS", 37510, [&](bool) { return raw("JIS\0\0\0\0\0"sv) + jis; }, "亜"},
        {"owner's JIS stays as it is", 50003, [&](bool) { return raw("JIS\0\0\0\0\0"sv) + jis; },
         "\x1B$B0!\x1B(B"},
        {"UNICODE is little-endian in any file", 37510,
         [&](bool) { return raw("UNICODE\0"sv) + utf16(u"日本", true) + QByteArray(4, '\0'); }, "日本"},
        {"owner's UNICODE in the file's order", 50003,
         [&](bool intel) { return raw("UNICODE\0"sv) + utf16(u"日本", intel); }, "日本"},
        {"undefined code drops NULs", 37510, [](bool) { return QByteArray(8, '\0') + raw("a\0b\0"sv); },
         "ab"},
        {"code only", 37510, [](bool) { return raw("ASCII\0\0\0"sv); }, ""},
        {"shorter than the code", 37510, [](bool) { return raw("ASCII\0\0"sv); }, ""},
    };
    for (bool intel : {true, false})
        for (const auto& c : cases) {
            const TFormed formed = formText(intel, c.tag, tUndefined, c.value(intel));
            EXPECT_FALSE(formed.raised) << c.what << ' ' << order(intel);
            EXPECT_EQ(formed.text.toStdString(), std::string(c.text)) << c.what << ' ' << order(intel);
        }
}

// LensInfo (50736) holds four rationals: shortest and longest focal length, then their apertures.
// Its text and the focal range stored in the TTempData are checked together. Only the low 16 bits
// of these values count, so 0x50037 reads as 55 and 0x10001 as 1. A first denominator of 0 gives
// empty text and sets neither focal length.
TEST(IfdTagValueText, LensInfoSetsTheFocalRange)
{
    const struct {
        const char* what;
        std::vector<std::int64_t> values;
        const char* text;
        double minFocal, maxFocal;
    } cases[] = {
        {"18-55 f/3.5-5.6", {18, 1, 55, 1, 35, 10, 56, 10}, "18.0-55.0(mm)  F3.5-F5.6", 18, 55},
        {"fixed lens, apertures unknown", {50, 1, 50, 1, 0, 0, 0, 0}, "50.0-50.0(mm)", 50, 50},
        {"high halves are ignored", {18, 1, 0x50037, 0x10001, 35, 10, 56, 10}, "18.0-55.0(mm)  F3.5-F5.6", 18, 55},
        {"second numerator 0 reads as 10", {18, 1, 0, 1, 0, 0, 28, 10}, "18.0-10.0(mm)F2.8", 18, 10},
        {"no longest focal length", {18, 1, 55, 0, 35, 10, 0, 0}, "18.0-  F3.5-", 18, -1},
        {"first denominator 0", {18, 0, 55, 1, 35, 10, 56, 10}, "", -1, -1},
    };
    for (bool intel : {true, false})
        for (const auto& c : cases) {
            TTempData temp;
            // A fresh TTempData per case, preset to -1, so a focal length left unset is visible.
            temp.MinFocal = temp.MaxFocal = -1;
            const TFormed formed = formText(intel, 50736, tRational, encode(tRational, c.values, intel), {}, &temp);
            EXPECT_EQ(formed.text.toStdString(), std::string(c.text)) << c.what << ' ' << order(intel);
            EXPECT_EQ(temp.MinFocal, c.minFocal) << c.what << ' ' << order(intel);
            EXPECT_EQ(temp.MaxFocal, c.maxFocal) << c.what << ' ' << order(intel);
        }
}

TEST(IfdTagValueText, HostileCountsFailFastAndLongListsAreCut)
{
    // Started before the hostile cases; the check after them bounds their cost.
    const cpu_time::TCpuTimer cpu;
    const struct {
        const char* what;
        std::uint16_t tag, type;
    } hostile[] = {
        {"bytes", 50741, tByte},           {"ASCII", 271, tAscii},         {"shorts", 258, tShort},
        {"signed shorts", 700, tSShort},   {"longs", 50717, tLong},        {"rationals", 282, tRational},
        {"signed rationals", 50730, tSRational}, {"doubles", 50000, tDouble}, {"version", 37398, tByte},
    };
    for (bool intel : {true, false})
        for (const auto& c : hostile) {
            // 64 bytes of data under a count of AllBits: every type must throw EExifRead rather
            // than show values that are not there.
            const TFormed formed = formText(intel, c.tag, c.type, QByteArray(64, '\1'), AllBits);
            EXPECT_TRUE(formed.raised) << c.what << ' ' << order(intel);
        }
    // A user comment whose count runs past the end, in each of its codes.
    for (const char* code : {"ASCII", "JIS", "UNICODE", ""}) {
        // The code text is padded to 8 bytes and followed by 56 bytes under a count of 2^31; the
        // empty code gives 8 NULs.
        QByteArray value(code);
        while (value.size() < 8)
            value += '\0';
        value += QByteArray(56, 'a');
        EXPECT_TRUE(formText(true, 37510, tUndefined, value, 0x80000000u).raised) << code;
    }
    // All hostile forms together must take less than 2 seconds of CPU time, so no work may grow
    // with the claimed count.
    EXPECT_LT(cpu.Seconds(), 2.0);

    // Strip lists read only the seven values they show.
    const TFormed strips = formText(false, 273, tLong, encode(tLong, {1, 2, 3, 4, 5, 6, 7}, false), AllBits);
    EXPECT_EQ(strips.text.toStdString(), "1,2,3,4,5,6,7...");

    // A list the file does hold, but too long to show whole: its text stops with the value that
    // takes it past what a value may hold.
    const TFormed bytes = formText(true, 50741, tByte, QByteArray(70000, '\xAB'));
    ASSERT_FALSE(bytes.raised);
    EXPECT_EQ(bytes.text.size(), MaxValueChars + 2 + 3);
    EXPECT_TRUE(bytes.text.startsWith(u("ABAB")));
    EXPECT_TRUE(bytes.text.endsWith(u("AB...")));
}
