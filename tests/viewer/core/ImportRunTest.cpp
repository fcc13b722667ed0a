// The import of a medium's files: verified copies that never replace a file, moves that delete a
// source only after its copy is safe, faults of the disk and a medium pulled on the way, folders
// that cannot be made, and the free-space question. After every run the report must tell the truth
// about each file, no file may be lost and no part of a copy may be left.
#include "viewer/core/ImportRun.h"
#include "tests/TestFile.h"

#include "platform/SafeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Bytes(int seed, int size)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 2654435761u * quint32(seed + 1);
    for (char& c : b) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return b;
}

QByteArray Sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

bool Exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The safe layer's temporary files anywhere below Folder.
QStringList Leftovers(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral(".orvi-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

std::string S(const QString& s) { return s.toStdString(); }

class ImportRunTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { SafeFileFaultHook = nullptr; }

    QString Dest() const { return m_dir.filePath(QStringLiteral("dest")); }

    // N pictures on a "card" in Card (a DCF folder), each going to its own dated folder below the
    // destination under a new name.
    TImportRequest Card(const QString& card, TImportMode mode, int n = 4, int threads = 1)
    {
        TImportRequest request;
        request.Mode = mode;
        request.Destination = Dest();
        request.Threads = threads;
        m_hashes.clear();
        for (int i = 0; i < n; ++i) {
            const QString source = card + QStringLiteral("/DCIM/100ABCDE/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
            const QByteArray content = Bytes(i, (1 << 20) + 4099 * i);
            QDir().mkpath(QFileInfo(source).absolutePath());
            EXPECT_TRUE(WriteTestFile(source, content));
            m_hashes << QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
            request.Jobs.push_back({source,
                                    Dest() + QStringLiteral("/CAM1/2003050%1/%2_CAM1.JPG").arg(i + 1).arg(i + 1, 4, 10, QLatin1Char('0')),
                                    qint64(content.size())});
        }
        return request;
    }

    // Each file is where its status says, whole, and nothing was lost or left half-written.
    void ExpectTruth(const TImportRequest& request, const TImportReport& report)
    {
        ASSERT_EQ(report.Jobs.size(), request.Jobs.size());
        int errors = 0;
        for (size_t i = 0; i < request.Jobs.size(); ++i) {
            const TImportJob& job = request.Jobs[i];
            const TImportJobResult& r = report.Jobs[i];
            SCOPED_TRACE(S(job.Source) + " " + S(ImportStatusText(r.Status)) + " " + S(r.Message));
            const QByteArray want = m_hashes.value(int(i));
            switch (r.Status) {
            case TImportStatus::Copied:
            case TImportStatus::SourceNotDeleted:
                EXPECT_EQ(Sha256(job.Source), want);
                EXPECT_EQ(Sha256(job.Target), want);
                break;
            case TImportStatus::Moved:
                EXPECT_FALSE(Exists(job.Source));
                EXPECT_EQ(Sha256(job.Target), want);
                break;
            case TImportStatus::Failed:
            case TImportStatus::NotReached:
                EXPECT_EQ(Sha256(job.Source), want) << "a source was lost";
                EXPECT_NE(Sha256(job.Target), want) << "a file not done is in place";
                break;
            case TImportStatus::Processing:
                ADD_FAILURE() << "still processing at the end";
            }
            errors += r.Status == TImportStatus::Failed || r.Status == TImportStatus::SourceNotDeleted;
            EXPECT_EQ(r.Message.isEmpty(), r.Status == TImportStatus::Copied || r.Status == TImportStatus::Moved
                                               || r.Status == TImportStatus::NotReached);
        }
        EXPECT_EQ(report.Errors, errors);
        EXPECT_TRUE(Leftovers(m_dir.path()).isEmpty()) << S(Leftovers(m_dir.path()).join(u' '));
        const TBatchSummary s = ImportSummary(request, report);
        EXPECT_EQ(s.Lines.size(), errors) << "a line for each file not done or whose source was kept";
        EXPECT_EQ(s.Failure, errors > 0);
        const QString summary = s.Text();
        EXPECT_EQ(summary == ImportVerb(request.Mode) + QStringLiteral("完了しました"), report.Success()) << S(summary);
        for (size_t i = 0; i < request.Jobs.size(); ++i)
            if (!report.Jobs[i].Message.isEmpty()) {
                EXPECT_TRUE(summary.contains(request.Jobs[i].Source + QStringLiteral(": ") + report.Jobs[i].Message)) << S(summary);
            }
    }

    QTemporaryDir m_dir;
    QList<QByteArray> m_hashes;
};

std::vector<TImportStatus> Statuses(const TImportReport& report)
{
    std::vector<TImportStatus> s;
    for (const TImportJobResult& r : report.Jobs)
        s.push_back(r.Status);
    return s;
}

// Copies come out with the sources' SHA-256; an existing target is never replaced but asked about:
// Cancel ends the import there, Retry once the blocker is gone copies it.
TEST_F(ImportRunTest, CopiesAreExactAndNeverReplaceAFile)
{
    using S_ = TImportStatus;
    struct Case {
        const char* Name;
        TImportAnswer Answer;
        int Threads;
        std::vector<TImportStatus> Want;
    };
    const Case cases[] = {
        {"cancel", TImportAnswer::Cancel, 1, {S_::Copied, S_::Copied, S_::Failed, S_::NotReached}},
        {"retry", TImportAnswer::Retry, 1, {S_::Copied, S_::Copied, S_::Copied, S_::Copied}},
        {"cancel, several at once", TImportAnswer::Cancel, 4, {S_::Copied, S_::Copied, S_::Failed, S_::NotReached}},
        {"retry, several at once", TImportAnswer::Retry, 4, {S_::Copied, S_::Copied, S_::Copied, S_::Copied}},
    };
    const QByteArray old = "an earlier picture";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        const TImportRequest request = Card(m_dir.filePath(QStringLiteral("card")), TImportMode::Copy, 4, c.Threads);
        const QString blocker = request.Jobs[2].Target;
        QDir().mkpath(QFileInfo(blocker).absolutePath());
        ASSERT_TRUE(WriteTestFile(blocker, old));
        std::vector<TImportQuestion> asked;
        std::vector<int> processing;
        TImportCallbacks callbacks;
        callbacks.Status = [&](int index, TImportStatus status, const QString&) {
            if (status == TImportStatus::Processing)
                processing.push_back(index);
        };
        callbacks.Question = [&](const TImportQuestion& q) {
            asked.push_back(q);
            if (c.Answer == TImportAnswer::Retry)
                QFile::remove(blocker);
            return c.Answer;
        };
        const TImportReport report = RunImport(request, callbacks);
        ExpectTruth(request, report);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Kind, TImportQuestion::Copy);
        EXPECT_EQ(asked[0].Index, 2);
        EXPECT_EQ(asked[0].Message, QStringLiteral("「%1」は既に存在するため、そのままにしました").arg(request.Jobs[2].Target));
        EXPECT_EQ(asked[0].Text, request.Jobs[2].Source + QStringLiteral(" → ") + request.Jobs[2].Target
                                     + QStringLiteral("\nコピーに失敗しました。\n") + asked[0].Message);
        EXPECT_EQ(Statuses(report), c.Want);
        if (c.Answer == TImportAnswer::Cancel) {
            EXPECT_EQ(Sha256(blocker), QCryptographicHash::hash(old, QCryptographicHash::Sha256).toHex());
            EXPECT_EQ(report.Jobs[2].Status, TImportStatus::Failed);
            EXPECT_TRUE(report.Aborted);
            EXPECT_FALSE(report.Success());
            EXPECT_TRUE(ImportSummary(request, report).Text().startsWith(QStringLiteral("コピーを中止しました\n")));
        } else {
            EXPECT_TRUE(report.Success());
            EXPECT_EQ(report.Errors, 0);
            EXPECT_EQ(ImportSummary(request, report).Text(), QStringLiteral("コピー完了しました"));
        }
        const std::vector<int> inOrder = c.Answer == TImportAnswer::Cancel ? std::vector<int>{0, 1, 2}
                                                                             : std::vector<int>{0, 1, 2, 3};
        EXPECT_EQ(processing, inOrder);
    }
}

