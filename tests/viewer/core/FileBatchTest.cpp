// The batch copy, move and delete: collisions and their answers, files already in the destination,
// folders into themselves, cancelling, and faults of the disk on the way, after which every source
// is as it was and no part of a copy is left.
#include "viewer/core/FileBatch.h"
#include "tests/AsUser.h"
#include "tests/TestFile.h"

#include "platform/SafeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fills the array with lines of the form "tag:offset\n", where offset is the length built so far,
// then cuts it to size. Different tags give different bytes, so a test can tell which file ended
// up where. For example, Bytes("a", 10) grows "a:0\n" (4), then "a:4\n" (8), then "a:8\n" (12),
// and is truncated to the 10 bytes "a:0\na:4\na:".
QByteArray Bytes(const QString& tag, int size = 3000)
{
    QByteArray b;
    while (b.size() < size)
        b += tag.toUtf8() + ':' + QByteArray::number(b.size()) + '\n';
    b.truncate(size);
    return b;
}

// Parent folders are created first, so a path into a new subfolder can be written in one call. The
// ASSERT_TRUE leaves only this helper on failure, and the calling test carries on.
void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(WriteTestFile(path, bytes)) << path.toStdString();
}

bool Exists(const QString& path)
{
    // lstat does not follow a symbolic link, so a link counts as present whether or not its target
    // exists.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Temporary files of the safe layer left in Folder.
QStringList Leftovers(const QString& folder)
{
    // QDir::Hidden is needed because the pattern's names begin with a dot and would otherwise not
    // be listed.
    return QDir(folder).entryList({QStringLiteral(".orvi-*")}, QDir::Files | QDir::Hidden);
}

// 0444 takes write permission from everyone. The chmod result is not checked.
void MakeReadOnly(const QString& path) { ::chmod(QFile::encodeName(path).constData(), 0444); }

// Each test gets a fresh temporary folder holding src, dst and data. Everything the batch writes,
// the trash included, stays inside it and is removed with it.
class FileBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Pointing XDG_DATA_HOME at the temporary data folder makes deletions land in data/Trash,
        // which the Trash helper reads, rather than in the user's own trash.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data"))));
        QDir().mkpath(Src());
        QDir().mkpath(Dst());
    }
    void TearDown() override
    {
        // The fault hook is global. Clearing it here keeps a test that stops at a failed assertion
        // from passing its hook on to the next test.
        SafeFileFaultHook = nullptr;
        qunsetenv("XDG_DATA_HOME");
    }
    QString Src(const QString& name = QString()) const
    {
        // Src() is the folder itself, and Src("a/b.jpg") is a path inside it. A name may contain
        // slashes to reach subfolders.
        return m_dir.filePath(QStringLiteral("src") + (name.isEmpty() ? QString() : QLatin1Char('/') + name));
    }
    QString Dst(const QString& name = QString()) const
    {
        return m_dir.filePath(QStringLiteral("dst") + (name.isEmpty() ? QString() : QLatin1Char('/') + name));
    }
    // Paths under the trash's files/ and info/ folders in the test's data folder.
    QString Trash(const QString& sub) const { return m_dir.filePath(QStringLiteral("data/Trash/") + sub); }

    QTemporaryDir m_dir;
};

// Answers every collision question with the same choice and forAll flag, and counts the questions
// in *asked. The lambda copies the pointer, so the counter must outlive the batch run.
TBatchCallbacks Answering(TCollisionChoice choice, bool forAll, int* asked)
{
    TBatchCallbacks callbacks;
    callbacks.Collision = [=](const TCollision&) {
        ++*asked;
        return TCollisionAnswer{choice, forAll};
    };
    return callbacks;
}

