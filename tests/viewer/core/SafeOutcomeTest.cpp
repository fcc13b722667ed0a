// How the commands act on the safe layer's one result: a batch into a second path of the source's
// own folder, a source swapped while it is copied or rewritten before it is removed, a turn whose
// trash move and swap back both fail or whose picture another program exchanges, folders that cannot
// be flushed, the temporary files a killed process leaves in a folder, and a second process that
// renames the pictures while the commands work.
#include "tests/SecondPath.h"
#include "tests/SafeFaults.h"
#include "tests/TestFile.h"

#include "platform/SafeFile.h"
#include "tests/viewer/TestPictures.h"
#include "viewer/core/FileBatch.h"
#include "viewer/core/ImageCache.h"
#include "viewer/core/ImportRun.h"
#include "viewer/core/LosslessJpeg.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace viewer_test;

namespace {

QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

class SafeOutcomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("data"))));
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("src"))));
        ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("dst"))));
    }
    void TearDown() override
    {
        SafeFileFaultHook = nullptr;
        SafeFileClockHook = nullptr;
        qunsetenv("XDG_DATA_HOME");
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = Path(name);
        EXPECT_TRUE(WriteTestFile(path, bytes)) << path.toStdString();
        return path;
    }
    QStringList TrashFiles() const { return Entries(Path(QStringLiteral("data/Trash/files"))); }

    QTemporaryDir m_dir;
};

// A camera card: a folder on another device than the test's folder, or none (the test is skipped).
std::unique_ptr<QTemporaryDir> CardFolder(const QString& here)
{
    struct stat a {}, shm {};
    if (::stat(QFile::encodeName(here).constData(), &a) != 0 || ::stat("/dev/shm", &shm) != 0
        || a.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        return nullptr;
    auto card = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/orvi-card-XXXXXX"));
    return card->isValid() ? std::move(card) : nullptr;
}

TBatchCallbacks Replacing(int* asked)
{
    TBatchCallbacks callbacks;
    callbacks.Collision = [=](const TCollision&) {
        ++*asked;
        return TCollisionAnswer{TCollisionChoice::Replace, false};
    };
    return callbacks;
}

} // namespace

// Moving (or copying) a picture with 置き換える into a second path of its own folder, or onto a hard
// link of itself: the picture is never copied over itself and never removed.
TEST_F(SafeOutcomeTest, BatchIntoASecondPathOfItsOwnFolderKeepsThePicture)
{
    const QByteArray picture = QByteArray("\xFF\xD8 the only copy ", 18).repeated(500);
    const QString view = Path(QStringLiteral("view"));
    const TSecondPath second(Path(QStringLiteral("src")), view);
    ASSERT_NE(second.Kind(), TSecondPath::None);
    for (const TBatchOperation operation : {TBatchOperation::Move, TBatchOperation::Copy}) {
        for (const bool hardLink : {false, true}) {
            SCOPED_TRACE(std::string(operation == TBatchOperation::Move ? "move" : "copy") + " through a "
                         + (hardLink ? "hard link" : second.What()));
            const QString source = Write(QStringLiteral("src/pic.jpg"), picture);
            const QString destination = hardLink ? Path(QStringLiteral("dst")) : view;
            const QString other = destination + QStringLiteral("/pic.jpg");
            if (hardLink) {
                QFile::remove(other);
                ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(other).constData()), 0);
            }
            int asked = 0;
            const TBatchRequest request{operation, {source}, destination, 1};
            const TBatchReport report = RunFileBatch(request, Replacing(&asked));
            EXPECT_EQ(ReadTestFileOrMissing(source), picture) << "the picture is gone";
            EXPECT_EQ(ReadTestFileOrMissing(other), picture);
            EXPECT_EQ(Entries(Path(QStringLiteral("src"))), QStringList{QStringLiteral("pic.jpg")});
            const TBatchFileResult& r = report.Files[0];
            if (!hardLink && second.Kind() == TSecondPath::Link) {
                // A linked folder is known by its real path: the file is already in that folder.
                EXPECT_EQ(r.Outcome, TFileOutcome::Unchanged) << r.Message.toStdString();
                continue;
            }
            EXPECT_EQ(asked, 0) << "replacing a file by itself is not a question";
            EXPECT_EQ(r.Outcome, TFileOutcome::Skipped);
            EXPECT_TRUE(r.Message.contains(QStringLiteral("同じファイル"))) << r.Message.toStdString();
            EXPECT_TRUE(BatchSummary(request, report).contains(r.Message));
        }
    }
}