// Many files made ready at once, the second asked about: when the question comes, no file after it
// is in the destination or gone from the card, nothing after it was told but its turn, and after
// Cancel every later file is not reached, its source where it was, with no copy, temporary file or
// folder of its own left behind. Copies, moves by rename, and moves across devices alike.
TEST_F(ImportRunTest, LaterFilesWaitForTheQuestion)
{
    struct stat tmp {}, shm {};
    const bool otherDevice = ::stat(QFile::encodeName(m_dir.path()).constData(), &tmp) == 0
                             && ::stat("/dev/shm", &shm) == 0 && tmp.st_dev != shm.st_dev && ::access("/dev/shm", W_OK) == 0;
    const struct {
        const char* Name;
        TImportMode Mode;
        bool OtherDevice;
    } cases[] = {
        {"copy", TImportMode::Copy, false},
        {"move by rename", TImportMode::Move, false},
        {"move across devices", TImportMode::Move, true},
    };
    constexpr int kFiles = 12, kAsked = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.OtherDevice && !otherDevice) {
            std::printf("skipped \"%s\": /dev/shm is not another device here\n", c.Name);
            continue;
        }
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        QTemporaryDir shmCard(QStringLiteral("/dev/shm/orvi-import-XXXXXX"));
        const QString card = c.OtherDevice ? shmCard.path() : m_dir.filePath(QStringLiteral("card"));
        const TImportRequest request = Card(card, c.Mode, kFiles, 8);
        QDir().mkpath(QFileInfo(request.Jobs[kAsked].Target).absolutePath());
        ASSERT_TRUE(WriteTestFile(request.Jobs[kAsked].Target, "taken"));
        std::vector<std::pair<int, TImportStatus>> told;
        int asked = 0;
        TImportCallbacks callbacks;
        callbacks.Status = [&](int index, TImportStatus status, const QString&) { told.emplace_back(index, status); };
        callbacks.Question = [&](const TImportQuestion& q) {
            ++asked;
            EXPECT_EQ(q.Index, kAsked);
            for (int j = kAsked + 1; j < kFiles; ++j) {
                EXPECT_FALSE(Exists(request.Jobs[size_t(j)].Target)) << j;
                EXPECT_EQ(Sha256(request.Jobs[size_t(j)].Source), m_hashes[j]) << j;
            }
            for (const auto& [index, status] : told)
                EXPECT_LE(index, kAsked);
            return TImportAnswer::Cancel;
        };
        const TImportReport report = RunImport(request, callbacks);
        ExpectTruth(request, report);
        EXPECT_EQ(asked, 1);
        std::vector<TImportStatus> want(kFiles, TImportStatus::NotReached);
        want[0] = c.Mode == TImportMode::Copy ? TImportStatus::Copied : TImportStatus::Moved;
        want[kAsked] = TImportStatus::Failed;
        EXPECT_EQ(Statuses(report), want);
        for (int j = kAsked + 1; j < kFiles; ++j)
            EXPECT_FALSE(Exists(QFileInfo(request.Jobs[size_t(j)].Target).absolutePath())) << "a folder made for " << j;
        // Told in list order: each file's turn, then its end.
        for (std::size_t k = 1; k < told.size(); ++k)
            EXPECT_LE(told[k - 1].first, told[k].first);
        EXPECT_TRUE(ImportSummary(request, report).Heading.startsWith(ImportVerb(c.Mode) + QStringLiteral("を中止しました")));
    }
}

