/*
 * Drives TfisFileNotification against real changes in a temporary folder and counts the
 * WM_FOLDERCHANGED events it posts to a counting QObject. A fixture seeds three files and starts a
 * watcher with chosen TNotifyOptions; helpers pump the Qt event loop until a count appears or a
 * deadline passes, and show silence by delivering events for a short quiet spell and expecting a
 * zero count. The worker's life is seen by counting the process's open inotify descriptors in
 * /proc/self/fd, so tests can check that it starts once and ends on Stop, on destruction, on an
 * unwatchable folder and when the watched folder goes away.
 */
#include "platform/FolderNotification.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int kMessageWaitMs = 20000; // a guard against a hang; met within milliseconds normally
constexpr int kHangGuardMs = 20000;   // a stop that hangs instead of waking the worker
// A report arriving later than this spell would be missed by a negative check.
constexpr int kQuietMs = 300;         // how long "nothing is posted" is watched

// Stands for the window: counts the folder-change messages it receives.
class TMessageCounter : public QObject {
public:
    // Tests reset this directly to start counting afresh.
    int Count = 0;
    bool event(QEvent* e) override
    {
        // Other event types go to QObject::event so Qt's own handling is kept.
        if (e->type() == WM_FOLDERCHANGED) {
            ++Count;
            return true;
        }
        return QObject::event(e);
    }
};

// Posted events are processed before each check, so messages the worker posted reach m_window;
// done() is tried once more before the deadline is checked, and a 5 ms sleep separates rounds.
// Returns false only on time-out.
bool WaitUntil(const std::function<bool()>& done, int ms = kMessageWaitMs)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        QCoreApplication::processEvents();
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

void DeliverFor(int ms)
{
    // The predicate is never true, so this pumps events for the whole time and its false result is
    // ignored.
    WaitUntil([] { return false; }, ms);
}

// Open inotify instances of this process (each worker holds one while it runs).
int InotifyInstances()
{
    int count = 0;
    // If /proc cannot be opened the count is 0.
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) {
            // readlink does not NUL-terminate, so the buffer starts zeroed and one byte is held
            // back; "." and ".." fail readlink and are skipped.
            char target[64] = {};
            const QByteArray link = QByteArray("/proc/self/fd/") + e->d_name;
            if (::readlink(link.constData(), target, sizeof target - 1) > 0
                && qstrcmp(target, "anon_inode:inotify") == 0)
                ++count;
        }
        ::closedir(d);
    }
    return count;
}

// Converts to the local filename encoding the POSIX calls below expect.
QByteArray Native(const QString& path) { return QFile::encodeName(path); }

bool WriteNewFile(const QString& path)
{
    // O_EXCL makes this fail on an existing name, so each created name can be used once per
    // folder.
    const int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, "new", 3) == 3;
    // The descriptor is closed even when the write failed, and both outcomes must hold.
    return ::close(fd) == 0 && ok;
}

