// Comparison files: what is written, what reads back, hand-made and Shift_JIS files, numbers that do
// not read, updating in place, and the failures.
#include "compare/core/ComparisonFile.h"
#include "compare/core/ProfileFile.h"
#include "tests/SafeFaults.h"
#include "tests/TestFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

// Compares the fields of two records one by one, each pane separately, so that a failure names the
// pane. The remembered offsets are compared as a whole with ==, which shows only that they differ
// and not where.
void ExpectEqual(const TComparisonData& a, const TComparisonData& b)
{
    EXPECT_EQ(a.Zoom, b.Zoom);
    EXPECT_EQ(a.X, b.X);
    EXPECT_EQ(a.Y, b.Y);
    for (int i = 0; i < kPaneCount; ++i) {
        EXPECT_EQ(a.Files[i], b.Files[i]) << "pane " << i;
        EXPECT_EQ(a.Offsets[i], b.Offsets[i]) << "pane " << i;
    }
    EXPECT_TRUE(a.SavedOffsets == b.SavedOffsets);
    EXPECT_EQ(a.Comment, b.Comment);
}

// Read and WriteData turn a failed call into a test failure that carries the returned error text,
// so each test can use the result directly.
class ComparisonFileTest : public TTempFolderTest {
protected:
    // When reading fails, this still returns a default record, and the expectation has already
    // recorded the failure with its error text.
    TComparisonData Read(const QString& path)
    {
        TComparisonData data;
        QString error;
        EXPECT_TRUE(ReadComparisonFile(path, data, error)) << error.toStdString();
        return data;
    }
    void WriteData(const QString& path, const TComparisonData& data)
    {
        QString error;
        EXPECT_TRUE(WriteComparisonFile(path, data, error)) << error.toStdString();
    }
};

// Writing to a path with no file yet gives exactly these bytes: fixed key order, CR LF line ends,
// zoom at its default of 100, and no comment key at all, even though Comment was set.
TEST_F(ComparisonFileTest, AFileWrittenAnewHoldsTheKeysInOrder)
{
    TComparisonData data;
    data.X = 0.25;
    data.Y = 0.75;
    data.Files[0] = "/pics/a.jpg";
    data.Files[1] = "sub/b.jpg";
    data.Offsets[1] = QPoint(-3, 12);
    data.Comment = "never written";
    const QString path = Path("new.cmp");
    WriteData(path, data);
    // Panes 0 and 1 are spelled out in full. Every pane gives a fileN line and its two offset
    // lines, even when they are empty or zero.
    QByteArray expected = "[CMP]\r\nzoom=100\r\nx=0.25\r\ny=0.75\r\n"
                          "file0=/pics/a.jpg\r\ni0_sx=0\r\ni0_sy=0\r\n"
                          "file1=sub/b.jpg\r\ni1_sx=-3\r\ni1_sy=12\r\n";
    // The remaining panes, 2 to kPaneCount - 1, are written with an empty name and zero offsets.
    for (int i = 2; i < kPaneCount; ++i)
        expected += QStringLiteral("file%1=\r\ni%1_sx=0\r\ni%1_sy=0\r\n").arg(i).toUtf8();
    EXPECT_EQ(ReadTestFileOrMissing(path), expected) << "no CMPS section without remembered offsets";

    // Remembered offsets: by pane, then position, X before Y, only those that are not 0.
    data.SavedOffset(8, 500) = QPoint(0, -1);
    // The offsets are set out of order, with pane 8 first, yet are written sorted. The Y of (5, 0)
    // and the X of (0, -1) are zero and so are left out, which gives four keys from three
    // positions.
    data.SavedOffset(0, 0) = QPoint(5, 0);
    data.SavedOffset(0, 12) = QPoint(7, 8);
    WriteData(path, data);
    // Written over the first file, the earlier CMP lines stay as they were and the new CMPS
    // section follows them at the end.
    EXPECT_TRUE(ReadTestFileOrMissing(path).endsWith(expected + "[CMPS]\r\n0-0_sx=5\r\n0-12_sx=7\r\n0-12_sy=8\r\n8-500_sy=-1\r\n"));
}