// A move meets a fault of the disk at its third file (from another device, or by rename on the same
// one): a failed copy is asked about and Cancel ends the import with nothing lost and no part of a
// copy left; a source that cannot be deleted keeps its copy, is counted and the import goes on.
TEST_F(ImportRunTest, MoveWithAFaultHalfwayLosesNothing)
{
    struct stat tmp {}, shm {};
    const bool otherDevice = ::stat(QFile::encodeName(m_dir.path()).constData(), &tmp) == 0
                             && ::stat("/dev/shm", &shm) == 0 && tmp.st_dev != shm.st_dev && ::access("/dev/shm", W_OK) == 0;
    using F = std::pair<TSafeStep, int>;
    struct Case {
        const char* Name;
        bool OtherDevice;
        std::vector<F> Faults;  // each fails the first call of its step once the third file is under way
        TImportStatus Third;    // the third file's end
        const char* Says;
        int Error;              // the reason the message gives
    };
    const Case cases[] = {
        {"across devices, disk full", true, {{TSafeStep::Write, ENOSPC}}, TImportStatus::Failed, "書き込みに失敗しました（", ENOSPC},
        {"across devices, flushing fails", true, {{TSafeStep::Sync, EIO}}, TImportStatus::Failed,
         "ディスクへの書き出しに失敗しました（", EIO},
        {"across devices, the copy differs", true, {{TSafeStep::Compare, EIO}}, TImportStatus::Failed,
         "コピーとコピー元の照合に失敗しました（", EIO},
        {"across devices, source cannot be deleted", true, {{TSafeStep::Unlink, EACCES}}, TImportStatus::SourceNotDeleted,
         "にコピーしましたが、コピー元を削除できませんでした（", EACCES},
        // A rename that cannot be done is a copy; on a read-only destination that fails as well.
        {"one device, read-only destination", false, {{TSafeStep::Rename, EROFS}, {TSafeStep::CreateTemp, EROFS}},
         TImportStatus::Failed, "作成に失敗しました（", EROFS},
        // A write-protected source folder: the file is copied and its source kept, as across devices.
        {"one device, write-protected source", false, {{TSafeStep::Rename, EACCES}, {TSafeStep::Unlink, EACCES}},
         TImportStatus::SourceNotDeleted, "にコピーしましたが、コピー元を削除できませんでした（", EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.OtherDevice && !otherDevice) {
            std::printf("skipped \"%s\": /dev/shm is not another device here\n", c.Name);
            continue;
        }
        QDir(Dest()).removeRecursively();
        QTemporaryDir shmCard(QStringLiteral("/dev/shm/orvi-import-XXXXXX"));
        const QString card = c.OtherDevice ? shmCard.path() : m_dir.filePath(QStringLiteral("card"));
        QDir(card).removeRecursively();
        const TImportRequest request = Card(card, TImportMode::Move);
        bool armed = false;
        std::vector<bool> fired(c.Faults.size(), false);
        SafeFileFaultHook = [&](TSafeStep step) {
            if (!armed)
                return 0;
            for (std::size_t i = 0; i < c.Faults.size(); ++i)
                if (!fired[i] && step == c.Faults[i].first) {
                    fired[i] = true;
                    return c.Faults[i].second;
                }
            return 0;
        };
        int asked = 0;
        TImportCallbacks callbacks;
        callbacks.Status = [&](int index, TImportStatus status, const QString&) {
            if (index == 2 && status == TImportStatus::Processing)
                armed = true;
        };
        callbacks.Question = [&](const TImportQuestion& q) {
            ++asked;
            EXPECT_EQ(q.Index, 2);
            EXPECT_EQ(q.Kind, TImportQuestion::Copy);
            return TImportAnswer::Cancel;
        };
        const TImportReport report = RunImport(request, callbacks);
        SafeFileFaultHook = nullptr;
        EXPECT_EQ(fired, std::vector<bool>(c.Faults.size(), true));
        ExpectTruth(request, report);
        const bool failed = c.Third == TImportStatus::Failed;
        EXPECT_EQ(asked, failed ? 1 : 0);
        EXPECT_EQ(Statuses(report), (std::vector<TImportStatus>{TImportStatus::Moved, TImportStatus::Moved, c.Third,
                                                                 failed ? TImportStatus::NotReached : TImportStatus::Moved}));
        EXPECT_EQ(report.Errors, 1);
        EXPECT_EQ(report.Aborted, failed);
        EXPECT_FALSE(report.Success());
        const QString& message = report.Jobs[2].Message;
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Says))) << S(message);
        EXPECT_TRUE(message.contains(SystemErrorText(c.Error))) << S(message);
        if (c.Third == TImportStatus::SourceNotDeleted) {
            TImportTally tally;
            tally.Rows = 4;
            TallyReport(tally, report);
            EXPECT_EQ(ImportEndText(request.Mode, tally),
                      QStringLiteral("3 個のファイルを移動し、1 個をコピーしました（コピー元を削除できなかったため、元のファイルもコピー元に残っています）"));
        }
    }
}