// Opens an existing file, writes over its start and closes it: no rename, no truncation.
bool RewriteInPlace(const QString& path)
{
    const int fd = ::open(Native(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Writes 7 bytes at offset 0 over a 3-byte "new" file, so the size also grows from 3 to 7,
    // which the Size case relies on.
    const bool ok = ::pwrite(fd, "changed", 7, 0) == 7;
    return ::close(fd) == 0 && ok;
}

bool ReadFile(const QString& path)
{
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[16];
    // A read of 0 bytes counts as failure; the seeded files hold 3 bytes.
    const bool ok = ::read(fd, buffer, sizeof buffer) > 0;
    return ::close(fd) == 0 && ok;
}

bool ListFolder(const QString& path)
{
    DIR* d = ::opendir(Native(path).constData());
    if (!d)
        return false;
    // Reads every entry, touching the folder without changing anything in it.
    while (::readdir(d)) {
    }
    return ::closedir(d) == 0;
}

enum class TChange { CreateFile, DeleteFile, RenameFile, RewriteInPlace, Utimes, Chmod, ReadFile, ListFolder, MakeDir };

const char* Name(TChange c)
{
    switch (c) {
    case TChange::CreateFile: return "create file";
    case TChange::DeleteFile: return "delete file";
    case TChange::RenameFile: return "rename file";
    case TChange::RewriteInPlace: return "rewrite in place";
    case TChange::Utimes: return "utimes";
    case TChange::Chmod: return "chmod";
    case TChange::ReadFile: return "read file";
    case TChange::ListFolder: return "list folder";
    case TChange::MakeDir: return "make folder";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Makes one change in `folder`, which holds existing.txt, victim.txt and moving.txt to begin with.
// Every change touches names of its own, so several can follow one another in one folder.
bool Make(TChange c, const QString& folder)
{
    const auto at = [&](const char* name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    switch (c) {
    case TChange::CreateFile: return WriteNewFile(at("created.txt"));
    case TChange::DeleteFile: return ::unlink(Native(at("victim.txt")).constData()) == 0;
    case TChange::RenameFile:
        return ::rename(Native(at("moving.txt")).constData(), Native(at("moved.txt")).constData()) == 0;
    case TChange::RewriteInPlace: return RewriteInPlace(at("existing.txt"));
    case TChange::Utimes: {
        // Sets access and modification time to the same fixed value: metadata changes, content
        // does not.
        const timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        return ::utimes(Native(at("existing.txt")).constData(), times) == 0;
    }
    // The seeded files are 0644, so 0640 is a real mode change.
    case TChange::Chmod: return ::chmod(Native(at("existing.txt")).constData(), 0640) == 0;
    case TChange::ReadFile: return ReadFile(at("existing.txt"));
    case TChange::ListFolder: return ListFolder(folder);
    // A second MakeDir in the same folder fails with EEXIST, which is why tests that repeat it
    // remove newdir first.
    case TChange::MakeDir: return ::mkdir(Native(at("newdir")).constData(), 0755) == 0;
    }
    return false;
}

// Each test gets its own QTemporaryDir, removed when the fixture is destroyed.
class FolderNotificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* name : {"existing.txt", "victim.txt", "moving.txt"})
            ASSERT_TRUE(WriteNewFile(Path(name)));
    }

    QString Path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }

    // Assigning replaces any earlier watcher, destroying it once the new one is built; the
    // properties are set before Start.
    void Watch(const QString& folder, TNotifyOptions options, bool subtree = false)
    {
        m_watcher = std::make_unique<TfisFileNotification>(&m_window);
        m_watcher->Directory = folder;
        m_watcher->NotificationType = options;
        m_watcher->Subtree = subtree;
        m_watcher->Start();
    }

    // Stops the watcher, delivers what it posted and starts it afresh with no count.
    void Restart()
    {
        m_watcher->Stop();
        // Delivers messages the stopped worker already posted, so they are not counted against the
        // next change.
        QCoreApplication::sendPostedEvents(&m_window);
        m_window.Count = 0;
        m_watcher->Start();
    }

    // True as soon as one message has arrived, false after kMessageWaitMs.
    bool Posted() { return WaitUntil([&] { return m_window.Count > 0; }); }

    // Lets the messages of earlier changes arrive (the worker posts them a little later), then
    // starts counting afresh.
    void Settle()
    {
        // Stops once the count has stayed the same for 100 ms, or at the deadline, so late
        // messages from earlier changes are absorbed before counting restarts.
        int last = -1;
        QElapsedTimer quiet;
        const QDeadlineTimer deadline(kMessageWaitMs);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents();
            if (m_window.Count != last) {
                last = m_window.Count;
                quiet.start();
            } else if (quiet.elapsed() >= 100) {
                break;
            }
            QThread::msleep(5);
        }
        m_window.Count = 0;
    }

    QTemporaryDir m_dir;
    TMessageCounter m_window;
    // Declared after m_window and m_dir, so it is destroyed first and its worker stops while the
    // window and folder still exist.
    std::unique_ptr<TfisFileNotification> m_watcher;
};