// Round trip: each record, written and then read, compares equal. Writing the same record again
// over that file leaves its bytes unchanged.
TEST_F(ComparisonFileTest, WhatIsWrittenReadsBack)
{
    // The int extremes go through both a pane offset and a remembered offset, in both coordinates.
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    const auto filled = [] {
        TComparisonData d;
        d.Zoom = 900;
        d.X = 1e-6;
        d.Y = -123456.789;
        // The names hold non-ASCII text, spaces at both ends, quotes, the characters '=', ';' and
        // brackets, backslashes, an empty name and a 300-character name. They read back equal only
        // if none is trimmed, unquoted or changed on the way.
        d.Files = {QString::fromUtf8("/メディア/写真/表示.jpg"), " lead and trail ", "\"quoted\"", "'single'",
                   "a=b;c[d]", "C:\\dos\\path.jpg", "", "x", QString(300, QChar(0x8868))};
        for (int i = 0; i < kPaneCount; ++i) {
            d.Offsets[i] = QPoint(i * 7 - 30, -i);
            // Each pane remembers one offset at position i * 50. For example, pane 3 holds (4, -4)
            // at position 150.
            d.SavedOffset(i, i * 50) = QPoint(i + 1, -(i + 1));
        }
        d.Offsets[0] = QPoint(kMin, kMax);
        d.SavedOffset(4, 500) = QPoint(kMax, kMin);
        return d;
    };
    struct TCase {
        const char* Name;
        TComparisonData Data;
    };
    // An untouched record must survive too: zoom 100, centre 0.5 and no offsets.
    std::vector<TCase> cases = {{"defaults", {}}, {"every field", filled()}};
    // 0.1 has no exact binary value and 1e15 is large. EXPECT_EQ on the doubles therefore checks
    // that enough digits are written to read back the very same number.
    cases.push_back({"centre at 0.1 and 1E15", {}});
    cases.back().Data.X = 0.1;
    cases.back().Data.Y = 1e15;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Path(QString::fromUtf8(c.Name) + ".cmp");
        WriteData(path, c.Data);
        ExpectEqual(Read(path), c.Data);
        // Written again over itself, nothing changes.
        const QByteArray first = ReadTestFileOrMissing(path);
        WriteData(path, c.Data);
        EXPECT_EQ(ReadTestFileOrMissing(path), first);
    }
}

// Section and key names are matched in any case, spaces around '=' are allowed, comment lines and
// unknown keys are skipped, and the first of two zoom keys wins (250, not 1).
TEST_F(ComparisonFileTest, ReadsHandMadeFilesInAnyCaseAndEncoding)
{
    // Shift_JIS with CR LF: a path with a kanji whose trail byte is 0x5C, and a comment in which that
    // byte must not pair with the 'n' after it.
    const QByteArray sjis = "; made by hand\r\n"
                            "[Cmp]\r\n"
                            "FILE0=\x8E\xCA\x90\x5E/\x95\x5C\x8E\xA6.jpg\r\n"
                            "Comment=\x83\x5C\x83\x74\x83\x67\\n\x94\xE4\x8A\x72\\n\r\n"
                            "ZOOM = 250\r\n"
                            "zoom=1\r\n"
                            "I3_SX=-17\r\n"
                            "unknown=1\r\n"
                            "[cmps]\r\n"
                            "2-499_SY=9\r\n";
    // The raw bytes go to disk as they are, and nothing in the file names their encoding.
    const TComparisonData data = Read(Write("sjis.cmp", sjis));
    TComparisonData expected;
    expected.Files[0] = QString::fromUtf8("写真/表示.jpg");
    // Each "\n" escape in the comment becomes a real line break, the final one included.
    expected.Comment = QString::fromUtf8("ソフト\n比較\n");
    expected.Zoom = 250;
    // Only I3_SX is given, so pane 3's Y keeps its default of 0.
    expected.Offsets[3] = QPoint(-17, 0);
    // The lower-case [cmps] key still lands in the remembered offsets: pane 2, position 499, Y 9.
    expected.SavedOffset(2, 499) = QPoint(0, 9);
    ExpectEqual(data, expected);

    // An empty file and one without the sections read as all defaults.
    ExpectEqual(Read(Write("empty.cmp", "")), TComparisonData{});
    // Keys before any section, or in an unknown section such as [x], are ignored. LF-only line
    // ends are read as well.
    ExpectEqual(Read(Write("other.cmp", "zoom=5\n[x]\nzoom=6\n")), TComparisonData{});
}