// Twelve cases: copy and move, each with Replace, Skip and KeepBoth, each answered per file or for
// all. Every case starts from empty folders.
TEST_F(FileBatchTest, CollisionsAreAnsweredFileByFileOrForAll)
{
    struct Case {
        TBatchOperation Operation;
        TCollisionChoice Choice;
        bool ForAll;
    };
    std::vector<Case> cases;
    for (TBatchOperation op : {TBatchOperation::Copy, TBatchOperation::Move})
        for (TCollisionChoice choice : {TCollisionChoice::Replace, TCollisionChoice::Skip, TCollisionChoice::KeepBoth})
            for (bool forAll : {false, true})
                cases.push_back({op, choice, forAll});
    const QStringList names = {QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
    for (const Case& c : cases) {
        // Encodes the case as digits for the trace: the operation in the hundreds, the choice in
        // the tens and forAll in the units.
        SCOPED_TRACE(int(c.Operation) * 100 + int(c.Choice) * 10 + c.ForAll);
        // Both folders are removed so every case starts alike. Src is recreated by Write's mkpath
        // and Dst explicitly.
        QDir(Src()).removeRecursively();
        QDir(Dst()).removeRecursively();
        QDir().mkpath(Dst());
        TBatchRequest request{c.Operation, {}, Dst()};
        for (const QString& n : names) {
            Write(Src(n), Bytes(QStringLiteral("new ") + n));
            request.Sources << Src(n);
        }
        // a and b collide, c does not.
        Write(Dst(names[0]), Bytes(QStringLiteral("old a")));
        Write(Dst(names[1]), Bytes(QStringLiteral("old b")));
        int asked = 0;
        const TBatchReport report = RunFileBatch(request, Answering(c.Choice, c.ForAll, &asked));
        // Two of the three names collide. A for-all answer is asked for once, and per-file answers
        // are asked for each of the two.
        EXPECT_EQ(asked, c.ForAll ? 1 : 2);
        ASSERT_EQ(report.Files.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const QString& n = names[i];
            const bool collided = i < 2;
            const QByteArray fresh = Bytes(QStringLiteral("new ") + n);
            // The old files were written with the tags "old a" and "old b", so the first letter of
            // the name rebuilds that tag.
            const QByteArray old = Bytes(QStringLiteral("old ") + n.left(1));
            // Only Skip leaves a colliding file not Done. Replace and KeepBoth both count as Done,
            // and a file without a collision is always Done.
            const TFileOutcome expected =
                collided && c.Choice == TCollisionChoice::Skip ? TFileOutcome::Skipped : TFileOutcome::Done;
            EXPECT_EQ(report.Files[size_t(i)].Outcome, expected) << n.toStdString();
            if (!collided || c.Choice == TCollisionChoice::Replace) {
                EXPECT_EQ(ReadTestFileOrMissing(Dst(n)), fresh);
            } else if (c.Choice == TCollisionChoice::Skip) {
                EXPECT_EQ(ReadTestFileOrMissing(Dst(n)), old);
            } else {
                EXPECT_EQ(ReadTestFileOrMissing(Dst(n)), old);
                // KeepBoth leaves the old file under its name, writes the new one as "a (2).jpg"
                // and reports that name as the Target.
                const QString both = Dst(n.left(1) + QStringLiteral(" (2).jpg"));
                EXPECT_EQ(ReadTestFileOrMissing(both), fresh);
                EXPECT_EQ(report.Files[size_t(i)].Target, both);
            }
            // A move takes the source away exactly when it was done.
            const bool sourceLeft = c.Operation == TBatchOperation::Copy || expected != TFileOutcome::Done;
            EXPECT_EQ(Exists(Src(n)), sourceLeft) << n.toStdString();
            if (sourceLeft) {
                EXPECT_EQ(ReadTestFileOrMissing(Src(n)), fresh);
            }
        }
        // No temporary file of the safe layer may remain in the destination in any case.
        EXPECT_TRUE(Leftovers(Dst()).isEmpty());
        const QString summary = BatchSummary(request, report);
        if (c.Choice == TCollisionChoice::Skip) {
            EXPECT_FALSE(report.AllDone());
            // With Skip the summary counts one of three files done and lists a.jpg with its
            // reason.
            EXPECT_TRUE(summary.contains(QStringLiteral("3 個のうち 1 個"))) << summary.toStdString();
            EXPECT_TRUE(summary.contains(QStringLiteral("- a.jpg:"))) << summary.toStdString();
            // Skipped files make AllDone false, yet a skip the user chose is not counted as a
            // failure.
            EXPECT_FALSE(SummarizeBatch(request, report).Failure) << "a skip the user asked for";
        } else {
            EXPECT_TRUE(report.AllDone()) << summary.toStdString();
        }
    }
}

// A read-only target is asked about on its own: consent to replace writable files for all does not
// reach it, and it is replaced only on its own Replace answer.
TEST_F(FileBatchTest, ReadOnlyTargetsNeedTheirOwnAnswer)
{
    // Two rounds: the read-only target is answered Skip in one and Replace in the other. The
    // writable targets always get Replace for all.
    for (TCollisionChoice protectedChoice : {TCollisionChoice::Skip, TCollisionChoice::Replace}) {
        SCOPED_TRACE(int(protectedChoice));
        QDir(Dst()).removeRecursively();
        QDir().mkpath(Dst());
        TBatchRequest request{TBatchOperation::Copy, {}, Dst()};
        for (const char* n : {"w1.jpg", "ro.jpg", "w2.jpg"}) {
            Write(Src(n), Bytes(QStringLiteral("new ") + n));
            Write(Dst(n), Bytes(QStringLiteral("old ") + n));
            request.Sources << Src(n);
        }
        MakeReadOnly(Dst(QStringLiteral("ro.jpg")));
        std::vector<TCollision> questions;
        TBatchCallbacks callbacks;
        // The callback records every question and picks its answer by TargetProtected alone. It
        // never learns the file names.
        callbacks.Collision = [&](const TCollision& q) {
            questions.push_back(q);
            return q.TargetProtected ? TCollisionAnswer{protectedChoice, false}
                                     : TCollisionAnswer{TCollisionChoice::Replace, true};
        };
        const TBatchReport report = RunFileBatch(request, callbacks);
        // Asked once for the writable ones (for all) and once for the read-only one, in any order.
        ASSERT_EQ(questions.size(), 2u);
        // The two questions differ in TargetProtected, so the for-all Replace of the writable
        // files did not also cover ro.jpg.
        EXPECT_NE(questions[0].TargetProtected, questions[1].TargetProtected);
        for (const TCollision& q : questions)
            EXPECT_EQ(q.TargetProtected, q.Target == Dst(QStringLiteral("ro.jpg")));
        EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("w1.jpg"))), Bytes(QStringLiteral("new w1.jpg")));
        EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("w2.jpg"))), Bytes(QStringLiteral("new w2.jpg")));
        const bool replaced = protectedChoice == TCollisionChoice::Replace;
        EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("ro.jpg"))), Bytes(replaced ? QStringLiteral("new ro.jpg") : QStringLiteral("old ro.jpg")));
        // Files follows the order of Sources, so Files[1] is ro.jpg.
        EXPECT_EQ(report.Files[1].Outcome, replaced ? TFileOutcome::Done : TFileOutcome::Skipped);
        // The replaced file keeps the target's permissions.
        EXPECT_FALSE(QFileInfo(Dst(QStringLiteral("ro.jpg"))).permissions() & QFile::WriteOwner);
        EXPECT_TRUE(Leftovers(Dst()).isEmpty());
    }
}

// The desktop's own trash tool (gio, which reaches the trash through gvfs) on a private session bus
// and a clean environment that points it at the test's trash. False with Error set when it could
// not be run or failed.
// Runs one of the desktop's trash tools over the test's own trash: gio on a bus of its own (a
// session's running trash daemon would answer for the session's trash; gio's trash needs gvfs), or
// trash-cli, which reads the trash folders itself. Input goes to the tool's standard input.
bool RunTrashTool(const QString& home, const QString& data, const QString& tool, const QStringList& arguments,
                  QByteArray* out, QString* error, const QByteArray& input = {})
{
    // Both programs are looked up on PATH. gio also needs dbus-run-session, and without it the
    // tool counts as not installed.
    const QString program = QStandardPaths::findExecutable(tool);
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const bool gio = tool == QLatin1String("gio");
    if (program.isEmpty() || (gio && session.isEmpty())) {
        *error = tool + QStringLiteral(" is not installed");
        return false;
    }
    // The runtime folder is created under the test's home with owner-only permissions and given to
    // the tool as XDG_RUNTIME_DIR.
    const QString runtime = home + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The environment starts empty with only PATH carried over, so the tool sees the test's home,
    // data and runtime folders and none of the caller's settings. LC_ALL fixes the language and
    // encoding of what is parsed.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("GIO_USE_VOLUME_MONITOR"), QStringLiteral("unix"));
    env.insert(QStringLiteral("GVFS_DISABLE_FUSE"), QStringLiteral("1"));
    QProcess p;
    p.setProcessEnvironment(env);
    // "--" ends dbus-run-session's own options, so the tool's path and arguments reach the tool
    // unchanged.
    if (gio)
        p.start(session, QStringList{QStringLiteral("--"), program} + arguments);
    else
        p.start(program, arguments);
    // Closing the write channel gives the tool end of input after the given bytes, such as the
    // "0\n" passed to trash-restore.
    p.write(input);
    p.closeWriteChannel();
    // Waits up to 30 s. On a timeout the process is killed and given 5 s more to end before p goes
    // out of scope.
    const bool finished = p.waitForFinished(30000);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    *out = p.readAllStandardOutput();
    // A timeout, a crash or a non-zero exit code all count as failure. The error reads "tool
    // arguments: stderr", or names the timeout.
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // The bus's own notes are left out.
        QStringList said;
        for (const QString& line : QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(QStringLiteral("dbus-daemon[")))
                said << line;
        *error = QStringLiteral("%1 %2: %3").arg(tool, arguments.join(QLatin1Char(' ')),
                                                finished ? said.join(QLatin1Char('\n')) : QStringLiteral("no answer in 30 s"));
        return false;
    }
    return true;
}

