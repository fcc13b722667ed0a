/*
 * Checks TExifFile and the free read helpers used with it: the text and UTF-16 readers, integer,
 * rational and double reads in both byte orders, the magic scanners, the errors for reads outside
 * the file, and buffered copies against views. Every test opens its bytes through the fixture,
 * which writes them to a new file and reopens m_file on it, so one test can try several inputs in
 * turn. Each check compares the value read and also Position() afterwards, because the readers are
 * expected to leave the position just behind what they used. Reads that cannot be served are
 * expected to raise EExifRead.
 */
#include "metadata/ExifFile.h"

#include "ExifBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

using namespace exif_test;
using namespace std::string_view_literals;

namespace {

// Holds one TExifFile for all cases of a test; each OpenWith reopens it on a different file, so
// each case starts at position 0 of its own bytes.
class ExifFileTest : public ::testing::Test {
protected:
    // Opens a file holding Bytes; the test fails when that is not possible.
    void OpenWith(const QByteArray& bytes)
    {
        // The running counter gives each call its own name (f0.bin, f1.bin, …), so a case never
        // writes over a file that an earlier case opened.
        const QString path = m_files.Write(QStringLiteral("f%1.bin").arg(m_next++), bytes);
        // ASSERT_* inside a void helper only leaves this helper when it fails; the calling test
        // keeps running.
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(m_file.Open(path));
    }