// The medium is pulled after the first file of a move: the next file is asked about with a message
// that says so, Retry while it is still out asks again, and Retry once it is back finishes the import.
TEST_F(ImportRunTest, PulledMediumIsReportedAndNothingIsLost)
{
    const QString card = m_dir.filePath(QStringLiteral("card")), away = m_dir.filePath(QStringLiteral("drawer"));
    const TImportRequest request = Card(card, TImportMode::Move);
    std::vector<QString> messages;
    TImportCallbacks callbacks;
    callbacks.Status = [&](int index, TImportStatus status, const QString&) {
        if (index == 0 && status == TImportStatus::Moved) {
            ASSERT_TRUE(QDir().rename(card, away));
        }
    };
    callbacks.Question = [&](const TImportQuestion& q) {
        messages.push_back(q.Message);
        if (messages.size() == 2) {
            EXPECT_TRUE(QDir().rename(away, card));
        }
        return TImportAnswer::Retry;
    };
    const TImportReport report = RunImport(request, callbacks);
    ExpectTruth(request, report);
    ASSERT_EQ(messages.size(), 2u);
    for (const QString& m : messages)
        EXPECT_EQ(m, QStringLiteral("「%1」が見つかりません。メディアが取り外された可能性があります").arg(request.Jobs[1].Source));
    EXPECT_TRUE(report.Success());
}