// A value that does not read leaves its field at the default (zoom 100, offsets 0, centre 0.5)
// instead of failing the whole read.
TEST_F(ComparisonFileTest, NumbersThatDoNotReadTakeTheirDefaults)
{
    struct TIntCase {
        const char* Text;
        std::optional<int> Value;
    };
    // Accepted: an optional sign, decimals with leading zeros, 0x or $ hex in either case, and the
    // whole int range. Hex is held to the signed range, so 0x80000000 fails while -0x80000000
    // gives the minimum. Refused: trailing junk, fractions, exponents, inner spaces, a sign after
    // $, and full-width digits.
    const std::vector<TIntCase> ints = {
        {"12", 12},           {"-3", -3},           {"+4", 4},          {"0x1F", 31},          {"0XaB", 171},
        {"$ff", 255},         {"-$10", -16},        {"-0x7FFFFFFF", -2147483647},
        {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<int>::min()},
        {"-0x80000000", std::numeric_limits<int>::min()}, {"007", 7},
        {"2147483648", {}},   {"0x80000000", {}},   {"99999999999999999999", {}}, {"0xFFFFFFFF", {}},
        {"", {}},             {"12abc", {}},        {"1.5", {}},        {"1e3", {}},           {"0x", {}},
        {"$", {}},            {"-", {}},            {"$-5", {}},        {"- 5", {}},           {"0x1G", {}},
        {"１２", {}},          {"12 34", {}},
    };
    for (const TIntCase& c : ints) {
        SCOPED_TRACE(c.Text);
        const QByteArray t = c.Text;
        // The same text goes into zoom, a pane offset and a remembered offset, so all three key
        // kinds are checked against one parser.
        const TComparisonData d = Read(Write("int.cmp", "[CMP]\nzoom=" + t + "\ni8_sy=" + t + "\n[CMPS]\n8-500_sx=" + t + "\n"));
        EXPECT_EQ(d.Zoom, c.Value.value_or(100));
        EXPECT_EQ(d.Offsets[8].y(), c.Value.value_or(0));
        EXPECT_EQ(d.SavedOffset(8, 500).x(), c.Value.value_or(0));
    }

    struct TFloatCase {
        const char* Text;
        std::optional<double> Value;
    };
    // A comma counts as the decimal point (0,75 gives 0.75) but not as a thousands separator. NaN,
    // infinities, overflow such as 1e999, hex and full-width digits all fall back to 0.5.
    const std::vector<TFloatCase> floats = {
        {"0.25", 0.25}, {"0,75", 0.75}, {"-1", -1},   {"+.5", 0.5},  {"3.", 3},    {"1E-6", 1e-6},
        {"2.5e+2", 250}, {"1e308", 1e308},
        {"", {}},       {"nan", {}},    {"NAN", {}},  {"inf", {}},   {"-INF", {}}, {"1e999", {}},
        {"0.5.5", {}},  {"1,000.5", {}}, {".", {}},   {"e5", {}},    {"1e", {}},   {"0x10", {}},
        {"0.5x", {}},   {"０.５", {}},
    };
    for (const TFloatCase& c : floats) {
        SCOPED_TRACE(c.Text);
        const QByteArray t = c.Text;
        const TComparisonData d = Read(Write("float.cmp", "[CMP]\nx=" + t + "\ny=" + t + "\n"));
        EXPECT_EQ(d.X, c.Value.value_or(0.5));
        EXPECT_EQ(d.Y, c.Value.value_or(0.5));
    }
}

