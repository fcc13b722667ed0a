// The profile file: the Windows reading rules, writing in place, encodings, hostile content and the
// failures of loading and saving.
#include "compare/core/ProfileFile.h"
#include "tests/CpuTime.h"
#include "tests/SafeFaults.h"
#include "tests/TestFile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Turns every LF into CR LF, so the same text can be checked with both line ends.
QByteArray Crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// Parses bytes straight into a profile; a failed SetBytes is reported by the EXPECT, but the file
// is still returned so the case goes on.
TProfileFile FromBytes(const QByteArray& bytes)
{
    TProfileFile file;
    EXPECT_TRUE(file.SetBytes(bytes));
    return file;
}

TEST(ProfileFileTest, ReadsValuesByTheWindowsRules)
{
    // The [ cmp ] header, padded and followed by junk, still opens section CMP; names match
    // regardless of case; blanks and tabs round keys and values are trimmed; one matching pair of
    // quotes is stripped, a lone quote kept; a value runs from the first '=' to the line end.
    const QByteArray text = "zoom=1\n"                 // before any section: not read
                            "; a comment\n"
                            "[Other]\n"
                            "Zoom=2\n"
                            "  [ cmp ]  trailing junk\n"
                            "ZOOM = 3 \n"
                            "zoom=4\n"                 // a repeated key: the first counts
                            ";x=5\n"                   // a comment, not a key
                            "junk without equals\n"
                            "\tfile0 =  C:\\a b.jpg\t\n"
                            "file1=\"  quoted  \"\n"
                            "file2='single'\n"
                            "file3=\"half\n"
                            "file4=\"\n"
                            "file5=a=b=c\n"
                            "file6=\n"
                            "file7=\"\"\n"
                            "=no key\n"
                            "[CMP]\n"                  // a repeated section: not read
                            "comment=late\n"
                            "[Empty]\n";
    struct TCase {
        const char* Section;
        const char* Key;
        // nullopt means the key must be absent, which differs from a present empty value such as
        // file6 or file7.
        std::optional<const char*> Value;
    };
    const std::vector<TCase> cases = {
        {"CMP", "zoom", "3"},       {"other", "ZOOM", "2"},        {"CMP", ";x", std::nullopt},
        {"CMP", "x", std::nullopt}, {"CMP", "file0", "C:\\a b.jpg"}, {"CMP", "file1", "  quoted  "},
        {"CMP", "file2", "single"}, {"CMP", "file3", "\"half"},      {"CMP", "file4", "\""},
        {"CMP", "file5", "a=b=c"},  {"CMP", "file6", ""},            {"CMP", "file7", ""},
        {"CMP", "comment", std::nullopt}, {"Empty", "zoom", std::nullopt}, {"Missing", "zoom", std::nullopt},
        {"", "zoom", std::nullopt},
    };
    // Every case is read from both line-end forms, so a CR must never end up inside a value.
    for (const bool crlf : {false, true}) {
        const TProfileFile file = FromBytes(crlf ? Crlf(text) : text);
        // Parsing keeps the bytes as given, line ends included.
        EXPECT_EQ(file.Bytes(), crlf ? Crlf(text) : text) << "kept byte for byte";
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Section) + "/" + c.Key + (crlf ? " CR LF" : " LF"));
            const std::optional<QString> value = file.Value(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key));
            // ASSERT, so *c.Value below is only read when both sides hold a value.
            ASSERT_EQ(value.has_value(), c.Value.has_value());
            if (value) {
                EXPECT_EQ(value->toStdString(), *c.Value);
            }
        }
    }
}