// The trash as the desktop's tool lists it: gio where its trash works, else trash-cli's trash-list.
// Each line names an original path. Tool is the one that answered.
bool ListTrash(const QString& home, const QString& data, QByteArray* listed, QString* tool, QString* error)
{
    // gio is tried first and its error is kept. If trash-list also fails, both reasons are joined
    // with "; ". Tool is set before each run, so on success it names the tool that answered.
    QString gioError;
    *tool = QStringLiteral("gio");
    if (RunTrashTool(home, data, *tool, {QStringLiteral("trash"), QStringLiteral("--list")}, listed, &gioError))
        return true;
    *tool = QStringLiteral("trash-list");
    if (RunTrashTool(home, data, *tool, {}, listed, error))
        return true;
    *error = gioError + QStringLiteral("; ") + *error;
    return false;
}

// gio prints byte-string attributes with every byte outside printable ASCII (and the backslash)
// as \xNN; the bytes back.
QByteArray GioUnescape(const QByteArray& text)
{
    QByteArray bytes;
    // "\x" followed by two hex digits becomes one byte, and any other character is copied as is.
    // For example, "a\xe5b" gives the three bytes 'a', 0xE5 and 'b'. The bound i + 3 < size makes
    // both hex digits exist. When they are not hex, toInt fails and the backslash is copied.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            bool ok = false;
            const int value = text.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes += char(value);
                // Skips the x and the two digits. The loop's ++i then steps past the backslash's
                // place.
                i += 3;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

// In a folder the user may write, another user's picture is the user's to delete or replace only on
// the user's word, as a read-only one is; a replacement that would take it from its owner is not
// made, and the summary says why.
TEST_F(FileBatchTest, AnotherUsersPictureIsAskedAboutAndKeepsItsOwner)
{
    // The test switches user IDs, which only the superuser can do, so it is skipped otherwise.
    if (!CanBecomeAnotherUser())
        GTEST_SKIP() << "becoming another user needs the superuser";
    // kUser owns the folders and runs the batches, and kOther owns theirs.jpg in both src and dst.
    constexpr uid_t kUser = 1000, kOther = 2000;
    // The temporary folder is opened to others so kUser can reach src, dst and data through it.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    for (const QString& folder : {Src(), Dst()})
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kUser, kUser), 0);
    Write(Src(QStringLiteral("theirs.jpg")), Bytes(QStringLiteral("theirs")));
    Write(Dst(QStringLiteral("theirs.jpg")), Bytes(QStringLiteral("old theirs")));
    for (const QString& path : {Src(QStringLiteral("theirs.jpg")), Dst(QStringLiteral("theirs.jpg"))})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOther, kOther), 0);
    // The data folder is handed to kUser so the trash can be created there while running as that
    // user.
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("data"))));
    ASSERT_EQ(::chown(QFile::encodeName(m_dir.filePath(QStringLiteral("data"))).constData(), kUser, kUser), 0);

    // The batches run as kUser. The file checks inside the lambda see the same paths.
    AsUser(kUser, kUser, [&] {
        std::vector<TCollision> questions;
        TBatchCallbacks callbacks;
        callbacks.Collision = [&](const TCollision& q) {
            questions.push_back(q);
            // One callback serves both batches. A protected delete is answered Skip, and a
            // collision on a copy is answered Replace.
            return TCollisionAnswer{q.Kind == TCollision::ProtectedDelete ? TCollisionChoice::Skip : TCollisionChoice::Replace,
                                    false};
        };
        // The last field is the worker count, as in the cancel test.
        const TBatchRequest remove{TBatchOperation::Delete, {Src(QStringLiteral("theirs.jpg"))}, QString(), 1};
        const TBatchReport removed = RunFileBatch(remove, callbacks);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].Kind, TCollision::ProtectedDelete);
        // Another user's file is asked about like a read-only one, and Skip leaves it where it
        // was.
        EXPECT_EQ(removed.Files[0].Outcome, TFileOutcome::Skipped);
        EXPECT_TRUE(Exists(Src(QStringLiteral("theirs.jpg"))));

        questions.clear();
        ASSERT_TRUE(QDir().mkpath(Src(QStringLiteral("new"))));
        Write(Src(QStringLiteral("new/theirs.jpg")), Bytes(QStringLiteral("mine")));
        // The copy lands on kOther's theirs.jpg. The Replace answer is given, yet the file is
        // reported Failed, and the target keeps its bytes and its owner.
        const TBatchRequest copy{TBatchOperation::Copy, {Src(QStringLiteral("new/theirs.jpg"))}, Dst(), 1};
        const TBatchReport copied = RunFileBatch(copy, callbacks);
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_TRUE(questions[0].TargetProtected);
        EXPECT_EQ(copied.Files[0].Outcome, TFileOutcome::Failed);
        // The summary names another user as the reason the replacement was not made.
        EXPECT_TRUE(BatchSummary(copy, copied).contains(QStringLiteral("他のユーザー"))) << BatchSummary(copy, copied).toStdString();
        EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("theirs.jpg"))), Bytes(QStringLiteral("old theirs")));
        struct stat st {};
        ::stat(QFile::encodeName(Dst(QStringLiteral("theirs.jpg"))).constData(), &st);
        EXPECT_EQ(st.st_uid, kOther);
        EXPECT_TRUE(Leftovers(Dst()).isEmpty());
    });
}