// The file's own lines, order and unknown sections stay. Known keys take their new values in their
// old lines, missing keys are added inside CMP, and the remembered offsets are rewritten in CMPS.
TEST_F(ComparisonFileTest, UpdatingAnExistingFileKeepsWhatItDoesNotWrite)
{
    // Shift_JIS, hand-written: a comment, unknown keys and lines, stale remembered offsets.
    const QByteArray before = "; \x94\xE4\x8A\x72 by hand\r\n"
                              "[CMP]\r\n"
                              "comment=\x89\xE6\x91\x9C\\nline 2\r\n"
                              "Zoom=50\r\n"
                              "mine=keep me\r\n"
                              "\r\n"
                              "[CMPS]\r\n"
                              "0-3_sx=44\r\n"
                              "0-3_sy=45\r\n"
                              "[Notes]\r\n"
                              "a=b\r\n";
    const QString path = Write("hand.cmp", before);
    TComparisonData data;
    data.Zoom = 300;
    data.Files[2] = QString::fromUtf8("画像.jpg");
    data.SavedOffset(0, 3) = QPoint(0, 6);   // X is no longer remembered
    data.SavedOffset(1, 7) = QPoint(-2, 0);
    WriteData(path, data);

    const QByteArray after = ReadTestFileOrMissing(path);
    // These pieces must appear in this order. The hand-written non-ASCII lines come back
    // re-encoded, not byte for byte. Zoom keeps its capitalised key. The added keys follow mine
    // and come before the blank line. The stale 0-3_sx is set to 0 rather than removed, and the
    // new 1-7_sx stays inside CMPS, ahead of [Notes].
    const QByteArray kept[] = {"; \xE6\xAF\x94\xE8\xBC\x83 by hand\r\n[CMP]\r\ncomment=\xE7\x94\xBB\xE5\x83\x8F\\nline 2\r\n",
                               "Zoom=300\r\nmine=keep me\r\nx=0.5\r\n",
                               "i8_sy=0\r\n\r\n[CMPS]\r\n0-3_sx=0\r\n0-3_sy=6\r\n1-7_sx=-2\r\n[Notes]\r\na=b\r\n"};
    // Each part is searched for from where the previous one ended, so the check holds only for
    // parts in order. On a miss, from stays where it was, so the later parts are still checked.
    qsizetype from = 0;
    for (const QByteArray& part : kept) {
        const qsizetype at = after.indexOf(part, from);
        EXPECT_GE(at, from) << part.toStdString() << "\nin\n" << after.toStdString();
        from = at < 0 ? from : at + part.size();
    }
    EXPECT_TRUE(after.endsWith(kept[2]));

    // Comment was never set in data, yet it reads back, because the writer kept the hand-written
    // comment line.
    data.Comment = QString::fromUtf8("画像\nline 2");
    ExpectEqual(Read(path), data);
}