// A move that replaces a file, with the source's name given to another file while the copy is
// slowed to a stop: the newcomer is not removed, the target holds the copy of the original, and the
// batch says the source was kept. A folder that cannot be flushed after a replacing copy: done, with
// a note in the summary.
TEST_F(SafeOutcomeTest, BatchKeepsASwappedSourceAndNotesAnUnflushedFolder)
{
    const QByteArray original = QByteArray("original picture ", 17).repeated(4000);
    const QString source = Write(QStringLiteral("src/a.jpg"), original);
    const QString target = Write(QStringLiteral("dst/a.jpg"), "old");
    const QString newcomer = Write(QStringLiteral("newcomer.jpg"), "newcomer");
    bool swapped = false;
    SafeFileFaultHook = SwapInDuringCopy(newcomer, source, swapped);
    int asked = 0;
    const TBatchRequest move{TBatchOperation::Move, {source}, Path(QStringLiteral("dst")), 1};
    TBatchReport report = RunFileBatch(move, Replacing(&asked));
    SafeFileFaultHook = nullptr;
    ASSERT_TRUE(swapped);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(report.Files[0].Outcome, TFileOutcome::Failed) << "not reported as moved";
    EXPECT_FALSE(report.Files[0].Message.isEmpty());
    EXPECT_EQ(ReadTestFileOrMissing(source), QByteArray("newcomer"));
    EXPECT_EQ(ReadTestFileOrMissing(target), original);

    // Copy over an existing file; the folder cannot be flushed afterwards.
    Write(QStringLiteral("dst/a.jpg"), "old");
    SafeFileFaultHook = [](TSafeStep step) { return step == TSafeStep::SyncFolder ? EIO : 0; };
    const TBatchRequest copy{TBatchOperation::Copy, {source}, Path(QStringLiteral("dst")), 1};
    report = RunFileBatch(copy, Replacing(&asked));
    SafeFileFaultHook = nullptr;
    EXPECT_EQ(report.Files[0].Outcome, TFileOutcome::Done);
    EXPECT_TRUE(report.AllDone());
    EXPECT_TRUE(report.HasNotes());
    EXPECT_EQ(ReadTestFileOrMissing(target), QByteArray("newcomer"));
    const QString summary = BatchSummary(copy, report);
    EXPECT_TRUE(summary.contains(QStringLiteral("1 個のうち 1 個のファイルを"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("まだディスクに確実には記録されていません"))) << summary.toStdString();
}

// Moves by rename on one device and files sent to the trash whose folders cannot be flushed: done,
// each with the note that it is not yet safely on the disk, in the batch's and the import's summary.
TEST_F(SafeOutcomeTest, MovesAndTrashingNotYetOnTheDiskSaySo)
{
    const QString dst = Path(QStringLiteral("dst"));
    struct Case {
        const char* what;
        std::function<std::pair<bool, QString>(const QString& source)> run; // done, the summary
    };
    const Case cases[] = {
        {"batch move", [&](const QString& source) {
             const TBatchRequest request{TBatchOperation::Move, {source}, dst, 1};
             const TBatchReport report = RunFileBatch(request, {});
             return std::pair{report.Files[0].Outcome == TFileOutcome::Done && report.HasNotes(),
                              BatchSummary(request, report)};
         }},
        {"batch trash", [&](const QString& source) {
             const TBatchRequest request{TBatchOperation::Delete, {source}, QString(), 1};
             const TBatchReport report = RunFileBatch(request, {});
             return std::pair{report.Files[0].Outcome == TFileOutcome::Done && report.HasNotes(),
                              BatchSummary(request, report)};
         }},
        {"import move", [&](const QString& source) {
             TImportRequest request;
             request.Mode = TImportMode::Move;
             request.Destination = dst;
             request.Jobs.push_back({source, dst + QStringLiteral("/2024/a.jpg"), 7});
             const TImportReport report = RunImport(request, {});
             return std::pair{report.Success() && report.Jobs[0].Status == TImportStatus::Moved,
                              ImportSummary(request, report).Text()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = Write(QStringLiteral("src/a.jpg"), "picture");
        SafeFileFaultHook = [](TSafeStep step) { return step == TSafeStep::SyncFolder ? EIO : 0; };
        const auto [done, summary] = c.run(source);
        SafeFileFaultHook = nullptr;
        EXPECT_TRUE(done) << summary.toStdString();
        EXPECT_FALSE(QFileInfo::exists(source));
        EXPECT_TRUE(summary.contains(QStringLiteral("まだディスクに確実には記録されていません"))) << summary.toStdString();
        EXPECT_TRUE(summary.contains(QStringLiteral("注意:"))) << summary.toStdString();
        QDir(dst).removeRecursively();
        QDir().mkpath(dst);
    }
}

// A camera-card move across devices whose source name is taken by another file during the copy, or
// whose source is rewritten in place after the copy was compared (its time put back): the source
// stays as it is, the copy of the original is in place, and the file is reported as not deleted. An
// editor's save of the source while its removal is held: the newer version stays, the move is done.
TEST_F(SafeOutcomeTest, ImportKeepsASourceSwappedOrRewrittenBeforeItsRemoval)
{
    const auto card = CardFolder(m_dir.path());
    if (!card)
        GTEST_SKIP() << "/dev/shm is not another device here";
    const QByteArray original = QByteArray("\xFF\xD8 card picture ", 16).repeated(70000);
    const QByteArray edited = QByteArray(original).replace("card", "CARD");
    const QString source = card->filePath(QStringLiteral("IMG_0001.JPG"));
    const QString newcomer = card->filePath(QStringLiteral("other"));
    bool swapped = false;
    struct Case {
        const char* what;
        std::function<std::function<int(TSafeStep)>()> hook;
        TImportStatus status;
        QByteArray atSource;
    };
    const Case cases[] = {
        {"swapped during the copy", [&] { return SwapInDuringCopy(newcomer, source, swapped); },
         TImportStatus::SourceNotDeleted, QByteArray("newcomer")},
        {"rewritten in place after the compare",
         [&] { return Meddling({{TSafeStep::SyncFolder, 1, [&] { RewriteKeepingTime(source, edited); }}}); },
         TImportStatus::SourceNotDeleted, edited},
        {"saved over while its removal is held",
         [&] { return Meddling({{TSafeStep::Unlink, 3, [&] { SaveOver(source, "newer"); }}}); }, TImportStatus::Moved,
         QByteArray("newer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteTestFile(source, original));
        ASSERT_TRUE(WriteTestFile(newcomer, "newcomer"));
        TImportRequest request;
        request.Mode = TImportMode::Move;
        request.Destination = Path(QStringLiteral("dst"));
        request.Threads = 1;
        const QString target = request.Destination + QStringLiteral("/2024/0001.JPG");
        QFile::remove(target);
        request.Jobs.push_back({source, target, qint64(original.size())});
        SafeFileFaultHook = c.hook();
        const TImportReport report = RunImport(request, {});
        SafeFileFaultHook = nullptr;
        ASSERT_EQ(report.Jobs.size(), 1u);
        EXPECT_EQ(report.Jobs[0].Status, c.status) << report.Jobs[0].Message.toStdString();
        EXPECT_EQ(report.Jobs[0].Message.isEmpty(), c.status == TImportStatus::Moved);
        EXPECT_EQ(report.Errors, c.status == TImportStatus::Moved ? 0 : 1);
        EXPECT_EQ(ReadTestFileOrMissing(source), c.atSource);
        EXPECT_EQ(ReadTestFileOrMissing(target), original);
    }
    EXPECT_TRUE(swapped);
}

// A turn that sends the original to the trash, on a volume without hard links, where both the move
// into the trash and the swap back fail: the turned picture is in place, so the turn is done (not
// to be done again), and the temporary file holds the only copy of the original and stays; the
// message says where it is. A folder that cannot be flushed: the turn is
// done (not to be done again) and says it is not yet safely on the disk.
TEST_F(SafeOutcomeTest, TurnKeepsTheTemporaryFileThatHoldsTheOriginal)
{
    const QByteArray original =
        ExifJpeg(JpegOf(QuartersPicture(QSize(64, 48), {Qt::red, Qt::green, Qt::blue, Qt::white})), 1);
    const QString path = Write(QStringLiteral("src/P.jpg"), original);
    SafeFileFaultHook = DoubleFaultWithoutLinks();
    TRotateResult r = DoLossLessRolate(path, 1, roTrash, false);
    SafeFileFaultHook = nullptr;
    EXPECT_TRUE(r.Ok);
    QStringList temps = QDir(Path(QStringLiteral("src"))).entryList({QStringLiteral("FLLLR*.tmp")}, QDir::Files);
    ASSERT_EQ(temps.size(), 1) << "the temporary file holding the original was removed";
    const QString temp = Path(QStringLiteral("src/") + temps.first());
    EXPECT_EQ(ReadTestFileOrMissing(temp), original);
    EXPECT_NE(ReadTestFileOrMissing(path), original); // the turned picture is in place
    EXPECT_TRUE(r.Message.contains(temp)) << r.Message.toStdString();
    QFile::remove(temp);

    SafeFileFaultHook = [](TSafeStep step) { return step == TSafeStep::SyncFolder ? EIO : 0; };
    const QByteArray turned = ReadTestFileOrMissing(path);
    r = DoLossLessRolate(path, 1, roRewrite, false);
    SafeFileFaultHook = nullptr;
    EXPECT_TRUE(r.Ok) << "done, so that nobody turns it a second time";
    EXPECT_TRUE(r.Message.contains(QStringLiteral("まだディスクに確実には記録されていません"))) << r.Message.toStdString();
    EXPECT_NE(ReadTestFileOrMissing(path), turned);
    EXPECT_EQ(Entries(Path(QStringLiteral("src"))), QStringList{QStringLiteral("P.jpg")});
}

// A turn whose picture another program exchanges with another picture after it was read: the
// other picture is never replaced (nor sent to the trash); nothing is turned, and the user is told.
TEST_F(SafeOutcomeTest, TurnReplacesOnlyThePictureItRead)
{
    const QByteArray picture =
        ExifJpeg(JpegOf(QuartersPicture(QSize(64, 48), {Qt::red, Qt::green, Qt::blue, Qt::white})), 1);
    const QByteArray theirs = ExifJpeg(JpegOf(QuartersPicture(QSize(64, 48), {Qt::white, Qt::white, Qt::black, Qt::black})), 1);
    for (const int outcome : {int(roRewrite), int(roTrash)}) {
        SCOPED_TRACE(outcome);
        const QString path = Write(QStringLiteral("src/P.jpg"), picture);
        const QString other = Write(QStringLiteral("src/Q.jpg"), theirs);
        SafeFileFaultHook = Meddling({{TSafeStep::Rename, 1, [&] { ExchangeNames(path, other); }}});
        const TRotateResult r = DoLossLessRolate(path, 1, outcome, false);
        SafeFileFaultHook = nullptr;
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Message.contains(QStringLiteral("入れ替えられた"))) << r.Message.toStdString();
        EXPECT_EQ(ReadTestFileOrMissing(path), theirs);
        EXPECT_EQ(ReadTestFileOrMissing(other), picture);
        EXPECT_EQ(Entries(Path(QStringLiteral("src"))), QStringList({QStringLiteral("P.jpg"), QStringLiteral("Q.jpg")}));
        EXPECT_TRUE(TrashFiles().isEmpty());
    }
}

namespace {

// A second process that exchanges the names A and B without pause, from the moment it is made
// until it goes, as a program that renames files in a folder may.
class TRenamingProgram {
public:
    TRenamingProgram(const QString& a, const QString& b)
    {
        const QByteArray x = QFile::encodeName(a), y = QFile::encodeName(b);
        int started[2];
        if (::pipe(started) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(started[0]);
            for (bool told = false;; told = true) {
                ::renameat2(AT_FDCWD, x.constData(), AT_FDCWD, y.constData(), RENAME_EXCHANGE);
                if (!told)
                    ::close(started[1]);
            }
        }
        ::close(started[1]);
        char c;
        (void)!::read(started[0], &c, 1); // ends when the loop has begun
        ::close(started[0]);
    }
    ~TRenamingProgram()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    TRenamingProgram(const TRenamingProgram&) = delete;
    TRenamingProgram& operator=(const TRenamingProgram&) = delete;

private:
    pid_t m_pid = -1;
};

// Every file under the folders (hidden ones and the trash's included): content -> paths.
std::multimap<QByteArray, QString> Contents(const QStringList& folders)
{
    std::multimap<QByteArray, QString> all;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            all.emplace(ReadTestFile(path), path);
        }
    }
    return all;
}

// The user's own names: not hidden, not the trash's.
int AtUserNames(const std::multimap<QByteArray, QString>& all, const QByteArray& content)
{
    int n = 0;
    for (auto [i, end] = all.equal_range(content); i != end; ++i)
        n += !QFileInfo(i->second).fileName().startsWith(QLatin1Char('.')) && !i->second.contains(QLatin1String("/Trash/"));
    return n;
}

} // namespace

// A second process renames the pictures beside each command without pause: no picture is lost or
// sent to the trash in another's place, and nothing is reported done that was not. (Which way each
// run goes depends on the timing; what must hold holds for all of them.)
TEST_F(SafeOutcomeTest, CommandsBesideARenamingProgramLoseNothing)
{
    const auto card = CardFolder(m_dir.path());
    const QString src = Path(QStringLiteral("src")), dst = Path(QStringLiteral("dst"));
    const QString other = card ? card->path() : src;
    const QByteArray A = ExifJpeg(JpegOf(QuartersPicture(QSize(64, 48), {Qt::red, Qt::green, Qt::blue, Qt::white})), 1);
    const QByteArray B = ExifJpeg(JpegOf(QuartersPicture(QSize(64, 48), {Qt::black, Qt::white, Qt::white, Qt::black})), 1);
    // What a turn makes of each.
    std::map<QByteArray, QByteArray> turned;
    for (const QByteArray& x : {A, B}) {
        const QString path = Write(QStringLiteral("turned.jpg"), x);
        ASSERT_TRUE(DoLossLessRolate(path, 1, roRewrite, false).Ok);
        turned[x] = ReadTestFile(path);
        QFile::remove(path);
    }
    enum TCommand { MoveAcross, Import, MoveReplacing, Turn, TurnToTrash };
    const char* const names[] = {"move across devices", "import", "move replacing", "turn", "turn, the original to the trash"};
    constexpr int kRuns = 6;
    for (const TCommand command : {MoveAcross, Import, MoveReplacing, Turn, TurnToTrash}) {
        const bool turn = command == Turn || command == TurnToTrash;
        const QString folder = turn || command == MoveReplacing ? src : other + QStringLiteral("/race");
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::string(names[command]) + ", run " + std::to_string(run));
            for (const QString& f : {folder, dst, Path(QStringLiteral("data"))})
                QDir(f).removeRecursively();
            QDir().mkpath(folder);
            QDir().mkpath(dst);
            const QString a = folder + QStringLiteral("/a.jpg"), b = folder + QStringLiteral("/b.jpg");
            WriteTestFile(a, A);
            WriteTestFile(b, B);
            const QString target = command == Import ? dst + QStringLiteral("/2024/a.jpg") : dst + QStringLiteral("/a.jpg");
            if (command == MoveReplacing)
                WriteTestFile(target, "old");
            bool reported = false;
            {
                const TRenamingProgram renaming(a, b);
                if (command == Import) {
                    TImportRequest request;
                    request.Mode = TImportMode::Move;
                    request.Destination = dst;
                    request.Jobs.push_back({a, target, qint64(A.size())});
                    reported = RunImport(request, {}).Jobs[0].Status == TImportStatus::Moved;
                } else if (turn) {
                    reported = DoLossLessRolate(a, 1, command == Turn ? roRewrite : roTrash, false).Ok;
                } else {
                    int asked = 0;
                    const TBatchRequest request{TBatchOperation::Move, {a}, dst, 1};
                    reported = RunFileBatch(request, Replacing(&asked)).Files[0].Outcome == TFileOutcome::Done;
                }
            }
            const auto all = Contents({folder, dst, Path(QStringLiteral("data"))});
            for (const QByteArray& x : {A, B}) {
                // Each picture is at a name of the user's: as it was, moved, or turned.
                const bool done = turn && AtUserNames(all, turned[x]) > 0;
                EXPECT_TRUE(AtUserNames(all, x) > 0 || done) << "a picture is lost or out of the user's sight";
                if (command == TurnToTrash && !done) {
                    EXPECT_EQ(all.count(x), 1u) << "a picture not turned went to the trash";
                }
            }
            if (!reported)
                continue;
            if (turn) {
                const bool doneA = AtUserNames(all, turned[A]) > 0 && AtUserNames(all, A) == 0;
                const bool doneB = AtUserNames(all, turned[B]) > 0 && AtUserNames(all, B) == 0;
                EXPECT_TRUE(doneA != doneB) << "reported turned";
            } else {
                const QByteArray moved = ReadTestFile(target);
                EXPECT_TRUE(moved == A || moved == B);
                EXPECT_EQ(AtUserNames(all, moved), 1) << "reported moved, but still at its old name too";
            }
        }
    }
}

// Listing a folder clears the temporary files that a killed process of ours left there once they
// are old, and never lists them; a fresh one may belong to an operation under way and stays. Files
// that only look like ours (the user named them so) stay.
TEST_F(SafeOutcomeTest, ListingClearsStaleTemporaryFiles)
{
    const QString d = Path(QStringLiteral("src/"));
    Write(QStringLiteral("src/IMG_1.jpg"), "picture");
    const auto ours = [&](const QString& prefix, const QByteArray& bytes) {
        const TTempFile f = CreateTempFileIn(d, prefix);
        EXPECT_TRUE(WriteAll(f.Fd, f.Path, bytes.constData(), bytes.size()).Ok());
        ::close(f.Fd);
        return QFileInfo(f.Path).fileName();
    };
    ours(QStringLiteral(".orvi-"), "half a copy");
    const QString turn = ours(QStringLiteral("FLLLR"), "a turned picture");
    Write(QStringLiteral("src/notes.tmp"), "the user's");
    Write(QStringLiteral("src/FLLLRabcdef.tmp"), "the user's");
    Write(QStringLiteral("src/.orvi-backup.tmp"), "the user's");
    TFileList list;
    TMemoryStream stream;
    EXPECT_EQ(ListFolder(list, d, &stream, soName).Count, 1);
    const QStringList fresh = Entries(d);
    EXPECT_EQ(fresh.size(), 6) << "fresh ones stay";

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    SafeFileClockHook = [now] { return now + kStaleTempSeconds + 1; };
    EXPECT_EQ(ListFolder(list, d, &stream, soName).Count, 1);
    SafeFileClockHook = nullptr;
    EXPECT_EQ(Entries(d), QStringList({QStringLiteral(".orvi-backup.tmp"), QStringLiteral("FLLLRabcdef.tmp"),
                                       QStringLiteral("IMG_1.jpg"), QStringLiteral("notes.tmp")}));
    EXPECT_EQ(TrashFiles(), QStringList{turn}) << "a turn's file goes to the trash";
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(LockEntry(list, 0)->Path, d + QStringLiteral("IMG_1.jpg"));
}