    TExifFile m_file;
    TFiles m_files;
    int m_next = 0;
};

TEST_F(ExifFileTest, TextReaders)
{
    // One reader per case, with the text it must return and the position it must stop at, so the
    // cost of a stop at the NUL versus at the count shows up in Position().
    struct TCase {
        const char* what;
        QByteArray bytes;
        std::function<QByteArray(TExifFile&)> read;
        QByteArray expected;
        std::int64_t position;
    };
    const std::vector<TCase> cases = {
        {"C string stops behind its NUL", Bytes("abc\0defg"sv), [](TExifFile& f) { return ReadCString(f, 8); },
         "abc", 4},
        {"C string without NUL stops at the count", Bytes("abcdefg"sv), [](TExifFile& f) { return ReadCString(f, 3); },
         "abc", 3},
        {"C string of count 0", Bytes("abc"sv), [](TExifFile& f) { return ReadCString(f, 0); }, "", 0},
        {"NUL bytes dropped", Bytes("ab\0c\0\0"sv), [](TExifFile& f) { return ReadTextSkipNul(f, 6); }, "abc", 6},
        {"NULs and blanks dropped", Bytes("NIKON CORP \0\0X"sv), [](TExifFile& f) { return ReadTextSkipBlanks(f, 13); },
         "NIKONCORP", 13},
        {"NULs become blanks", Bytes("ab\0\0c"sv), [](TExifFile& f) { return ReadPaddedText(f, 5); }, "ab  c", 5},
        {"raw keeps NULs", Bytes("a\0b\0"sv), [](TExifFile& f) { return ReadRawText(f, 4); }, Bytes("a\0b\0"sv), 4},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWith(c.bytes);
        EXPECT_EQ(c.read(m_file), c.expected);
        // The first case ends at 4, not 3: the C-string reader also uses up the NUL it stops on,
        // while the same reader without a NUL stops at its count.
        EXPECT_EQ(m_file.Position(), c.position);
    }
}

TEST_F(ExifFileTest, Utf16Readers)
{
    // An odd byte count reads whole code units only.
    OpenWith(Bytes("a\0b\0c\0d\0"sv));
    // 7 bytes hold three whole 2-byte units plus one odd byte, so the reader stops at 6 and leaves
    // that odd byte unread.
    EXPECT_EQ(ReadUnicodeText(m_file, 7), "abc");
    EXPECT_EQ(m_file.Position(), 6);

    OpenWith(Bytes("\x30\x42\0a"sv));
    EXPECT_EQ(ReadUnicodeTextBE(m_file, 4), QStringLiteral("あa"));
    EXPECT_EQ(m_file.Position(), 4);

    // U+0005 is passed over; U+0000 ends the text and nothing behind it is read.
    OpenWith(Bytes("a\0\x05\0b\0\0\0c\0"sv));
    // Bytes 6-7 hold the terminating unit, so the read ends at 8 and the trailing "c\0" stays
    // unread even though the count is 10.
    QString text = ReadUnicodeTextLEStop(m_file, 10);
    // Any NUL characters the reader keeps are removed before the compare, so only the skipped
    // U+0005 and the stop are tested.
    EXPECT_EQ(text.remove(QChar(0)), "ab");
    EXPECT_EQ(m_file.Position(), 8);

    // A text that ends at its NUL may be given more room than the file has left.
    OpenWith(Bytes("a\0\0\0"sv));
    // A count of 100 on a 4-byte file does not raise, because the NUL at bytes 2-3 ends the read
    // before the end of the file is reached.
    text = ReadUnicodeTextLEStop(m_file, 100);
    EXPECT_EQ(text.remove(QChar(0)), "a");
    EXPECT_EQ(m_file.Position(), 4);
    // Without its NUL it runs into the end.
    OpenWith(Bytes("a\0b\0"sv));
    EXPECT_THROW(ReadUnicodeTextLEStop(m_file, 100), EExifRead);
}

TEST_F(ExifFileTest, NumberReads)
{
    OpenWith(Bytes("\x34\x12\x56\x78\x9A\xBC"sv));
    struct TCase {
        bool intel;
        int count;
        std::uint32_t expected;
    };
    // Bytes 34 12 56 78: Intel puts the first byte lowest (0x561234 for three bytes), Motorola
    // puts it highest (0x341256).
    const std::vector<TCase> cases = {
        {true, 1, 0x34},       {false, 1, 0x34},       {true, 2, 0x1234},          {false, 2, 0x3412},
        {true, 3, 0x561234},   {false, 3, 0x341256},   {true, 4, 0x78561234},      {false, 4, 0x34125678},
    };
    for (const TCase& c : cases) {
        // Each case reads from offset 0 again, so it expects a position equal to its byte count.
        m_file.Seek(0);
        EXPECT_EQ(ReadUInt(m_file, c.intel, c.count), c.expected) << c.intel << " " << c.count;
        EXPECT_EQ(m_file.Position(), c.count);
    }
    m_file.Seek(0);
    EXPECT_EQ(ReadBigEndian(m_file, 3), 0x341256u);
    m_file.Seek(2);
    // From offset 2 the bytes are 56 78; little-endian gives 0x7856.
    EXPECT_EQ(ReadWord(m_file, true), 0x7856);

    OpenWith(Bytes("\xFE\xFF\xFF\xFF"sv));
    // FE FF FF FF little-endian is 0xFFFFFFFE, which ReadLong gives back as the signed value -2.
    EXPECT_EQ(ReadLong(m_file, true), -2);

    // Width and height of a frame header, big-endian.
    OpenWith(Bytes("\x07\xD0\x0B\xC0"sv));
    std::uint16_t first = 0, second = 0;
    // 07 D0 is 2000 and 0B C0 is 3008; the first word goes to First, the second to Second.
    ReadWordPair(m_file, false, first, second);
    EXPECT_EQ(first, 2000);
    EXPECT_EQ(second, 3008);

    OpenWith(Bytes("\0\0\0\x03\0\0\0\x02"sv));
    std::int32_t numerator = 0, denominator = 0;
    ReadRational(m_file, false, numerator, denominator);
    EXPECT_EQ(numerator, 3);
    EXPECT_EQ(denominator, 2);
}

TEST_F(ExifFileTest, DoubleInBothOrders)
{
    // -1234.5625 is -1234 - 9/16, exact in binary, so EXPECT_EQ can compare without a tolerance.
    const double value = -1234.5625;
    unsigned char little[8];
    std::memcpy(little, &value, 8); // this machine is little-endian
    QByteArray bytes(reinterpret_cast<const char*>(little), 8);
    QByteArray reversed = bytes;
    std::reverse(reversed.begin(), reversed.end());
    // The first 8 bytes are the native (little-endian) form and the next 8 the same bytes
    // reversed; each read takes its own order and moves on by 8.
    OpenWith(bytes + reversed);
    EXPECT_EQ(ReadDouble(m_file, true), value);
    EXPECT_EQ(ReadDouble(m_file, false), value);
    EXPECT_EQ(m_file.Position(), 16);
}

TEST_F(ExifFileTest, MagicScanners)
{
    struct TCase {
        const char* what;
        QByteArray bytes;
        bool orf;
        std::int64_t position;
    };
    // The stop is just behind the second byte of the pair, in either order: "MM\0*" and "II*\0"
    // both stop at 4. With no pair the scan runs to the end of the file.
    const std::vector<TCase> cases = {
        {"big-endian magic", Bytes("MM\0*\0\0\0\x08"sv), false, 4},
        {"little-endian magic", Bytes("II*\0\x08\0\0\0"sv), false, 4},
        {"magic found late", Bytes("IIxy*\0"sv), false, 6},
        {"no magic: stops at the end", Bytes("IIxyz"sv), false, 5},
        {"ORF \"RO\"", Bytes("IIRO\x08\0"sv), true, 4},
        {"ORF \"RS\"", Bytes("IIRS\x08\0"sv), true, 4},
        {"ORF \"SR\"", Bytes("IISR\x08\0"sv), true, 4},
        {"empty file", QByteArray(), false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        OpenWith(c.bytes);
        if (c.orf)
            ScanForPairs(m_file, 'O', 'R', 'R', 'S');
        else
            ScanForPair(m_file, 0, 42);
        EXPECT_EQ(m_file.Position(), c.position);
    }
    // The scan starts as if a byte 255 had come before the file.
    OpenWith(Bytes("*abc"sv));
    // The first byte seen is '*' (42); paired with the assumed 255 before it, the pair is complete
    // after one byte.
    ScanForPair(m_file, 255, 42);
    EXPECT_EQ(m_file.Position(), 1);
}

TEST_F(ExifFileTest, ReadsPastTheEndRaise)
{
    const QByteArray bytes = Bytes("0123456789"sv);
    struct TCase {
        const char* what;
        std::int64_t at;
        std::function<void(TExifFile&)> read;
    };
    // 2^40 bytes, far more than any test file holds.
    constexpr std::int64_t huge = std::int64_t(1) << 40;
    const std::vector<TCase> cases = {
        {"byte at the end", 10, [](TExifFile& f) { ReadByte(f); }},
        {"word with one byte left", 9, [](TExifFile& f) { ReadWord(f, true); }},
        {"long with three left", 7, [](TExifFile& f) { ReadLong(f, false); }},
        {"double with seven left", 3, [](TExifFile& f) { ReadDouble(f, true); }},
        {"rational with seven left", 3, [](TExifFile& f) {
             std::int32_t n, d;
             ReadRational(f, true, n, d);
         }},
        {"text one byte too long", 5, [](TExifFile& f) { ReadTextSkipNul(f, 6); }},
        {"C string without NUL up to the end", 5, [](TExifFile& f) { ReadCString(f, 6); }},
        {"UTF-16 one unit too long", 4, [](TExifFile& f) { ReadUnicodeText(f, 8); }},
        {"seek behind the end", 0, [](TExifFile& f) { f.Seek(11); }},
        {"seek before the start", 0, [](TExifFile& f) { f.Seek(-1); }},
        {"negative count", 0, [](TExifFile& f) { f.ReadBytes(-1); }},
        // Absurd counts raise before anything is allocated for them.
        {"bytes", 0, [=](TExifFile& f) { f.ReadBytes(huge); }},
        {"raw text", 0, [=](TExifFile& f) { ReadRawText(f, huge); }},
        {"text without NULs", 0, [=](TExifFile& f) { ReadTextSkipNul(f, huge); }},
        {"text without blanks", 0, [=](TExifFile& f) { ReadTextSkipBlanks(f, huge); }},
        {"padded text", 0, [=](TExifFile& f) { ReadPaddedText(f, huge); }},
        {"UTF-16", 0, [=](TExifFile& f) { ReadUnicodeText(f, huge); }},
        {"UTF-16 big-endian", 0, [=](TExifFile& f) { ReadUnicodeTextBE(f, huge); }},
        {"UTF-16 to NUL", 0, [=](TExifFile& f) { ReadUnicodeTextLEStop(f, huge); }},
        {"C string", 0, [=](TExifFile& f) { ReadCString(f, huge); }},
        {"largest count", 0, [](TExifFile& f) { f.ReadBytes(std::numeric_limits<std::int64_t>::max()); }},
    };
    OpenWith(bytes);
    for (const TCase& c : cases) {
        // Each case begins with a valid seek; for the two seek cases the seek in the lambda is the
        // one expected to raise.
        m_file.Seek(c.at);
        EXPECT_THROW(c.read(m_file), EExifRead) << c.what;
    }
    // The end itself is a valid position.
    EXPECT_NO_THROW(m_file.Seek(10));
    EXPECT_TRUE(m_file.AtEnd());
    EXPECT_EQ(m_file.ReadBytes(0), QByteArray());
}

TEST_F(ExifFileTest, OpenRefusesWhatIsNotAFile)
{
    // Both a missing file and an empty name make Open return false, and the file then stays
    // closed.
    EXPECT_FALSE(m_file.Open(m_files.Path("missing.jpg")));
    EXPECT_FALSE(m_file.Open(m_files.Path("")));
    EXPECT_FALSE(m_file.IsOpen());
    // Reading from a file that is not open raises instead of returning a value.
    EXPECT_THROW(ReadByte(m_file), EExifRead);
}

// Reads of every size at positions around the edges of the file's read-ahead, forward and back, give
// the file's bytes, through a copy and through a view of the file's buffer alike.
TEST_F(ExifFileTest, BufferedReadsMatchTheFile)
{
    QByteArray bytes(100000, '\0');
    // The i / 251 term shifts the pattern so it does not repeat every 256 bytes: byte 0 is 0 but
    // byte 256 is 1, so a read from the wrong offset gives different bytes.
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    OpenWith(bytes);
    struct TCase {
        std::int64_t at;
        std::int64_t count;
    };
    // Positions and counts cluster around multiples of 4096 and 32768, where a read can start or
    // end just inside or just outside the buffered window.
    const std::vector<TCase> cases = {
        {0, 1},         {32760, 16},    {32767, 2},     {5, 32768},     {40000, 40000},
        {32768, 1},     {1, 65535},     {99990, 10},    {65530, 12},    {0, 100000},
        {99999, 1},     {12345, 3},     {12340, 8},     {70000, 30000}, {16, 4},
        // the window's start drops to the page below only while the read still fits in it
        {4095, 32760},  {8191, 28673},  {8192, 32768},  {4100, 10},     {4090, 20},
        {40960, 2},     {40958, 4},     {36863, 32768}, {4097, 28671},  {0, 32769},
    };
    for (const TCase& c : cases) {
        m_file.Seek(c.at);
        EXPECT_EQ(m_file.ReadBytes(c.count), bytes.mid(c.at, c.count)) << c.at << " " << c.count;
        EXPECT_EQ(m_file.Position(), c.at + c.count);
    }
    for (const TCase& c : cases) {
        m_file.Seek(c.at);
        const unsigned char* view = m_file.ReadView(c.count);
        // A view points into the file's own buffer, so it cannot be longer than BufferSize; a
        // larger count returns nullptr without moving the position.
        if (c.count > TExifFile::BufferSize) { // more than the buffer holds: no view, and the position stays
            EXPECT_EQ(view, nullptr) << c.at << " " << c.count;
            EXPECT_EQ(m_file.Position(), c.at);
            continue;
        }
        ASSERT_NE(view, nullptr) << c.at << " " << c.count;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(view), c.count), bytes.mid(c.at, c.count))
            << c.at << " " << c.count;
        EXPECT_EQ(m_file.Position(), c.at + c.count);
    }
    m_file.Seek(99990);
    // 99990 + 11 runs one byte past the end of 100000, so the view raises, as a negative count
    // does.
    EXPECT_THROW(m_file.ReadView(11), EExifRead);
    EXPECT_THROW(m_file.ReadView(-1), EExifRead);
    // Small reads one after another across a boundary.
    m_file.Seek(32764);
    QByteArray joined;
    for (int i = 0; i < 4; ++i)
        joined += m_file.ReadBytes(3);
    EXPECT_EQ(joined, bytes.mid(32764, 12));
}

} // namespace