// A target folder that cannot be made is asked about with the folder's text; Retry makes it again
// from the start, and once the obstacle is gone the file is copied.
TEST_F(ImportRunTest, FolderThatCannotBeMadeIsAskedAbout)
{
    struct Case {
        const char* Name;
        bool ReadOnlyParent;    // else a file stands where the folder should be
        int Error;
    };
    const Case cases[] = {
        {"read-only parent", true, EACCES},
        {"a file in the way", false, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.ReadOnlyParent && ::geteuid() == 0) {
            std::printf("skipped \"%s\": root writes into read-only folders\n", c.Name);
            continue;
        }
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(Dest());
        TImportRequest request = Card(m_dir.filePath(QStringLiteral("card")), TImportMode::Copy, 2);
        const QString blocked = Dest() + QStringLiteral("/CAM1");
        if (c.ReadOnlyParent) {
            QDir().mkpath(blocked);
            ::chmod(QFile::encodeName(blocked).constData(), 0555);
        } else {
            ASSERT_TRUE(WriteTestFile(blocked, "not a folder"));
        }
        std::vector<TImportQuestion> asked;
        TImportCallbacks callbacks;
        callbacks.Question = [&](const TImportQuestion& q) {
            asked.push_back(q);
            if (asked.size() == 2) {
                if (c.ReadOnlyParent)
                    ::chmod(QFile::encodeName(blocked).constData(), 0755);
                else
                    QFile::remove(blocked);
            }
            return TImportAnswer::Retry;
        };
        const TImportReport report = RunImport(request, callbacks);
        ExpectTruth(request, report);
        ASSERT_EQ(asked.size(), 2u);
        const QString folder = QFileInfo(request.Jobs[0].Target).absolutePath();
        for (const TImportQuestion& q : asked) {
            EXPECT_EQ(q.Kind, TImportQuestion::Folder);
            EXPECT_EQ(q.Index, 0);
            EXPECT_EQ(q.Text, QStringLiteral("フォルダの作成に失敗しました。書き込み禁止になっているか容量が足りません。\n") + q.Message);
            EXPECT_TRUE(q.Message.startsWith(QStringLiteral("フォルダ「"))) << S(q.Message);
            EXPECT_TRUE(q.Message.contains(folder)) << S(q.Message);
            EXPECT_TRUE(q.Message.contains(SystemErrorText(c.Error))) << S(q.Message);
        }
        EXPECT_TRUE(report.Success());
    }
}

