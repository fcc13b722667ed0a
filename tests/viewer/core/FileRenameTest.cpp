// Renaming one file: the extension rules for a typed name, the names that are refused, and a rename
// that never replaces a file and reports a file system that says no.
#include "viewer/core/FileRename.h"
#include "tests/TestFile.h"

#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

namespace {

void Write(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(WriteTestFile(path, bytes)) << path.toStdString();
}

// Every refusal or failure message begins with this line and then a newline, and the tests check
// only that prefix.
QString FailedLine()
{
    return QString::fromUtf8(kRenameFailedText);
}

} // namespace

TEST(FileRename, PlansTheNameFromTheTypedText)
{
    struct Case {
        const char* old;
        QString typed;
        TRenameStatus status;
        QString name;      // the new name when not refused
        bool asks = false; // the extension changes: ask first
    };
    // 251 characters and ".jpg" make 255 bytes, the longest name accepted. One more character is
    // refused.
    const QString longStem(251, QLatin1Char('x')); // + ".jpg" = 255 bytes
    // A name of 84 of these characters is 252 bytes, and ".jpg" brings it to 256, one byte over
    // the limit.
    const QString jp = QStringLiteral("写真"); // 3 bytes a character in UTF-8
    // The rules traced by the cases: a typed name without an extension keeps the old one, and a
    // lone trailing dot is dropped. The extension is only the last suffix, so "a.tar.gz" becomes
    // "b.gz". A different extension asks first, even when only its case changes. Spaces are kept
    // as typed, and the same name is Unchanged. Empty, blank and dot-only names, separators and
    // NUL are refused.
    const Case cases[] = {
        {"a.jpg", QStringLiteral("b"), TRenameStatus::Ok, QStringLiteral("b.jpg")},
        {"a.jpg", QStringLiteral("b."), TRenameStatus::Ok, QStringLiteral("b.jpg")},
        {"a.jpg", QStringLiteral("b.JPG"), TRenameStatus::Ok, QStringLiteral("b.JPG"), true},
        {"a.jpg", QStringLiteral("b.jpg"), TRenameStatus::Ok, QStringLiteral("b.jpg")},
        {"a.jpg", QStringLiteral("b.png"), TRenameStatus::Ok, QStringLiteral("b.png"), true},
        {"a.tar.gz", QStringLiteral("b"), TRenameStatus::Ok, QStringLiteral("b.gz")},
        {"noext", QStringLiteral("b"), TRenameStatus::Ok, QStringLiteral("b")},
        {"noext", QStringLiteral("b."), TRenameStatus::Ok, QStringLiteral("b")},
        {"a.jpg", QStringLiteral(" b "), TRenameStatus::Ok, QStringLiteral(" b .jpg")},
        {"a.jpg", QStringLiteral("夏の写真"), TRenameStatus::Ok, QStringLiteral("夏の写真.jpg")},
        {"a.jpg", QStringLiteral("a"), TRenameStatus::Unchanged, QStringLiteral("a.jpg")},
        {"a.jpg", QStringLiteral("a.jpg"), TRenameStatus::Unchanged, QStringLiteral("a.jpg")},
        {"a.jpg", longStem, TRenameStatus::Ok, longStem + QStringLiteral(".jpg")},
        {"a.jpg", longStem + QLatin1Char('x'), TRenameStatus::Refused, {}},        // 256 bytes with the extension
        {"a.jpg", jp.repeated(84), TRenameStatus::Refused, {}},                   // 252 + 4 bytes
        {"a.jpg", QString(256, QLatin1Char('y')) + ".jpg", TRenameStatus::Refused, {}},
        {"a.jpg", QString(), TRenameStatus::Refused, {}},
        {"a.jpg", QStringLiteral("   "), TRenameStatus::Refused, {}},
        {"a.jpg", QStringLiteral("."), TRenameStatus::Refused, {}},
        {"a.jpg", QStringLiteral(".."), TRenameStatus::Refused, {}},
        {"noext", QStringLiteral("..."), TRenameStatus::Refused, {}}, // ".." once the lone dot goes
        {"a.jpg", QStringLiteral("sub/b.jpg"), TRenameStatus::Refused, {}},
        {"a.jpg", QStringLiteral("../b.jpg"), TRenameStatus::Refused, {}},
        {"a.jpg", QStringLiteral("/tmp/b.jpg"), TRenameStatus::Refused, {}},
        {"a.jpg", QStringLiteral("b") + QChar(0) + QStringLiteral(".jpg"), TRenameStatus::Refused, {}},
    };
    for (const Case& c : cases) {
        const TRenameResult r = PlanRename(QStringLiteral("/photos/") + QLatin1String(c.old), c.typed);
        const std::string label = c.old + std::string(" <- \"") + c.typed.toStdString() + "\"";
        EXPECT_EQ(r.Status, c.status) << label;
        // A refused plan has no name or path to check, only the message prefix.
        if (c.status == TRenameStatus::Refused) {
            EXPECT_TRUE(r.Message.startsWith(FailedLine() + QLatin1Char('\n'))) << label;
            continue;
        }
        EXPECT_EQ(r.NewName, c.name) << label;
        EXPECT_EQ(r.NewPath, QStringLiteral("/photos/") + c.name) << label;
        EXPECT_EQ(r.ChangesExtension, c.asks) << label;
        EXPECT_TRUE(r.Message.isEmpty()) << label;
    }
    // The length message names the byte limit, so the user sees why a long name was refused.
    EXPECT_TRUE(PlanRename(QStringLiteral("/photos/a.jpg"), QString(256, QLatin1Char('z')))
                    .Message.contains(QStringLiteral("255 バイト")));
}