TEST_F(ComparisonFileTest, FailuresSayWhyAndLeaveTheFile)
{
    TComparisonData data;
    data.Zoom = 42;
    data.Comment = "untouched";
    QString error;

    // Reading: Data keeps what it held.
    const QString large = Path("large.cmp");
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is one byte past the reader's size limit. It is made by resizing, so no content
        // has to be written.
        ASSERT_TRUE(f.resize(TProfileFile::kMaxFileSize + 1));
    }
    // A folder named like a comparison file gives a path that exists but cannot be read as one.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.cmp"));
    for (const QString& path : {Path("missing.cmp"), Path("folder.cmp"), large}) {
        SCOPED_TRACE(path.toStdString());
        error.clear();
        EXPECT_FALSE(ReadComparisonFile(path, data, error));
        // Each error names the path it failed on.
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_EQ(data.Zoom, 42);
        EXPECT_EQ(data.Comment, "untouched");
    }

    // Writing: an existing file that cannot be read is not replaced by a new one.
    for (const QString& path : {Path("folder.cmp"), large}) {
        SCOPED_TRACE(path.toStdString());
        error.clear();
        // Writing refuses the same paths, because an update needs the old contents. Afterwards the
        // large file still has its full size.
        EXPECT_FALSE(WriteComparisonFile(path, data, error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
    }
    EXPECT_EQ(QFileInfo(large).size(), TProfileFile::kMaxFileSize + 1);

    const QByteArray original = "[CMP]\nzoom=7\n";
    const QString path = Write("keep.cmp", original);
    // A file name with a line break would break the file open.
    data.Files[4] = "evil\nzoom=1";
    error.clear();
    // The error names the pane counted from 1 (index 4 gives 5), and the file stays byte for byte
    // as it was.
    EXPECT_FALSE(WriteComparisonFile(path, data, error));
    EXPECT_TRUE(error.contains(QStringLiteral("画面 5"))) << error.toStdString();
    EXPECT_EQ(ReadTestFileOrMissing(path), original);
    // The name is cleared so that the writes below fail only through the fault hook.
    data.Files[4].clear();

    // A folder that takes no new file, a write or a rename that fails: the old file stays.
    for (const TSafeStep step : {TSafeStep::CreateTemp, TSafeStep::Write, TSafeStep::Rename}) {
        SCOPED_TRACE(SafeStepName(step).toStdString());
        for (const QString& target : {path, Path("new.cmp")}) {
            bool reached = false;
            SafeFileFaultHook = FailingAt(step, reached);
            error.clear();
            const bool written = WriteComparisonFile(target, data, error);
            // The hook is reset straight after the call, so that only this one write sees it.
            SafeFileFaultHook = nullptr;
            EXPECT_TRUE(reached);
            EXPECT_FALSE(written);
            EXPECT_TRUE(error.contains(target)) << error.toStdString();
        }
        // The old file keeps its bytes, and no file under the new name is left behind.
        EXPECT_EQ(ReadTestFileOrMissing(path), original);
        EXPECT_FALSE(QFile::exists(Path("new.cmp")));
    }
}

// Every pane and every position is written by hand, Y as negative $ hex, with a comment line after
// each pair. For example, pane 1, position 2 gives 1-2_sx=3 and 1-2_sy=-$3eb, since 1003 is 0x3eb.
TEST_F(ComparisonFileTest, EveryRememberedOffsetReadsAndWritesQuickly)
{
    // A hand-made file with every key set: over 9,000 lines, junk in between.
    QByteArray text = "[CMP]\nzoom=120\n[CMPS]\n";
    TComparisonData expected;
    expected.Zoom = 120;
    for (int i = 0; i < kPaneCount; ++i)
        for (int p = 0; p < kSavedOffsetPositions; ++p) {
            expected.SavedOffset(i, p) = QPoint(p + 1, -(i * 1000 + p + 1));
            text += QStringLiteral("%1-%2_sx=%3\n%1-%2_sy=-$%4\n; %2\n")
                        .arg(i)
                        .arg(p)
                        .arg(p + 1)
                        .arg(i * 1000 + p + 1, 0, 16)
                        .toUtf8();
        }
    const QString path = Write("all.cmp", text);
    ExpectEqual(Read(path), expected);
    // Zeroing one position and writing over the file checks that an offset can be dropped from a
    // file full of keys.
    expected.SavedOffset(3, 250) = QPoint();
    WriteData(path, expected);
    ExpectEqual(Read(path), expected);
}

} // namespace