// An abort stops the import between files; a job that names no file inside the destination is a
// clear failure, never written anywhere.
TEST_F(ImportRunTest, AbortAndBadJobsStopCleanly)
{
    TImportRequest request = Card(m_dir.filePath(QStringLiteral("card")), TImportMode::Move, 3);
    std::atomic<bool> abort{false};
    TImportCallbacks callbacks;
    callbacks.Abort = &abort;
    callbacks.Status = [&](int index, TImportStatus status, const QString&) {
        if (index == 0 && status == TImportStatus::Moved)
            abort = true;
    };
    TImportReport report = RunImport(request, callbacks);
    ExpectTruth(request, report);
    EXPECT_EQ(Statuses(report), (std::vector<TImportStatus>{TImportStatus::Moved, TImportStatus::NotReached,
                                                             TImportStatus::NotReached}));
    EXPECT_TRUE(report.Aborted);
    EXPECT_EQ(report.Errors, 0);
    EXPECT_FALSE(report.Success());

    request = Card(m_dir.filePath(QStringLiteral("card2")), TImportMode::Copy, 3);
    request.Jobs[0].Target = Dest() + QStringLiteral("/../outside.JPG");
    request.Jobs[1].Target = QStringLiteral("relative.JPG");
    report = RunImport(request);
    ExpectTruth(request, report);
    EXPECT_EQ(Statuses(report), (std::vector<TImportStatus>{TImportStatus::Failed, TImportStatus::Failed,
                                                             TImportStatus::Copied}));
    EXPECT_TRUE(report.Jobs[0].Message.contains(QStringLiteral("の外にあります"))) << S(report.Jobs[0].Message);
    EXPECT_TRUE(report.Jobs[1].Message.contains(QStringLiteral("がファイルの完全なパスではありません"))) << S(report.Jobs[1].Message);
    EXPECT_FALSE(Exists(m_dir.filePath(QStringLiteral("outside.JPG"))));
    EXPECT_EQ(report.Errors, 2);
    EXPECT_FALSE(report.Aborted);
}

// Two files given the same new name while several are worked on at once: the first in the list
// gets it, the second is asked about, whichever worker would have been quicker.
TEST_F(ImportRunTest, SharedNameGoesToTheFirstFile)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        TImportRequest request = Card(m_dir.filePath(QStringLiteral("card")), TImportMode::Copy, 6, 4);
        for (int i = 0; i < 6; ++i)
            request.Jobs[size_t(i)].Target = request.Jobs[0].Target;
        m_hashes = {m_hashes[0]};   // only the first file's copy can be there
        int asked = 0;
        TImportCallbacks callbacks;
        callbacks.Question = [&](const TImportQuestion& q) {
            ++asked;
            EXPECT_EQ(q.Index, 1);
            return TImportAnswer::Cancel;
        };
        const TImportReport report = RunImport(request, callbacks);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(Statuses(report), (std::vector<TImportStatus>{TImportStatus::Copied, TImportStatus::Failed,
                                                                 TImportStatus::NotReached, TImportStatus::NotReached,
                                                                 TImportStatus::NotReached, TImportStatus::NotReached}));
        EXPECT_EQ(Sha256(request.Jobs[0].Target), m_hashes[0]);
        EXPECT_TRUE(Leftovers(m_dir.path()).isEmpty());
    }
}