struct TOptionCase {
    const char* name;
    TNotifyOptions options;
    std::vector<TChange> reported;
    std::vector<TChange> ignored;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const TOptionCase& c, std::ostream* os) { *os << c.name; }

constexpr TNotifyOptions Bit(TNotifyOption o) { return NotifyBit(o); }

class FolderNotificationOptionsTest : public FolderNotificationTest,
                                      public ::testing::WithParamInterface<TOptionCase> {};

// The changes of a kind that was not chosen are made first and must stay silent; then each change of
// a chosen kind must be reported, on a watcher that has reported nothing else yet.
TEST_P(FolderNotificationOptionsTest, ReportsTheChosenKindsOnly)
{
    const TOptionCase& c = GetParam();
    Watch(m_dir.path(), c.options);
    ASSERT_TRUE(m_watcher->Running());
    // Each change in a case appears once across both lists, since creating, deleting, renaming and
    // making a folder cannot be repeated on the same names.
    for (TChange change : c.ignored)
        ASSERT_TRUE(Make(change, m_dir.path())) << Name(change);
    DeliverFor(kQuietMs);
    EXPECT_EQ(m_window.Count, 0) << "a change of a kind that was not chosen was reported";

    bool first = true;
    for (TChange change : c.reported) {
        // A restart between reported changes makes each one bring its own message; the first uses
        // the fresh watcher.
        if (!first)
            Restart();
        first = false;
        ASSERT_TRUE(Make(change, m_dir.path())) << Name(change);
        EXPECT_TRUE(Posted()) << Name(change) << " was not reported";
    }
}

// The name lambda gives each instance a readable suffix such as FileNames.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FolderNotificationOptionsTest,
    ::testing::Values(
        TOptionCase{"FileNames", Bit(TNotifyOption::noFilename),
                    {TChange::CreateFile, TChange::DeleteFile, TChange::RenameFile},
                    {TChange::RewriteInPlace, TChange::Utimes, TChange::MakeDir, TChange::ReadFile}},
        TOptionCase{"FolderNames", Bit(TNotifyOption::noDirname),
                    {TChange::MakeDir},
                    {TChange::CreateFile, TChange::DeleteFile, TChange::RenameFile, TChange::RewriteInPlace}},
        TOptionCase{"FileNamesAndLastWrite", Bit(TNotifyOption::noFilename) | Bit(TNotifyOption::noLastWrite),
                    {TChange::CreateFile, TChange::DeleteFile, TChange::RenameFile, TChange::RewriteInPlace,
                     TChange::Utimes},
                    {TChange::ReadFile, TChange::ListFolder}},
        TOptionCase{"LastWrite", Bit(TNotifyOption::noLastWrite),
                    {TChange::RewriteInPlace, TChange::Utimes, TChange::CreateFile},
                    {TChange::RenameFile, TChange::ReadFile, TChange::MakeDir}},
        TOptionCase{"Size", Bit(TNotifyOption::noSize),
                    {TChange::RewriteInPlace},
                    {TChange::RenameFile, TChange::ReadFile}},
        TOptionCase{"Attributes", Bit(TNotifyOption::noAttributes),
                    {TChange::Chmod, TChange::Utimes},
                    {TChange::RewriteInPlace, TChange::RenameFile, TChange::ReadFile}},
        TOptionCase{"LastAccess", Bit(TNotifyOption::noLastAccess),
                    {TChange::ReadFile},
                    {TChange::ListFolder, TChange::Chmod, TChange::CreateFile}},
        TOptionCase{"Creation", Bit(TNotifyOption::noCreation),
                    {TChange::CreateFile, TChange::MakeDir},
                    {TChange::DeleteFile, TChange::RenameFile, TChange::RewriteInPlace}}),
    [](const ::testing::TestParamInfo<TOptionCase>& info) { return std::string(info.param.name); });

