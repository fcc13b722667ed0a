// How the commands act on the safe layer's one result: a batch into a second path of the source's
// own folder, a source swapped while it is copied, a turn whose trash move and swap back both fail,
// a folder that cannot be flushed, and the temporary files a killed process leaves in a folder.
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
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sys/stat.h>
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

// A camera-card move across devices whose source name is taken by another file during the copy:
// the newcomer stays, the copy of the original is in place, and the file is reported as not deleted.
TEST_F(SafeOutcomeTest, ImportKeepsASourceSwappedDuringTheCopy)
{
    struct stat here {}, shm {};
    if (::stat(QFile::encodeName(m_dir.path()).constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0
        || here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "/dev/shm is not another device here";
    QTemporaryDir card(QStringLiteral("/dev/shm/orvi-swap-XXXXXX"));
    ASSERT_TRUE(card.isValid());
    const QByteArray original = QByteArray("\xFF\xD8 card picture ", 16).repeated(70000);
    const QString source = card.filePath(QStringLiteral("IMG_0001.JPG"));
    ASSERT_TRUE(WriteTestFile(source, original));
    const QString newcomer = card.filePath(QStringLiteral("other"));
    ASSERT_TRUE(WriteTestFile(newcomer, "newcomer"));
    TImportRequest request;
    request.Mode = TImportMode::Move;
    request.Destination = Path(QStringLiteral("dst"));
    request.Threads = 1;
    const QString target = request.Destination + QStringLiteral("/2024/0001.JPG");
    request.Jobs.push_back({source, target, qint64(original.size())});
    bool swapped = false;
    SafeFileFaultHook = SwapInDuringCopy(newcomer, source, swapped);
    const TImportReport report = RunImport(request, {});
    SafeFileFaultHook = nullptr;
    ASSERT_TRUE(swapped);
    ASSERT_EQ(report.Jobs.size(), 1u);
    EXPECT_EQ(report.Jobs[0].Status, TImportStatus::SourceNotDeleted) << report.Jobs[0].Message.toStdString();
    EXPECT_FALSE(report.Jobs[0].Message.isEmpty());
    EXPECT_EQ(report.Errors, 1);
    EXPECT_EQ(ReadTestFileOrMissing(source), QByteArray("newcomer"));
    EXPECT_EQ(ReadTestFileOrMissing(target), original);
}

// A turn that sends the original to the trash, on a volume without hard links, where both the move
// into the trash and the swap back fail: the temporary file then holds the only copy of the
// original and stays; the message says where it is. A folder that cannot be flushed: the turn is
// done (not to be done again) and says it is not yet safely on the disk.
TEST_F(SafeOutcomeTest, TurnKeepsTheTemporaryFileThatHoldsTheOriginal)
{
    const QByteArray original =
        ExifJpeg(JpegOf(QuartersPicture(QSize(64, 48), {Qt::red, Qt::green, Qt::blue, Qt::white})), 1);
    const QString path = Write(QStringLiteral("src/P.jpg"), original);
    SafeFileFaultHook = DoubleFaultWithoutLinks();
    TRotateResult r = DoLossLessRolate(path, 1, roTrash, false);
    SafeFileFaultHook = nullptr;
    EXPECT_FALSE(r.Ok);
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

// Listing a folder clears the temporary files that a killed process of ours left there once they
// are old, and never lists them; a fresh one may belong to an operation under way and stays.
TEST_F(SafeOutcomeTest, ListingClearsStaleTemporaryFiles)
{
    const QString d = Path(QStringLiteral("src/"));
    Write(QStringLiteral("src/IMG_1.jpg"), "picture");
    Write(QStringLiteral("src/.orvi-Ab12Cd.tmp"), "half a copy");
    Write(QStringLiteral("src/FLLLRxY34zW.tmp"), "maybe an original");
    Write(QStringLiteral("src/notes.tmp"), "the user's");
    TFileList list;
    TMemoryStream stream;
    EXPECT_EQ(ListFolder(list, d, &stream, soName).Count, 1);
    EXPECT_EQ(Entries(d).size(), 4) << "fresh ones stay";

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    SafeFileClockHook = [now] { return now + kStaleTempSeconds + 1; };
    EXPECT_EQ(ListFolder(list, d, &stream, soName).Count, 1);
    SafeFileClockHook = nullptr;
    EXPECT_EQ(Entries(d), QStringList({QStringLiteral("IMG_1.jpg"), QStringLiteral("notes.tmp")}));
    EXPECT_EQ(TrashFiles(), QStringList{QStringLiteral("FLLLRxY34zW.tmp")}) << "a turn's file goes to the trash";
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(LockEntry(list, 0)->Path, d + QStringLiteral("IMG_1.jpg"));
}