// The free space beside the sum of the sizes, both 64-bit; the question's text for a sum that does
// not fit.
TEST_F(ImportRunTest, FreeSpaceIsCheckedIn64Bits)
{
    constexpr qint64 kGB = qint64(1) << 30;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case {
        const char* Name;
        std::vector<qint64> Sizes;
        qint64 Needed;
        int Fits;   // 1 yes, 0 no, -1 as the test's disk has it
    };
    const Case cases[] = {
        {"small", {1000, 2000}, 3000, 1},
        {"past 32 bits", {3 * kGB, 3 * kGB, 3 * kGB}, 9 * kGB, -1},
        {"huge", {qint64(1) << 50, qint64(1) << 50, qint64(1) << 50}, 3 * (qint64(1) << 50), 0},
        {"beyond 64 bits", {kMax, kMax}, kMax, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TImportRequest request;
        request.Destination = Dest() + QStringLiteral("/not/made/yet");
        for (qint64 size : c.Sizes)
            request.Jobs.push_back({QStringLiteral("/card/a.jpg"), request.Destination + QStringLiteral("/a.jpg"), size});
        const TImportSpace space = ImportSpace(request);
        EXPECT_TRUE(space.Known);
        EXPECT_EQ(space.Needed, c.Needed);
        EXPECT_GT(space.Available, 0);
        EXPECT_EQ(space.Enough(), space.Available >= c.Needed);
        if (c.Fits >= 0) {
            EXPECT_EQ(space.Enough(), c.Fits == 1);
        }
    }

    TImportSpace space;
    space.Known = true;
    space.Needed = 3 * (qint64(1) << 50);
    space.Available = 52428800 + 5243;  // 50.005 MB
    EXPECT_FALSE(space.Enough());
    EXPECT_EQ(ImportSpaceQuestion(space),
              QStringLiteral("転送先ドライブの空き容量が足りません。\r\n選択したファイルは合計3221225472.00MBで空き容量は"
                             "50.01MBです。\r\n続行してもよろしいですか? (途中でメディア交換が可能です)"));
    space.Known = false;
    EXPECT_TRUE(space.Enough());
}

} // namespace