TEST_F(FolderNotificationTest, SubtreeCoversSubfoldersOldAndNew)
{
    const QString sub = Path("sub");
    ASSERT_TRUE(QDir().mkpath(sub));
    ASSERT_TRUE(WriteNewFile(sub + QStringLiteral("/inner.txt")));

    // Without Subtree, a rewrite inside sub must stay silent.
    Watch(m_dir.path(), NotifyBit(TNotifyOption::noLastWrite), false);
    ASSERT_TRUE(RewriteInPlace(sub + QStringLiteral("/inner.txt")));
    DeliverFor(kQuietMs);
    EXPECT_EQ(m_window.Count, 0) << "a subfolder was watched without Subtree";

    // Subfolders are added by the worker after Start, so repeat the change until it is seen.
    const auto seenAfterRewrites = [&](const QString& file) {
        Settle();
        return WaitUntil([&] { return RewriteInPlace(file) && m_window.Count > 0; });
    };
    // Replaces the non-subtree watcher with a subtree one on the same folder.
    Watch(m_dir.path(), NotifyBit(TNotifyOption::noLastWrite), true);
    EXPECT_TRUE(seenAfterRewrites(sub + QStringLiteral("/inner.txt")));

    // Two levels made after Start, so the worker must pick up new folders as they appear.
    const QString deeper = sub + QStringLiteral("/new/deeper");
    ASSERT_TRUE(QDir().mkpath(deeper));
    ASSERT_TRUE(WriteNewFile(deeper + QStringLiteral("/late.txt")));
    EXPECT_TRUE(seenAfterRewrites(deeper + QStringLiteral("/late.txt")));

    // A subfolder moved out of the tree is no longer watched.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString away = elsewhere.path() + QStringLiteral("/sub");
    ASSERT_EQ(::rename(Native(sub).constData(), Native(away).constData()), 0);
    // Absorbs the messages the move itself causes, so only later changes are counted.
    Settle();
    ASSERT_TRUE(RewriteInPlace(away + QStringLiteral("/inner.txt")));
    ASSERT_TRUE(RewriteInPlace(away + QStringLiteral("/new/deeper/late.txt")));
    DeliverFor(kQuietMs);
    EXPECT_EQ(m_window.Count, 0) << "changes outside the watched tree were reported";
}

TEST_F(FolderNotificationTest, StopIsPromptAndFinal)
{
    const int before = InotifyInstances();
    Watch(m_dir.path(), NotifyBit(TNotifyOption::noFilename) | NotifyBit(TNotifyOption::noLastWrite));
    // The count of inotify instances checks that this second Start opened nothing.
    m_watcher->Start(); // already running: no second worker
    EXPECT_EQ(InotifyInstances(), before + 1);

    // The worker waits without a time-out, so a Stop that did not wake it would never come back; the
    // bound only guards the run against that hang.
    QElapsedTimer timer;
    timer.start();
    m_watcher->Stop();
    EXPECT_LT(timer.elapsed(), kHangGuardMs);
    EXPECT_FALSE(m_watcher->Running());
    EXPECT_EQ(InotifyInstances(), before);

    // Messages posted before Stop are delivered and dropped, so only changes after Stop are
    // counted.
    QCoreApplication::sendPostedEvents(&m_window);
    m_window.Count = 0;
    for (TChange change : {TChange::CreateFile, TChange::RewriteInPlace, TChange::DeleteFile})
        ASSERT_TRUE(Make(change, m_dir.path())) << Name(change);
    DeliverFor(kQuietMs);
    EXPECT_EQ(m_window.Count, 0);

    m_watcher->Stop(); // a second Stop is harmless
    m_watcher->Start(); // and it can start again
    // moving.txt is still there, since the changes above used other names.
    ASSERT_TRUE(Make(TChange::RenameFile, m_dir.path()));
    EXPECT_TRUE(Posted());
}