TEST_F(FileBatchTest, DeleteSendsToTheTrashAndAsksForReadOnlyFiles)
{
    // Four sources: a plain file, a read-only file, a folder, and a folder whose only file is
    // read-only two levels down.
    const QByteArray plain = Bytes(QStringLiteral("plain")), locked = Bytes(QStringLiteral("locked"));
    Write(Src(QStringLiteral("plain.jpg")), plain);
    Write(Src(QStringLiteral("locked.jpg")), locked);
    Write(Src(QStringLiteral("folder/inner.jpg")), plain);
    Write(Src(QStringLiteral("lockedfolder/sub/inner.jpg")), locked);
    MakeReadOnly(Src(QStringLiteral("locked.jpg")));
    MakeReadOnly(Src(QStringLiteral("lockedfolder/sub/inner.jpg")));
    const TBatchRequest request{TBatchOperation::Delete,
                                {Src(QStringLiteral("plain.jpg")), Src(QStringLiteral("locked.jpg")), Src(QStringLiteral("folder")),
                                 Src(QStringLiteral("lockedfolder"))},
                                QString(), 1};
    // The same request runs twice, first answered Skip and then Replace. The second round sees
    // what the first left behind.
    for (TCollisionChoice answer : {TCollisionChoice::Skip, TCollisionChoice::Replace}) {
        SCOPED_TRACE(int(answer));
        QStringList asked;
        TBatchCallbacks callbacks;
        callbacks.Collision = [&](const TCollision& q) {
            asked << q.Source;
            EXPECT_EQ(q.Kind, TCollision::ProtectedDelete);
            return TCollisionAnswer{answer, false};
        };
        const TBatchReport report = RunFileBatch(request, callbacks);
        // Questions come in source order. A folder holding a read-only file is asked about once as
        // a whole, not once per inner file.
        EXPECT_EQ(asked, (QStringList{Src(QStringLiteral("locked.jpg")), Src(QStringLiteral("lockedfolder"))}));
        const bool second = answer == TCollisionChoice::Replace;
        EXPECT_EQ(report.Files[3].Outcome, second ? TFileOutcome::Done : TFileOutcome::Skipped);
        EXPECT_EQ(Exists(Src(QStringLiteral("lockedfolder/sub/inner.jpg"))), !second);
        // In the Replace round plain.jpg was already trashed in the Skip round, so it fails with a
        // message that it no longer exists.
        if (second) {
            // plain.jpg and the folder went in the first round.
            EXPECT_EQ(report.Files[0].Outcome, TFileOutcome::Failed);
            EXPECT_TRUE(report.Files[0].Message.contains(QStringLiteral("もうありません")));
        } else {
            EXPECT_EQ(report.Files[0].Outcome, TFileOutcome::Done);
            EXPECT_EQ(report.Files[2].Outcome, TFileOutcome::Done);
        }
        EXPECT_EQ(report.Files[1].Outcome, second ? TFileOutcome::Done : TFileOutcome::Skipped);
        EXPECT_EQ(Exists(Src(QStringLiteral("locked.jpg"))), !second);
        EXPECT_FALSE(Exists(Src(QStringLiteral("plain.jpg"))));
        EXPECT_TRUE(BatchSummary(request, report).contains(QStringLiteral("\n- ")));
    }
    // Every trashed entry has a .trashinfo file under info/ carrying a Path= line. The summary
    // lists per-file lines either way.
    for (const char* n : {"plain.jpg", "locked.jpg", "folder", "lockedfolder"}) {
        const QString name = QString::fromLatin1(n);
        EXPECT_TRUE(QFile::exists(Trash(QStringLiteral("info/") + name + QStringLiteral(".trashinfo")))) << n;
        const QString info = QString::fromUtf8(ReadTestFileOrMissing(Trash(QStringLiteral("info/") + name + QStringLiteral(".trashinfo"))));
        EXPECT_TRUE(info.contains(QStringLiteral("Path="))) << info.toStdString();
    }
    // Restoring is renaming back out of the trash: the same bytes.
    ASSERT_TRUE(QFile::rename(Trash(QStringLiteral("files/plain.jpg")), Src(QStringLiteral("plain.jpg"))));
    ASSERT_TRUE(QFile::rename(Trash(QStringLiteral("files/locked.jpg")), Src(QStringLiteral("locked.jpg"))));
    EXPECT_EQ(ReadTestFileOrMissing(Src(QStringLiteral("plain.jpg"))), plain);
    EXPECT_EQ(ReadTestFileOrMissing(Src(QStringLiteral("locked.jpg"))), locked);
    EXPECT_EQ(ReadTestFileOrMissing(Trash(QStringLiteral("files/folder/inner.jpg"))), plain);
    ASSERT_TRUE(QFile::rename(Src(QStringLiteral("plain.jpg")), Trash(QStringLiteral("files/plain.jpg"))));

    // The desktop's own trash tools see it (gio on a bus of its own: a session's running trash
    // daemon would list the session's trash).
    QByteArray output;
    QString tool, error;
    // The test is skipped when neither gio nor trash-list works on this machine.
    if (!ListTrash(m_dir.filePath(QStringLiteral("home")), m_dir.filePath(QStringLiteral("data")), &output, &tool, &error))
        GTEST_SKIP() << "no trash lister works here: " << error.toStdString();
    const QString listed = QString::fromUtf8(output);
    EXPECT_TRUE(listed.contains(Src(QStringLiteral("plain.jpg")))) << listed.toStdString();
}