// The import's last word counts every row of the list that was not imported, whatever kept it out,
// and calls an import complete (the medium may go) only when no row was left out.
TEST(ImportEndTextTest, CountsEveryRowLeftOut)
{
    using S_ = TImportStatus;
    const auto report = [](std::vector<TImportStatus> statuses, bool aborted) {
        TImportReport r;
        for (TImportStatus s : statuses)
            r.Jobs.push_back({s, QString()});
        r.Aborted = aborted;
        return r;
    };
    struct Case {
        const char* Name;
        TImportMode Mode;
        int Rows, Taken, Unchecked;
        TImportReport Report;
        bool Complete;
        bool MayEject; // rows the user unchecked hold nothing back; any other row left out does
        const char* Text;
    } cases[] = {
        {"all copied", TImportMode::Copy, 2, 0, 0, report({S_::Copied, S_::Copied}, false), true, true, "コピー完了しました"},
        {"all moved", TImportMode::Move, 1, 0, 0, report({S_::Moved}, false), true, true, "移動完了しました"},
        {"taken rows left unchecked", TImportMode::Copy, 3, 2, 0, report({S_::Copied}, false), false, false,
         "1 個のファイルをコピーしました　2 個のファイルは取り込まれていません（同名ファイルあり 2 個）"},
        {"a row unchecked by hand", TImportMode::Copy, 2, 0, 1, report({S_::Copied}, false), false, true,
         "1 個のファイルをコピーしました　1 個のファイルは取り込まれていません（未選択 1 個）"},
        {"a move cancelled", TImportMode::Move, 4, 1, 0, report({S_::Moved, S_::Failed, S_::NotReached}, true), false,
         false, "移動を中止しました　1 個のファイルを移動しました　3 個のファイルは取り込まれていません（同名ファイルあり 1 個、失敗 1 個、未処理 1 個）"},
        // The Cancel kept no file from being tried: nothing was stopped.
        {"a move cancelled at its last file", TImportMode::Move, 5, 0, 0,
         report({S_::Moved, S_::Moved, S_::Moved, S_::Moved, S_::Failed}, true), false, false,
         "4 個のファイルを移動しました　1 個のファイルは取り込まれていません（失敗 1 個）"},
        {"a move cancelled at its first file, the others done meanwhile", TImportMode::Move, 6, 0, 0,
         report({S_::Failed, S_::Moved, S_::Moved, S_::Moved, S_::Moved, S_::Moved}, true), false, false,
         "5 個のファイルを移動しました　1 個のファイルは取り込まれていません（失敗 1 個）"},
        {"a source kept", TImportMode::Move, 1, 0, 0, report({S_::SourceNotDeleted}, false), false, false,
         "1 個のファイルをコピーしました（コピー元を削除できなかったため、元のファイルもコピー元に残っています）"},
        {"nothing in the list", TImportMode::Copy, 0, 0, 0, report({}, false), false, false, "0 個のファイルをコピーしました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TImportTally t;
        t.Rows = c.Rows;
        t.Taken = c.Taken;
        t.Unchecked = c.Unchecked;
        TallyReport(t, c.Report);
        EXPECT_EQ(t.Complete(), c.Complete);
        EXPECT_EQ(t.MayEject(), c.MayEject);
        EXPECT_EQ(ImportEndText(c.Mode, t), QString::fromUtf8(c.Text));
    }
}

// Moves whose sources could not be deleted (a write-protected card) were copies: the summary box and
// the status line say so alike, and that the sources are still there.
TEST(ImportEndTextTest, KeptSourcesAreCopiesInEveryText)
{
    using S_ = TImportStatus;
    const QString note = QStringLiteral("（コピー元を削除できなかったため、元のファイルもコピー元に残っています）");
    const struct {
        const char* Name;
        std::vector<TImportStatus> Statuses;
        QString Heading, End;
    } cases[] = {
        {"every source kept", {S_::SourceNotDeleted, S_::SourceNotDeleted, S_::SourceNotDeleted},
         QStringLiteral("3 個のファイルのうち 3 個をコピーしました") + note + QStringLiteral("。"),
         QStringLiteral("3 個のファイルをコピーしました") + note},
        {"some kept", {S_::Moved, S_::SourceNotDeleted, S_::Moved},
         QStringLiteral("3 個のファイルのうち 2 個を移動し、1 個をコピーしました") + note + QStringLiteral("。"),
         QStringLiteral("2 個のファイルを移動し、1 個をコピーしました") + note},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TImportRequest request;
        request.Mode = TImportMode::Move;
        TImportReport report;
        for (std::size_t i = 0; i < c.Statuses.size(); ++i) {
            request.Jobs.push_back({QStringLiteral("/card/%1.JPG").arg(i), QStringLiteral("/dest/%1.JPG").arg(i), 1});
            report.Jobs.push_back({c.Statuses[i], c.Statuses[i] == S_::SourceNotDeleted ? QStringLiteral("kept") : QString()});
            report.Errors += c.Statuses[i] == S_::SourceNotDeleted;
        }
        EXPECT_EQ(ImportSummary(request, report).Heading, c.Heading);
        TImportTally tally;
        tally.Rows = int(c.Statuses.size());
        TallyReport(tally, report);
        EXPECT_EQ(ImportEndText(request.Mode, tally), c.End);
    }
}