TEST_F(FolderNotificationTest, DestructorStopsAWorkerThatIsWaiting)
{
    const int before = InotifyInstances();
    // Subtree is on, so the worker being stopped also holds subfolder watches.
    Watch(m_dir.path(), NotifyBit(TNotifyOption::noFilename), true);
    QElapsedTimer timer;
    timer.start();
    // Destroys the watcher while its worker waits; the elapsed bound and descriptor count show the
    // worker was woken and its inotify instance closed.
    m_watcher.reset();
    EXPECT_LT(timer.elapsed(), kHangGuardMs);
    EXPECT_EQ(InotifyInstances(), before);
}

TEST_F(FolderNotificationTest, UnwatchableFolderEndsQuietly)
{
    const QString missing = Path("missing");
    // A missing folder, an empty path and a plain file.
    const QString cases[] = {missing, QString(), Path("existing.txt")};
    for (const QString& folder : cases) {
        SCOPED_TRACE(folder.toStdString());
        const int before = InotifyInstances();
        Watch(folder, NotifyBit(TNotifyOption::noFilename) | NotifyBit(TNotifyOption::noDirname), true);
        // The worker must give up on its own, leaving the inotify count where it was.
        EXPECT_TRUE(WaitUntil([&] { return InotifyInstances() == before; }));
        // Creating the folder after Start must not start watching it.
        ASSERT_TRUE(QDir().mkpath(missing)); // appearing later changes nothing
        ASSERT_TRUE(WriteNewFile(missing + QStringLiteral("/late.txt")));
        ASSERT_TRUE(Make(TChange::MakeDir, m_dir.path()));
        DeliverFor(kQuietMs);
        EXPECT_EQ(m_window.Count, 0);
        QElapsedTimer timer;
        timer.start();
        m_watcher->Stop();
        EXPECT_LT(timer.elapsed(), kHangGuardMs);
        // Cleanup so the next round's mkpath, O_EXCL write and MakeDir succeed again.
        ASSERT_TRUE(QDir(missing).removeRecursively());
        ASSERT_TRUE(QDir(m_dir.path()).rmdir(QStringLiteral("newdir")));
    }
}

TEST_F(FolderNotificationTest, WatchedFolderGoingAwayIsReportedOnceAndEndsTheWorker)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString watched = Path("watched");
    const QString movedTo = elsewhere.path() + QStringLiteral("/watched");
    // Two ways for the watched folder to go away; each round recreates it first.
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"deleted", [&] { return ::rmdir(Native(watched).constData()) == 0; }},
        {"moved away", [&] { return ::rename(Native(watched).constData(), Native(movedTo).constData()) == 0; }},
    };
    for (const auto& [what, goAway] : cases) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(QDir().mkpath(watched));
        const int before = InotifyInstances();
        Watch(watched, NotifyBit(TNotifyOption::noFilename) | NotifyBit(TNotifyOption::noLastWrite));
        // Drops anything posted while starting, so only the going-away report is counted.
        m_window.Count = 0;
        ASSERT_TRUE(goAway());
        EXPECT_TRUE(Posted());
        EXPECT_TRUE(WaitUntil([&] { return InotifyInstances() == before; })) << "the worker did not end";
        // Whatever happens to the folder now is not reported.
        if (QFileInfo::exists(movedTo)) {
            ASSERT_TRUE(WriteNewFile(movedTo + QStringLiteral("/after.txt")));
        }
        DeliverFor(kQuietMs);
        // Exactly one message: the going-away report, and nothing after it.
        EXPECT_EQ(m_window.Count, 1);
        // Stop must also work on a worker that has already ended.
        m_watcher->Stop();
        EXPECT_FALSE(m_watcher->Running());
    }
}

} // namespace