// Files deleted by the batch are listed by the desktop's trash tool at their original paths and
// come back whole when it restores them.
TEST_F(FileBatchTest, TrashedFilesAreListedAndRestoredByTheDesktopTool)
{
    // One name is non-ASCII and one has a space, to check that the original paths survive the
    // trash's encoding.
    const QString home = m_dir.filePath(QStringLiteral("home")), data = m_dir.filePath(QStringLiteral("data"));
    QDir().mkpath(home);
    const QStringList names = {QStringLiteral("写真 1.jpg"), QStringLiteral("with space.jpg"), QStringLiteral("plain.jpg")};
    std::map<QString, QByteArray> before;
    TBatchRequest request{TBatchOperation::Delete, {}, QString(), 1};
    for (const QString& n : names) {
        // The right side is evaluated before before[n] inserts, so the sizes are 5000, 5777 and
        // 6554, and no two files share a length.
        before[n] = Bytes(n, 5000 + int(before.size()) * 777);
        Write(Src(n), before[n]);
        request.Sources << Src(n);
    }
    // No file is read-only and nothing collides, so the default callbacks are never needed.
    const TBatchReport report = RunFileBatch(request);
    ASSERT_TRUE(report.AllDone()) << BatchSummary(request, report).toStdString();
    for (const QString& n : names)
        ASSERT_FALSE(Exists(Src(n)));

    QByteArray listed;
    QString tool, error;
    if (!ListTrash(home, data, &listed, &tool, &error))
        GTEST_SKIP() << "no trash lister works here: " << error.toStdString();
    // The trash-list branch: each original path ends a line after a space. trash-restore is given
    // the path and answers its question with "0" on standard input.
    if (tool == QLatin1String("trash-list")) {
        // "<date> <time> <original path>" a line; trash-restore asks which file under the path given.
        for (const QString& n : names) {
            SCOPED_TRACE(n.toStdString());
            EXPECT_TRUE(QString::fromUtf8(listed).contains(QLatin1Char(' ') + Src(n) + QLatin1Char('\n')))
                << listed.toStdString();
            QByteArray said;
            ASSERT_TRUE(RunTrashTool(home, data, QStringLiteral("trash-restore"), {Src(n)}, &said, &error, "0\n"))
                << error.toStdString();
            // Restored bytes are compared by their SHA-256 digests, which keeps the failure output
            // short for files of several kilobytes.
            EXPECT_EQ(QCryptographicHash::hash(ReadTestFileOrMissing(Src(n)), QCryptographicHash::Sha256),
                      QCryptographicHash::hash(before[n], QCryptographicHash::Sha256)) << said.toStdString();
        }
    } else {
        // "trash:///<name>\t<original path>" a line.
        std::map<QString, QString> uriOf;
        // Each line is split at its first tab into the URI and the original path. The path is
        // unescaped and then decoded, and lines without a tab after the first byte are ignored.
        for (const QByteArray& line : listed.split('\n')) {
            const qsizetype tab = line.indexOf('\t');
            if (tab > 0)
                uriOf[QFile::decodeName(GioUnescape(line.mid(tab + 1)))] = QString::fromUtf8(line.left(tab));
        }
        // Exactly three entries show that the trash holds these files and nothing else.
        ASSERT_EQ(uriOf.size(), names.size()) << listed.toStdString();
        for (const QString& n : names) {
            SCOPED_TRACE(n.toStdString());
            ASSERT_EQ(uriOf.count(Src(n)), 1u) << listed.toStdString();
            const QString uri = uriOf[Src(n)];
            EXPECT_TRUE(uri.startsWith(QStringLiteral("trash:///"))) << uri.toStdString();
            QByteArray ignored;
            // gio restores by the trash URI it listed, not by the original path.
            ASSERT_TRUE(RunTrashTool(home, data, tool, {QStringLiteral("trash"), QStringLiteral("--restore"), uri}, &ignored,
                                     &error))
                << error.toStdString();
            QString restored = Src(n);
            if (!Exists(restored)) {
                // gio 2.74 restores to the name as it prints it, non-ASCII bytes spelt \xNN; the
                // original path it listed above is right, so the bytes are looked for there.
                QByteArray spelt;
                // Rebuilds gio's spelling of the name: ASCII bytes other than the backslash stay,
                // and every other byte becomes "\x" plus two lowercase hex digits. For example,
                // byte 0xE5 becomes "\xe5". Only a name that changes this way is looked for under
                // the spelt path.
                for (char c : QFile::encodeName(n))
                    spelt += uchar(c) < 0x80 && c != '\\'
                        ? QByteArray(1, c)
                        : QByteArray("\\x") + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
                if (spelt != QFile::encodeName(n)) {
                    restored = Src(QFile::decodeName(spelt));
                    std::cout << "gio restored " << n.toStdString() << " as " << spelt.constData() << "\n";
                }
            }
            EXPECT_EQ(QCryptographicHash::hash(ReadTestFileOrMissing(restored), QCryptographicHash::Sha256),
                      QCryptographicHash::hash(before[n], QCryptographicHash::Sha256));
        }
    }
    // The trash is empty again: the restore took the files and their information away.
    EXPECT_TRUE(QDir(Trash(QStringLiteral("files"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(Trash(QStringLiteral("info"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// Pasting or dropping files into the folder they come from does nothing; a folder never goes into
// itself or one of its own folders.
TEST_F(FileBatchTest, OwnFolderIsANoOpAndAFolderNeverGoesIntoItself)
{
    Write(Src(QStringLiteral("a.jpg")), Bytes(QStringLiteral("a")));
    Write(Src(QStringLiteral("sub/deeper/b.jpg")), Bytes(QStringLiteral("b")));
    // The listing before the runs. Both operations must leave it exactly as it was.
    const QStringList before = QDir(Src()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (TBatchOperation op : {TBatchOperation::Copy, TBatchOperation::Move}) {
        SCOPED_TRACE(int(op));
        int asked = 0;
        // KeepBoth would make "(2)" copies if the same folder were taken for another one, so an
        // unchanged listing and no questions show the no-op.
        const TBatchCallbacks callbacks = Answering(TCollisionChoice::KeepBoth, false, &asked);
        // The same folder spelt otherwise.
        TBatchRequest same{op, {Src(QStringLiteral("a.jpg")), Src(QStringLiteral("sub"))}, Src() + QStringLiteral("/./")};
        // The destination Src() + "/./" is the source folder written another way, and both sources
        // come back Unchanged.
        TBatchReport report = RunFileBatch(same, callbacks);
        EXPECT_EQ(report.Files[0].Outcome, TFileOutcome::Unchanged);
        EXPECT_EQ(report.Files[1].Outcome, TFileOutcome::Unchanged);
        EXPECT_TRUE(report.AllDone());
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(QDir(Src()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

        // Copying or moving sub into itself, or into its own subfolder deeper, fails with a
        // message that it cannot go inside itself.
        for (const QString& into : {Src(QStringLiteral("sub")), Src(QStringLiteral("sub/deeper"))}) {
            const TBatchRequest self{op, {Src(QStringLiteral("sub"))}, into};
            report = RunFileBatch(self, callbacks);
            EXPECT_EQ(report.Files[0].Outcome, TFileOutcome::Failed);
            EXPECT_TRUE(report.Files[0].Message.contains(QStringLiteral("それ自身の中")));
            EXPECT_TRUE(BatchSummary(self, report).contains(QStringLiteral("それ自身の中")));
        }
        // sub still holds only deeper, and deeper only b.jpg, so nothing was nested by either
        // attempt.
        EXPECT_EQ(QDir(Src(QStringLiteral("sub"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("deeper")});
        EXPECT_EQ(QDir(Src(QStringLiteral("sub/deeper"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("b.jpg")});
    }
}

// Folders are copied file by file and moved by a rename, or across devices file by file with the
// emptied folders removed; a folder that exists is merged into when the answer is Replace.
TEST_F(FileBatchTest, FoldersAreCopiedAndMovedWhole)
{
    // 2.jpg is 3 MiB (3 << 20 bytes), and the other files are 3000 bytes.
    const std::map<QString, QByteArray> tree = {{QStringLiteral("f/1.jpg"), Bytes(QStringLiteral("1"))},
                                                {QStringLiteral("f/g/2.jpg"), Bytes(QStringLiteral("2"), 3 << 20)},
                                                {QStringLiteral("f/g/h/3.jpg"), Bytes(QStringLiteral("3"))}};
    const auto make = [&](const QString& root) {
        for (const auto& [name, bytes] : tree)
            Write(root + QLatin1Char('/') + name, bytes);
    };
    const auto same = [&](const QString& root) {
        for (const auto& [name, bytes] : tree)
            EXPECT_EQ(ReadTestFileOrMissing(root + QLatin1Char('/') + name), bytes) << (root + name).toStdString();
    };
    make(Src());
    int asked = 0;
    // Dst is empty on this first copy, so no question is asked and asked stays 0.
    TBatchReport report = RunFileBatch({TBatchOperation::Copy, {Src(QStringLiteral("f"))}, Dst()},
                                       Answering(TCollisionChoice::Replace, false, &asked));
    EXPECT_TRUE(report.AllDone());
    same(Src());
    same(Dst());
    // Again with Replace: merged into, every file asked about.
    Write(Dst(QStringLiteral("f/1.jpg")), "changed");
    // Run again onto the existing tree, answered Replace per file. The folders f, g and h are
    // asked about as well as every file, and Replace merges into them.
    report = RunFileBatch({TBatchOperation::Copy, {Src(QStringLiteral("f"))}, Dst()},
                          Answering(TCollisionChoice::Replace, false, &asked));
    EXPECT_TRUE(report.AllDone());
    EXPECT_EQ(asked, 6);    // f, 1.jpg, g, 2.jpg, h, 3.jpg
    same(Dst());

    QDir(Dst()).removeRecursively();
    QDir().mkpath(Dst());
    // Without callbacks, and with nothing in Dst to collide with, the move needs no answers.
    report = RunFileBatch({TBatchOperation::Move, {Src(QStringLiteral("f"))}, Dst()});
    EXPECT_TRUE(report.AllDone());
    EXPECT_FALSE(Exists(Src(QStringLiteral("f"))));
    same(Dst());

    // Across devices, from memory to the disk.
    QTemporaryDir shm(QStringLiteral("/dev/shm/orvi-batch-XXXXXX"));
    // A second device is shown by /dev/shm and Dst having different st_dev values. Otherwise the
    // rest is skipped.
    struct stat a {}, b {};
    if (!shm.isValid() || ::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(Dst()).constData(), &b) != 0
        || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second device";
    make(shm.path());
    QDir(Dst()).removeRecursively();
    QDir().mkpath(Dst());
    // The move from /dev/shm crosses devices. The tree must arrive whole and be gone from the
    // source, folders included.
    report = RunFileBatch({TBatchOperation::Move, {shm.filePath(QStringLiteral("f"))}, Dst()});
    // The summary is built with an empty request here and serves only as failure text.
    EXPECT_TRUE(report.AllDone()) << BatchSummary({}, report).toStdString();
    EXPECT_FALSE(Exists(shm.filePath(QStringLiteral("f"))));
    same(Dst());
}

// One worker stops right after the file under way; several finish the files they hold.
TEST_F(FileBatchTest, CancelStopsBetweenFilesAndSaysWhatWasNotDone)
{
    // One worker and four workers, each moving twelve files p00.jpg to p11.jpg, named with two
    // zero-padded digits.
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        QDir(Src()).removeRecursively();
        QDir(Dst()).removeRecursively();
        QDir().mkpath(Dst());
        TBatchRequest request{TBatchOperation::Move, {}, Dst(), threads};
        for (int i = 0; i < 12; ++i) {
            const QString n = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            Write(Src(n), Bytes(n));
            request.Sources << Src(n);
        }
        std::atomic<bool> cancel{false};
        std::vector<int> seen;
        TBatchCallbacks callbacks;
        callbacks.Cancel = &cancel;
        // Progress comes before each file with the count done so far. Setting the cancel at done
        // == 2 lets the third file finish, so one worker reports 0, 1, 2 and moves three files.
        callbacks.Progress = [&](int done, int total, const QString&) {
            EXPECT_EQ(total, 12);
            seen.push_back(done);
            if (done == 2)
                cancel = true;
        };
        const TBatchReport report = RunFileBatch(request, callbacks);
        // One worker stops after the third file; several may already hold every file when the
        // cancel comes (then nothing is left to cancel).
        if (threads == 1) {
            EXPECT_TRUE(report.Cancelled);
        }
        int done = 0;
        for (int i = 0; i < 12; ++i) {
            const QString n = QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            const TFileOutcome outcome = report.Files[size_t(i)].Outcome;
            // Every file is either moved whole or left whole in the source, never in both places
            // or neither.
            ASSERT_TRUE(outcome == TFileOutcome::Done || outcome == TFileOutcome::Cancelled);
            EXPECT_EQ(ReadTestFileOrMissing(outcome == TFileOutcome::Done ? Dst(n) : Src(n)), Bytes(n));
            EXPECT_FALSE(Exists(outcome == TFileOutcome::Done ? Src(n) : Dst(n)));
            done += outcome == TFileOutcome::Done;
        }
        if (threads == 1) {
            EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
            EXPECT_EQ(done, 3);
        }
        const QString summary = BatchSummary(request, report);
        // The summary counts done files out of 12. With one worker the last file is listed as not
        // done because of the cancel.
        EXPECT_TRUE(summary.contains(QStringLiteral("12 個のうち %1 個のファイルを").arg(done))) << summary.toStdString();
        if (threads == 1) {
            EXPECT_TRUE(summary.contains(QStringLiteral("- p11.jpg: キャンセルされたため"))) << summary.toStdString();
        }
        // A cancelled batch is no failure, and its done line names the count moved out of 12 and
        // the cancel.
        if (report.Cancelled) {
            EXPECT_LT(done, 12);
            EXPECT_FALSE(SummarizeBatch(request, report).Failure) << "a cancel is no failure";
            EXPECT_EQ(BatchDoneLine(request, report),
                      QStringLiteral("%1 個のファイルを移動しました（12 個のうち）　キャンセルされました").arg(done));
        } else {
            EXPECT_EQ(done, 12);
        }
    }
}

// Faults of the disk at each operation's steps: the file is reported with the failed step and the
// system's reason, every source is as it was, and no part of a copy is left behind.
TEST_F(FileBatchTest, DiskFaultsLeaveEverySourceAndReportTheFailure)
{
    struct Case {
        const char* Name;
        TBatchOperation Operation;
        TSafeStep Step;
        int Error;
        // Collide: the target exists and the only answer given is Replace.
        bool Collide;       // the target exists and the answer is Replace
        bool Done;          // the batch still succeeds (a move across devices)
        const char* Says;
    };
    const Case cases[] = {
        {"copy, disk full", TBatchOperation::Copy, TSafeStep::Write, ENOSPC, false, false, "書き込み"},
        {"copy, read-only destination", TBatchOperation::Copy, TSafeStep::CreateTemp, EROFS, false, false, "一時ファイル"},
        {"copy, flushing fails", TBatchOperation::Copy, TSafeStep::Sync, EIO, false, false, "ディスクへの書き出し"},
        {"replace, disk full", TBatchOperation::Copy, TSafeStep::Write, ENOSPC, true, false, "書き込み"},
        {"replace, read-only destination", TBatchOperation::Copy, TSafeStep::Rename, EROFS, true, false, "名前の変更"},
        {"move, read-only destination", TBatchOperation::Move, TSafeStep::Rename, EROFS, false, false, "名前の変更"},
        {"move across devices", TBatchOperation::Move, TSafeStep::Rename, EXDEV, false, true, ""},
        {"move across devices, disk full", TBatchOperation::Move, TSafeStep::Write, ENOSPC, false, false, "書き込み"},
        {"move across devices, compare fails", TBatchOperation::Move, TSafeStep::Compare, EIO, false, false, "コピーとコピー元の照合"},
        {"replace by a move, disk full", TBatchOperation::Move, TSafeStep::Write, ENOSPC, true, false, "書き込み"},
        {"delete, read-only file system", TBatchOperation::Delete, TSafeStep::TrashRename, EROFS, false, false, "ごみ箱"},
        {"delete, across devices", TBatchOperation::Delete, TSafeStep::TrashRename, EXDEV, false, false, "ごみ箱"},
        {"delete, trash information", TBatchOperation::Delete, TSafeStep::TrashInfo, ENOSPC, false, false, "ごみ箱情報"},
    };
    // The content is 2 MiB plus 17 bytes.
    const QByteArray content = Bytes(QStringLiteral("source"), (2 << 20) + 17);
    const QByteArray old = Bytes(QStringLiteral("old"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Src()).removeRecursively();
        QDir(Dst()).removeRecursively();
        QDir().mkpath(Dst());
        Write(Src(QStringLiteral("a.jpg")), content);
        Write(Src(QStringLiteral("b.jpg")), content);
        if (c.Collide)
            Write(Dst(QStringLiteral("a.jpg")), old);
        // A move faulted at any step other than Rename must first be pushed onto the cross-device
        // path. The hook gives EXDEV to its first rename.
        const bool crossDevice = c.Operation == TBatchOperation::Move && c.Step != TSafeStep::Rename;
        int renames = 0;
        bool fired = false;
        // Only the first file meets the fault; the second shows that the batch goes on.
        SafeFileFaultHook = [&](TSafeStep step) {
            if (fired)
                return 0;
            if (crossDevice && step == TSafeStep::Rename && renames++ == 0)
                return EXDEV;
            if (step == c.Step) {
                fired = true;
                return c.Error;
            }
            return 0;
        };
        const TBatchRequest request{c.Operation, {Src(QStringLiteral("a.jpg")), Src(QStringLiteral("b.jpg"))}, Dst(), 1};
        int asked = 0;
        const TBatchReport report = RunFileBatch(request, Answering(TCollisionChoice::Replace, false, &asked));
        // The hook is cleared before the checks read files, so they see the disk as it is.
        SafeFileFaultHook = nullptr;
        EXPECT_TRUE(fired);
        // A question comes only when a.jpg already exists in the destination.
        EXPECT_EQ(asked, c.Collide ? 1 : 0);
        const TBatchFileResult& a = report.Files[0];
        EXPECT_EQ(report.Files[1].Outcome, TFileOutcome::Done);
        // The plain "move across devices" case gets EXDEV from its one Rename step. Falling back
        // to copying succeeds, so a.jpg is Done and moved.
        if (c.Done) {
            EXPECT_EQ(a.Outcome, TFileOutcome::Done) << a.Message.toStdString();
            EXPECT_FALSE(Exists(Src(QStringLiteral("a.jpg"))));
            EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("a.jpg"))), content);
            continue;
        }
        EXPECT_EQ(a.Outcome, TFileOutcome::Failed);
        // The message names the failed step and carries the system's text for the errno.
        EXPECT_TRUE(a.Message.contains(QString::fromUtf8(c.Says))) << a.Message.toStdString();
        EXPECT_TRUE(a.Message.contains(SystemErrorText(c.Error))) << a.Message.toStdString();
        EXPECT_EQ(ReadTestFileOrMissing(Src(QStringLiteral("a.jpg"))), content);
        if (c.Operation != TBatchOperation::Delete) {
            // The destination holds either the old file or nothing ("<missing>"), never a partial
            // copy. A delete has no destination to check.
            EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("a.jpg"))), c.Collide ? old : QByteArray("<missing>"));
        }
        EXPECT_TRUE(Leftovers(Dst()).isEmpty()) << Leftovers(Dst()).join(u' ').toStdString();
        const QString summary = BatchSummary(request, report);
        // Only b.jpg counts as done, the summary repeats a.jpg's message, and the batch counts as
        // a failure.
        EXPECT_TRUE(summary.contains(QStringLiteral("2 個のうち 1 個"))) << summary.toStdString();
        EXPECT_TRUE(summary.contains(QStringLiteral("- a.jpg: ") + a.Message)) << summary.toStdString();
        EXPECT_TRUE(SummarizeBatch(request, report).Failure);
    }
}

// The target's name is taken while the copy is under way: the newcomer is asked about like any
// collision and left alone unless replaced.
TEST_F(FileBatchTest, TargetAppearingMeanwhileIsAskedAbout)
{
    const QByteArray content = Bytes(QStringLiteral("source")), intruder = Bytes(QStringLiteral("intruder"));
    // Six cases: copy and move, each answered Skip, KeepBoth or Replace.
    for (TBatchOperation op : {TBatchOperation::Copy, TBatchOperation::Move})
        for (TCollisionChoice choice : {TCollisionChoice::Skip, TCollisionChoice::KeepBoth, TCollisionChoice::Replace}) {
            SCOPED_TRACE(int(op) * 10 + int(choice));
            QDir(Dst()).removeRecursively();
            QDir().mkpath(Dst());
            Write(Src(QStringLiteral("a.jpg")), content);
            bool made = false;
            // The step that places the file: the name is taken just before it.
            SafeFileFaultHook = [&](TSafeStep step) {
                if (step == TSafeStep::Rename && !made) {
                    made = true;
                    Write(Dst(QStringLiteral("a.jpg")), intruder);
                }
                return 0;
            };
            int asked = 0;
            const TBatchReport report = RunFileBatch({op, {Src(QStringLiteral("a.jpg"))}, Dst(), 1},
                                                     Answering(choice, false, &asked));
            SafeFileFaultHook = nullptr;
            // There was no collision at the start, yet exactly one question is asked, about the
            // intruder.
            EXPECT_EQ(asked, 1);
            const TBatchFileResult& r = report.Files[0];
            switch (choice) {
            case TCollisionChoice::Skip:
                EXPECT_EQ(r.Outcome, TFileOutcome::Skipped);
                EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("a.jpg"))), intruder);
                EXPECT_EQ(ReadTestFileOrMissing(Src(QStringLiteral("a.jpg"))), content);
                break;
            case TCollisionChoice::KeepBoth:
                EXPECT_EQ(r.Outcome, TFileOutcome::Done);
                EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("a.jpg"))), intruder);
                EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("a (2).jpg"))), content);
                break;
            case TCollisionChoice::Replace:
                EXPECT_EQ(r.Outcome, TFileOutcome::Done) << r.Message.toStdString();
                EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("a.jpg"))), content);
                break;
            }
            // The source stays for a copy, and for a move whose file was not Done.
            EXPECT_EQ(Exists(Src(QStringLiteral("a.jpg"))), op == TBatchOperation::Copy || r.Outcome != TFileOutcome::Done);
            EXPECT_TRUE(Leftovers(Dst()).isEmpty());
        }
}