TEST(FileRename, RenamesWithoutEverReplacing)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.jpg")), b = dir.filePath(QStringLiteral("b.jpg"));
    Write(a, "A");
    Write(b, "B");

    struct Case {
        const char* name;
        QString from, to;
        TRenameStatus status;
    };
    // No case may touch a or b, and a target in another folder is refused before any file system
    // call.
    const Case cases[] = {
        {"existing target", a, b, TRenameStatus::Exists},
        {"same name", a, a, TRenameStatus::Unchanged},
        {"vanished source", dir.filePath(QStringLiteral("gone.jpg")), dir.filePath(QStringLiteral("c.jpg")), TRenameStatus::Failed},
        {"missing folder", dir.filePath(QStringLiteral("no/a.jpg")), dir.filePath(QStringLiteral("no/c.jpg")), TRenameStatus::Failed},
        {"another folder", a, QDir::tempPath() + QStringLiteral("/c.jpg"), TRenameStatus::Refused},
    };
    for (const Case& c : cases) {
        const TRenameResult r = RenameFile(c.from, c.to);
        EXPECT_EQ(r.Status, c.status) << c.name;
        // Only Unchanged has no failure message to check. Every other status begins with the
        // failed line.
        if (c.status != TRenameStatus::Unchanged) {
            EXPECT_TRUE(r.Message.startsWith(FailedLine() + QLatin1Char('\n'))) << c.name;
        }
        EXPECT_EQ(ReadTestFileOrMissing(a), "A") << c.name;
        EXPECT_EQ(ReadTestFileOrMissing(b), "B") << c.name;
    }
    // Neither the missing source nor the refused move may leave a c.jpg behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("c.jpg"))));

    // A plan carried out: the file moves to its new name, the old name is gone.
    const TRenameResult plan = PlanRename(a, QStringLiteral("夏."));
    ASSERT_TRUE(plan.Ok());
    const TRenameResult done = RenameFile(a, plan.NewPath);
    EXPECT_TRUE(done.Ok()) << done.Message.toStdString();
    EXPECT_EQ(ReadTestFileOrMissing(dir.filePath(QStringLiteral("夏.jpg"))), "A");
    EXPECT_FALSE(QFile::exists(a));
}

TEST(FileRename, AFolderThatRefusesTheRenameIsReported)
{
    // Tests run as root, where a read-only folder does not refuse: the safe layer's hook stands for
    // the file system saying no, also where renameat2 is missing and the link fallback runs.
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.jpg")), b = dir.filePath(QStringLiteral("b.jpg"));
    Write(a, "A");
    for (const TSafeStep failing : {TSafeStep::Rename, TSafeStep::Link}) {
        // The hook returns an errno for a step it fails, and 0 lets the step run. In the Link
        // round the rename reports ENOSYS, so the link fallback runs and then fails with EACCES.
        SafeFileFaultHook = [&](TSafeStep step) {
            if (step == TSafeStep::Rename && failing == TSafeStep::Link)
                return ENOSYS; // no renameat2 here: the fallback is tried
            return step == failing ? EACCES : 0;
        };
        const TRenameResult r = RenameFile(a, b);
        // The hook is global and captures the loop variable by reference, so it is cleared
        // straight after the call, before any check can end the round.
        SafeFileFaultHook = nullptr;
        EXPECT_EQ(r.Status, TRenameStatus::Failed);
        EXPECT_TRUE(r.Message.startsWith(FailedLine() + QLatin1Char('\n')));
        EXPECT_EQ(ReadTestFileOrMissing(a), "A");
        EXPECT_FALSE(QFile::exists(b));
    }
}

TEST(FileRename, NeverReplacesWhereTheFileSystemLacksANoReplaceRename)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.jpg")), b = dir.filePath(QStringLiteral("b.jpg"));
    Write(a, "A");
    Write(b, "B");
    // Only the first rename step fails. Any later rename runs normally.
    bool first = true;
    SafeFileFaultHook = [&](TSafeStep step) {
        if (step != TSafeStep::Rename || !first)
            return 0;
        first = false;
        return EINVAL; // renameat2 without RENAME_NOREPLACE support: a link is tried instead
    };
    const TRenameResult r = RenameFile(a, b);
    SafeFileFaultHook = nullptr;
    // The link cannot replace the existing b, so the fallback reports Exists and both files keep
    // their contents.
    EXPECT_EQ(r.Status, TRenameStatus::Exists);
    EXPECT_EQ(ReadTestFileOrMissing(a), "A");
    EXPECT_EQ(ReadTestFileOrMissing(b), "B");
}