TEST(ProfileFileTest, WritesInPlaceAppendsMissingKeysAndSectionsAndKeepsTheLineEnds)
{
    struct TWrite {
        const char* Section;
        const char* Key;
        const char* Value;
    };
    // Before is parsed, the Writes are applied in order, and the result must equal After byte for
    // byte.
    struct TCase {
        const char* Name;
        QByteArray Before;
        std::vector<TWrite> Writes;
        QByteArray After;
    };
    const std::vector<TCase> cases = {
        {"a new file ends its lines with CR LF", "",
         {{"CMP", "zoom", "100"}, {"CMPS", "0-1_sx", "4"}, {"CMP", "x", "0.5"}},
         "[CMP]\r\nzoom=100\r\nx=0.5\r\n[CMPS]\r\n0-1_sx=4\r\n"},
        {"a key's line is replaced where it stands, its spelling kept; other lines stay",
         "; mine\n[cmp]\n  ZOOM = 5 \njunk\nzoom=6\n\n[b]\nk=1\n",
         {{"CMP", "zoom", "7"}},
         "; mine\n[cmp]\nZOOM=7\njunk\nzoom=6\n\n[b]\nk=1\n"},
        {"a missing key goes after the section's last non-blank line, a missing section at the end",
         "[CMP]\nzoom=1\n; note\n\n\n[b]\nk=1",
         {{"cmp", "x", "2"}, {"cmp", "y", "3"}, {"C", "k", "v"}, {"b", "j", "4"}},
         "[CMP]\nzoom=1\n; note\nx=2\ny=3\n\n\n[b]\nk=1\nj=4\n[C]\nk=v\n"},
        {"keys are written into the first of repeated sections",
         "[CMP]\r\na=1\r\n[CMP]\r\nb=2\r\n",
         {{"CMP", "b", "3"}},
         "[CMP]\r\na=1\r\nb=3\r\n[CMP]\r\nb=2\r\n"},
        {"values that reading would change are quoted", "\xEF\xBB\xBF[s]\n",
         {{"s", "a", " lead"}, {"s", "b", "trail\t"}, {"s", "c", "\"both\""}, {"s", "d", "'x'"}, {"s", "e", "\"one"},
          {"s", "f", ""}},
         "\xEF\xBB\xBF[s]\na=\" lead\"\nb=\"trail\t\"\nc=\"\"both\"\"\nd=\"'x'\"\ne=\"one\nf=\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProfileFile file = FromBytes(c.Before);
        for (const TWrite& w : c.Writes) {
            QString error;
            ASSERT_TRUE(file.WriteString(QString::fromUtf8(w.Section), QString::fromUtf8(w.Key),
                                         QString::fromUtf8(w.Value), error));
        }
        // In the third case x=2 goes after "; note", the last non-blank line of [CMP], ahead of
        // the blank lines; [b] had no final line end, so one is added before j=4.
        EXPECT_EQ(file.Bytes(), c.After);
        // Each written value must read back unchanged: " lead" is stored as "\" lead\"" and loses
        // its quotes on reading, while "\"one" has no closing quote and is stored as it is.
        const TProfileFile again = FromBytes(file.Bytes());
        for (const TWrite& w : c.Writes)
            EXPECT_EQ(again.ReadString(QString::fromUtf8(w.Section), QString::fromUtf8(w.Key)).toStdString(), w.Value)
                << w.Key;
    }
}

// Line breaks or NUL in a value; empty, padded, bracketed or multi-line section names; and keys
// that are empty, contain '=', start with '[' or ';', or end in a blank or line break are all
// refused.
TEST(ProfileFileTest, RefusesValuesAndNamesThatCannotBeStored)
{
    const QByteArray before = "[s]\nk=1\n";
    struct TCase {
        QString Section, Key, Value;
    };
    const std::vector<TCase> cases = {
        {"s", "k", "a\nzoom=5"}, {"s", "k", "a\rb"}, {"s", "k", QString("a") + QChar(0) + "b"},
        {"s", "new", "x\n[t]"},  {"", "k", "1"},     {"s]", "k", "1"},
        {"s\nt", "k", "1"},      {" s", "k", "1"},   {"s", "", "1"},
        {"s", "a=b", "1"},       {"s", "[t]", "1"},  {"s", ";c", "1"},
        {"s", "k ", "1"},        {"s", "k\n", "1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.Section + "/" + c.Key + "=" + c.Value).toStdString());
        TProfileFile file = FromBytes(before);
        QString error;
        EXPECT_FALSE(file.WriteString(c.Section, c.Key, c.Value, error));
        EXPECT_FALSE(error.isEmpty());
        // A refused write leaves the bytes exactly as they were, so nothing is half written.
        EXPECT_EQ(file.Bytes(), before);
    }
}

TEST(ProfileFileTest, DecodesUtf8OrShiftJisAndSurvivesHostileBytes)
{
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        QString Value; // of [s] v
    };
    // One MiB of 'x', used both as a whole line and as a value.
    const QByteArray longLine(1 << 20, 'x');
    const std::vector<TCase> cases = {
        {"UTF-8", "[s]\nv=\xE5\x86\x99\xE7\x9C\x9F\n", QString::fromUtf8("写真")},
        {"UTF-8 after a BOM", "\xEF\xBB\xBF[s]\nv=\xE5\x86\x99\n", QString::fromUtf8("写")},
        // The trail byte 0x5C of the second character is no backslash.
        {"Shift_JIS", "[s]\nv=\x8E\xCA\x90\x5E/\x83\x5C\n", QString::fromUtf8("写真/ソ")},
        // C0 AF would be an overlong '/', so this is Shift_JIS: two half-width katakana and a kanji.
        {"an overlong UTF-8 form is no UTF-8", "[s]\nv=\xC0\xAF\x8E\xCA\n", QString::fromUtf8("ﾀｯ写")},
        {"cut short at the end", "[s]\nv=a\n\xE5\x86", "a"},
        {"NUL bytes", QByteArray("[s]\0\nv=a\0b\n", 11), QString("a") + QChar(0) + "b"},
        {"a line of a MiB", "[s]\n" + longLine + "\nv=" + longLine + "\n", QString::fromLatin1(longLine)},
        // A lone CR ends no line: "v=1" is text after a section header, and the CR before the line
        // end is a blank at the value's end.
        {"lone CRs stay inside their line", "[s]\rv=1\nv=2\r\r\n", "2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProfileFile file = FromBytes(c.Bytes);
        EXPECT_EQ(file.ReadString("s", "v"), c.Value);
    }
    // A Shift_JIS file is saved as UTF-8.
    TProfileFile file = FromBytes("[s]\r\nv=\x94\xE4\x8A\x72\r\n");
    QString error;
    // Writing one key saves the whole file in UTF-8: the existing value of v comes out re-encoded,
    // with CR LF line ends kept.
    ASSERT_TRUE(file.WriteString("s", "w", "1", error));
    EXPECT_EQ(file.Bytes(), QByteArray("[s]\r\nv=\xE6\xAF\x94\xE8\xBC\x83\r\nw=1\r\n"));
}

class ProfileFileFilesTest : public TTempFolderTest {};

// 5000 key lines, 5000 comment lines and three more ([CMP], [CMPS], last=1) make 10003 lines; 5000
// new keys in each section bring it to 20003.
TEST_F(ProfileFileFilesTest, TenThousandLinesLoadWriteAndSaveQuickly)
{
    QByteArray text = "[CMP]\n";
    for (int i = 0; i < 5000; ++i)
        text += "key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n; comment " + QByteArray::number(i) + "\n";
    text += "[CMPS]\nlast=1\n";
    const QString path = Write("big.ini", text);

    // The timer covers the load, all 15000 writes, the save and the reload.
    const cpu_time::TCpuTimer cpu;
    TProfileFile file;
    QString error;
    ASSERT_TRUE(file.Load(path, error)) << error.toStdString();
    ASSERT_EQ(file.LineCount(), 10003);
    for (int i = 0; i < 5000; ++i) {
        // The lookup uses a different case for the section and the key than the file does.
        ASSERT_EQ(file.ReadString("cmp", "KEY" + QString::number(i)), QString::number(i));
        ASSERT_TRUE(file.WriteString("CMP", "key" + QString::number(i), QString::number(-i), error));
        ASSERT_TRUE(file.WriteString("CMP", "new" + QString::number(i), QString::number(i), error));
        ASSERT_TRUE(file.WriteString("CMPS", "new" + QString::number(i), QString::number(i), error));
    }
    ASSERT_TRUE(file.Save(path, error)) << error.toStdString();
    TProfileFile again;
    ASSERT_TRUE(again.Load(path, error)) << error.toStdString();
    // Two seconds is far more than a run whose lookup and insert cost does not grow with the file
    // size needs.
    EXPECT_LT(cpu.Seconds(), 2.0) << "lookups and inserts must not grow with the file";

    EXPECT_EQ(again.LineCount(), 20003);
    EXPECT_EQ(again.ReadString("CMP", "key4999"), "-4999");
    EXPECT_EQ(again.ReadString("CMP", "new4999"), "4999");
    EXPECT_EQ(again.ReadString("CMPS", "last"), "1");
    EXPECT_EQ(again.ReadString("CMPS", "new0"), "0");
    // The new keys of CMP come after its old lines and before CMPS.
    const QByteArray saved = ReadTestFileOrMissing(path);
    // CMP's new keys come after its last comment line and before [CMPS], whose own new keys follow
    // last=1.
    EXPECT_LT(saved.indexOf("; comment 4999\nnew0=0\n"), saved.indexOf("[CMPS]\nlast=1\nnew0=0\n"));
}

TEST_F(ProfileFileFilesTest, LoadFailsWithAMessage)
{
    const QString tooLarge = Path("large.ini");
    {
        QFile f(tooLarge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over kMaxFileSize.
        ASSERT_TRUE(f.resize(TProfileFile::kMaxFileSize + 1));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ini"));
    // kMaxLines line ends followed by "x" make kMaxLines + 1 lines.
    const QString manyLines = Write("lines.ini", QByteArray(TProfileFile::kMaxLines, '\n') + "x");
    struct TCase {
        QString Path;
        const char* Says;
    };
    const std::vector<TCase> cases = {
        {Path("missing.ini"), "がありません"},
        {Path("folder.ini"), "通常のファイルではありません"},
        {tooLarge, "16 MiB を超える"},
        {manyLines, "100000 行を超える"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Says);
        // The profile starts with content, so LineCount() == 0 afterwards shows that a failed Load
        // clears it.
        TProfileFile file = FromBytes("[s]\nk=1\n");
        QString error;
        EXPECT_FALSE(file.Load(c.Path, error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Says))) << error.toStdString();
        // Each message names the file it concerns.
        EXPECT_TRUE(error.contains(c.Path)) << error.toStdString();
        EXPECT_EQ(file.LineCount(), 0);
    }
    // Files of exactly the limits still load.
    {
        QFile f(tooLarge);
        // Exactly at the limits: kMaxFileSize bytes, and kMaxLines line ends with no text after
        // the last.
        ASSERT_TRUE(f.resize(TProfileFile::kMaxFileSize));
    }
    Write("lines.ini", QByteArray(TProfileFile::kMaxLines, '\n'));
    for (const QString& path : {tooLarge, manyLines}) {
        TProfileFile file;
        QString error;
        EXPECT_TRUE(file.Load(path, error)) << error.toStdString();
    }
}

TEST_F(ProfileFileFilesTest, SaveFailsWithAMessageAndLeavesTheFile)
{
    const QByteArray original = "[s]\nk=1\n";
    TProfileFile file = FromBytes(original);
    QString error;
    ASSERT_TRUE(file.WriteString("s", "k", "2", error));
    // Each step of the save is failed in turn through the fault hook.
    for (const TSafeStep step : {TSafeStep::CreateTemp, TSafeStep::Write, TSafeStep::Rename}) {
        SCOPED_TRACE(SafeStepName(step).toStdString());
        const QString path = Write("a.ini", original);
        bool reached = false;
        // FailingAt sets reached when the chosen step is hit, proving the failure came from that
        // step.
        SafeFileFaultHook = FailingAt(step, reached);
        error.clear();
        const bool saved = file.Save(path, error);
        // The hook is a global, so it is cleared at once, before any other save can trip it.
        SafeFileFaultHook = nullptr;
        EXPECT_TRUE(reached);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_EQ(ReadTestFileOrMissing(path), original);
        // Hidden files are listed too, so no leftover temporary file goes unnoticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.ini"});
    }
    // A read-only file is not replaced.
    const QString path = Write("a.ini", original);
    // The owner may only read, so Save must refuse and report the file as read-only.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    error.clear();
    EXPECT_FALSE(file.Save(path, error));
    EXPECT_TRUE(error.contains(QStringLiteral("読み取り専用"))) << error.toStdString();
    EXPECT_EQ(ReadTestFileOrMissing(path), original);
}

} // namespace