// Sources gone, the destination folder removed during the batch, names that are not text.
TEST_F(FileBatchTest, VanishedFilesFoldersAndUnreadableNamesAreReported)
{
    const QByteArray content = Bytes(QStringLiteral("x"));
    // Four sources in order: 1.jpg, gone.jpg (never written), 2.jpg and 3.jpg. One worker keeps
    // the order fixed.
    TBatchRequest request{TBatchOperation::Copy, {}, Dst(), 1};
    for (const char* n : {"1.jpg", "2.jpg", "3.jpg"}) {
        Write(Src(n), content);
        request.Sources << Src(n);
    }
    request.Sources.insert(1, Src(QStringLiteral("gone.jpg")));
    TBatchCallbacks callbacks;
    // At done == 2, 1.jpg and gone.jpg are behind. The destination folder is then removed and not
    // recreated, so 2.jpg and 3.jpg fail with a message about the chosen folder.
    callbacks.Progress = [&](int done, int, const QString&) {
        if (done == 2)
            QDir(Dst()).removeRecursively();
    };
    TBatchReport report = RunFileBatch(request, callbacks);
    EXPECT_EQ(report.Files[0].Outcome, TFileOutcome::Done);
    EXPECT_EQ(report.Files[1].Outcome, TFileOutcome::Failed);
    EXPECT_TRUE(report.Files[1].Message.contains(QStringLiteral("もうありません")));
    for (int i : {2, 3}) {
        EXPECT_EQ(report.Files[size_t(i)].Outcome, TFileOutcome::Failed);
        EXPECT_TRUE(report.Files[size_t(i)].Message.contains(QStringLiteral("指定したフォルダ")));
    }
    // Nothing is taken from the sources whether their copy failed or not.
    for (const char* n : {"1.jpg", "2.jpg", "3.jpg"})
        EXPECT_EQ(ReadTestFileOrMissing(Src(n)), content);

    // A name that is not UTF-8: the folder is copied without it, and says so.
    QDir().mkpath(Dst());
    QDir().mkpath(Src(QStringLiteral("odd")));
    // The name's bytes are not valid UTF-8, so the file is created with open() on the raw bytes
    // rather than through Qt.
    const QByteArray raw = QFile::encodeName(Src(QStringLiteral("odd/"))) + QByteArray("\xff\xfe.jpg");
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "odd", 3), 3);
    ::close(fd);
    Write(Src(QStringLiteral("odd/fine.jpg")), content);
    // A copy and then a move of the folder. Each reports the folder Failed, with one inner entry
    // naming UTF-8, and still copies fine.jpg. The odd file stays in src.
    for (TBatchOperation op : {TBatchOperation::Copy, TBatchOperation::Move}) {
        request = {op, {Src(QStringLiteral("odd"))}, Dst()};
        int asked = 0;
        report = RunFileBatch(request, Answering(TCollisionChoice::Replace, true, &asked));
        EXPECT_EQ(report.Files[0].Outcome, TFileOutcome::Failed);
        ASSERT_EQ(report.Inner.size(), 1u);
        EXPECT_TRUE(report.Inner[0].Message.contains(QStringLiteral("UTF-8")));
        EXPECT_TRUE(BatchSummary(request, report).contains(QStringLiteral("UTF-8")));
        EXPECT_EQ(ReadTestFileOrMissing(Dst(QStringLiteral("odd/fine.jpg"))), content);
        // access() checks the raw name, which has no QString form that would find it again.
        EXPECT_EQ(::access(raw.constData(), F_OK), 0);  // still where it was
    }
    // The same name as a source of its own.
    request = {TBatchOperation::Copy, {QFile::decodeName(raw)}, Dst()};
    // The same unreadable name given directly as a source fails with a UTF-8 message.
    report = RunFileBatch(request);
    EXPECT_EQ(report.Files[0].Outcome, TFileOutcome::Failed);
    EXPECT_TRUE(report.Files[0].Message.contains(QStringLiteral("UTF-8"))) << report.Files[0].Message.toStdString();
    ::unlink(raw.constData());  // Qt cannot name it to remove it
}

} // namespace
