#include "platform/SafeFile.h"
#include "tests/TestFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kOriginal = QByteArray("\xFF\xD8 original picture ", 20).repeated(300);
const QByteArray kNew = QByteArray("\xFF\xD8 rewritten picture", 20).repeated(200);

void WriteFile(const QString& path, const QByteArray& data)
{
    ASSERT_TRUE(WriteTestFile(path, data)) << path.toStdString();
}

std::optional<QByteArray> ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

QStringList Entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

struct stat Stat(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

void SetMtime(const QString& path, time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A fault: the Nth call of Step (0: every call) fails with Error (kSafeFileStop: stops there).
struct TFault {
    TSafeStep Step;
    int Error;
    int Nth = 0;
};

void InstallFaults(std::vector<TFault> faults)
{
    auto counts = std::make_shared<std::map<TSafeStep, int>>();
    SafeFileFaultHook = [faults, counts](TSafeStep step) {
        const int n = ++(*counts)[step];
        for (const TFault& f : faults)
            if (f.Step == step && (f.Nth == 0 || f.Nth == n))
                return f.Error;
        return 0;
    };
}

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (qEnvironmentVariableIsSet("XDG_DATA_HOME"))
            m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + QStringLiteral("/data")));
        ASSERT_TRUE(QDir().mkpath(Work()));
        WriteFile(Pic(), kOriginal);
        ::chmod(QFile::encodeName(Pic()).constData(), 0640);
        SetMtime(Pic(), 1000000000);
    }
    void TearDown() override
    {
        SafeFileFaultHook = nullptr;
        if (m_oldData)
            qputenv("XDG_DATA_HOME", *m_oldData);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString Work() const { return m_dir.path() + QStringLiteral("/work"); }
    QString Pic() const { return Work() + QStringLiteral("/pic.jpg"); }
    QString Dest() const { return Work() + QStringLiteral("/new.jpg"); }
    QString Trash() const { return m_dir.path() + QStringLiteral("/data/Trash"); }
    QStringList TrashFiles() const { return Entries(Trash() + QStringLiteral("/files")); }
    QStringList TrashInfos() const { return Entries(Trash() + QStringLiteral("/info")); }

    // A temporary file beside Pic holding the new content, closed.
    QString NewTemp()
    {
        TTempFile temp;
        EXPECT_TRUE(CreateTempBeside(Pic(), QStringLiteral("RETAG"), temp).Ok());
        EXPECT_TRUE(WriteAll(temp.Fd, temp.Path, kNew.constData(), kNew.size()).Ok());
        ::close(temp.Fd);
        return temp.Path;
    }

    QTemporaryDir m_dir;
    std::optional<QByteArray> m_oldData;
};

TEST_F(SafeFileTest, ReplaceKeepsPermissionsOwnerAndOnRequestTheTime)
{
    ASSERT_EQ(::chown(QFile::encodeName(Pic()).constData(), 1234, 1234), 0); // tests run as root
    for (const bool keepTime : {true, false}) {
        SCOPED_TRACE(keepTime);
        const TSafeResult r = ReplaceWithTemp(NewTemp(), Pic(), {keepTime, false});
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(Pic()), kNew);
        const struct stat st = Stat(Pic());
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_mtim.tv_sec == 1000000000, keepTime);
        EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});
    }

    // A folder that cannot be flushed after the rename: reported, though the new content is there.
    InstallFaults({{TSafeStep::SyncFolder, EIO}});
    TSafeResult late = ReplaceWithTemp(NewTemp(), Pic());
    EXPECT_EQ(late.Step, TSafeStep::SyncFolder);
    EXPECT_TRUE(late.Message.contains(QStringLiteral("in place"))) << late.Message.toStdString();
    EXPECT_EQ(ReadFile(Pic()), kNew);
    SafeFileFaultHook = nullptr;

    // Through a symbolic link: the file it points to is replaced and the link stays.
    const QString link = Work() + QStringLiteral("/link.jpg");
    ASSERT_EQ(::symlink("pic.jpg", QFile::encodeName(link).constData()), 0);
    TTempFile temp;
    ASSERT_TRUE(CreateTempBeside(link, QStringLiteral("FLLLR"), temp).Ok());
    EXPECT_EQ(QFileInfo(temp.Path).absolutePath(), Work());
    ASSERT_TRUE(WriteAll(temp.Fd, temp.Path, "xyz", 3).Ok());
    ::close(temp.Fd);
    ASSERT_TRUE(ReplaceWithTemp(temp.Path, link).Ok());
    EXPECT_TRUE(S_ISLNK(Stat(link).st_mode));
    EXPECT_EQ(ReadFile(Pic()), QByteArray("xyz"));

    // A chown that is not permitted does not stop the save.
    InstallFaults({{TSafeStep::Chown, EPERM}});
    EXPECT_TRUE(ReplaceWithTemp(NewTemp(), Pic()).Ok());
    EXPECT_EQ(ReadFile(Pic()), kNew);
}

TEST_F(SafeFileTest, ReadOnlyFilesAreLeftUnlessAllowed)
{
    ::chmod(QFile::encodeName(Pic()).constData(), 0444);
    TSafeResult r = ReplaceWithTemp(NewTemp(), Pic());
    EXPECT_EQ(r.Status, TSafeStatus::Protected);
    r = TrashAndReplaceWithTemp(NewTemp(), Pic());
    EXPECT_EQ(r.Status, TSafeStatus::Protected);
    r = MoveToTrash(Pic());
    EXPECT_EQ(r.Status, TSafeStatus::Protected);
    EXPECT_EQ(ReadFile(Pic()), kOriginal);
    EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});

    EXPECT_TRUE(ReplaceWithTemp(NewTemp(), Pic(), {false, true}).Ok());
    EXPECT_EQ(ReadFile(Pic()), kNew);
    EXPECT_EQ(Stat(Pic()).st_mode & 07777, 0444u);
}

// The ways of placing a file under a new name, each of which must refuse an existing name.
TEST_F(SafeFileTest, NewNamesNeverReplaceAnExistingFile)
{
    struct Case {
        const char* what;
        std::vector<TFault> faults;
    };
    const Case cases[] = {
        {"rename without replacing", {}},
        {"link and unlink", {{TSafeStep::Rename, EINVAL, 1}}},
        {"reserved name, then rename", {{TSafeStep::Rename, EINVAL, 1}, {TSafeStep::Link, EPERM}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Dest());
        InstallFaults(c.faults);
        TSafeResult r = SaveTempAs(NewTemp(), Dest(), Pic(), {true, false});
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(Dest()), kNew);
        EXPECT_EQ(Stat(Dest()).st_mode & 07777, 0640u);
        EXPECT_EQ(Stat(Dest()).st_mtim.tv_sec, 1000000000);
        EXPECT_EQ(Entries(Work()), QStringList({QStringLiteral("new.jpg"), QStringLiteral("pic.jpg")}));

        WriteFile(Dest(), "theirs");
        InstallFaults(c.faults);
        r = SaveTempAs(NewTemp(), Dest(), QString());
        EXPECT_EQ(r.Status, TSafeStatus::Exists) << r.Message.toStdString();
        EXPECT_TRUE(r.Message.contains(Dest()));
        InstallFaults(c.faults);
        EXPECT_EQ(CopyNoReplace(Pic(), Dest()).Status, TSafeStatus::Exists);
        InstallFaults(c.faults);
        EXPECT_EQ(MoveVerified(Pic(), Dest()).Status, TSafeStatus::Exists);
        InstallFaults({{TSafeStep::Rename, EXDEV, 1}});
        EXPECT_EQ(MoveVerified(Pic(), Dest()).Status, TSafeStatus::Exists);
        EXPECT_EQ(ReadFile(Dest()), QByteArray("theirs"));
        EXPECT_EQ(ReadFile(Pic()), kOriginal);
        EXPECT_EQ(Entries(Work()), QStringList({QStringLiteral("new.jpg"), QStringLiteral("pic.jpg")}));
    }
}

TEST_F(SafeFileTest, CopyAndMoveOnOneAndAcrossDevices)
{
    TSafeResult r = CopyNoReplace(Pic(), Dest());
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(ReadFile(Dest()), kOriginal);
    EXPECT_EQ(Stat(Dest()).st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(Stat(Dest()).st_mode & 07777, 0640u);
    QFile::remove(Dest());

    const ino_t inode = Stat(Pic()).st_ino;
    ASSERT_TRUE(MoveVerified(Pic(), Dest()).Ok());
    EXPECT_EQ(Stat(Dest()).st_ino, inode); // a rename
    ASSERT_TRUE(MoveVerified(Dest(), Pic()).Ok());

    InstallFaults({{TSafeStep::Rename, EXDEV, 1}}); // as if Dest were on another device
    r = MoveVerified(Pic(), Dest());
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(ReadFile(Dest()), kOriginal);
    EXPECT_NE(Stat(Dest()).st_ino, inode); // a copy
    EXPECT_EQ(Stat(Dest()).st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("new.jpg")});
}

// A copy that reads back different from its source (a bad disk or cable) is not kept, and a move
// then keeps its source.
TEST_F(SafeFileTest, CopyThatReadsBackDifferentIsRefused)
{
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        int renames = 0;
        SafeFileFaultHook = [&](TSafeStep step) {
            if (step == TSafeStep::Rename && ++renames == 1 && move)
                return EXDEV;
            if (step == TSafeStep::Compare)
                for (const QString& name : Entries(Work()))
                    if (name.startsWith(QLatin1Char('.'))) {
                        QFile copy(Work() + QLatin1Char('/') + name);
                        if (copy.open(QIODevice::ReadWrite) && copy.seek(kOriginal.size() - 1))
                            copy.write("?");
                    }
            return 0;
        };
        const TSafeResult r = move ? MoveVerified(Pic(), Dest()) : CopyNoReplace(Pic(), Dest());
        SafeFileFaultHook = nullptr;
        EXPECT_EQ(r.Step, TSafeStep::Compare);
        EXPECT_TRUE(r.Message.contains(QStringLiteral("contents differ"))) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(Pic()), kOriginal);
        EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});
    }
}

TEST_F(SafeFileTest, TrashWritesInfoAndKeepsNamesApart)
{
    const QString odd = Work() + QStringLiteral("/写真 100%.jpg");
    WriteFile(odd, "odd");
    TTrashedFile entry;
    TSafeResult r = MoveToTrash(odd, {}, &entry);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(odd));
    EXPECT_EQ(entry.TrashedPath, Trash() + QStringLiteral("/files/写真 100%.jpg"));
    EXPECT_EQ(ReadFile(entry.TrashedPath), QByteArray("odd"));
    EXPECT_EQ(entry.InfoPath, Trash() + QStringLiteral("/info/写真 100%.jpg.trashinfo"));
    const QString info = QString::fromUtf8(*ReadFile(entry.InfoPath));
    const QString path = QString::fromLatin1(QUrl::toPercentEncoding(QFile::encodeName(odd), "/"));
    EXPECT_TRUE(path.contains(QStringLiteral("%20100%25.jpg")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[Trash Info\\]\nPath=") + QRegularExpression::escape(path)
                                   + QStringLiteral("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$"))
                    .match(info)
                    .hasMatch())
        << info.toStdString();
    EXPECT_EQ(Stat(Trash()).st_mode & 0777, 0700u);

    ASSERT_TRUE(MoveToTrash(Pic()).Ok());
    WriteFile(Pic(), "second");
    ASSERT_TRUE(MoveToTrash(Pic(), {}, &entry).Ok());
    EXPECT_EQ(QFileInfo(entry.TrashedPath).fileName(), QStringLiteral("pic.2.jpg"));
    EXPECT_EQ(ReadFile(entry.TrashedPath), QByteArray("second"));
    EXPECT_EQ(ReadFile(Trash() + QStringLiteral("/files/pic.jpg")), kOriginal);
    EXPECT_EQ(TrashFiles().size(), 3);
    EXPECT_EQ(TrashInfos().size(), 3);
    EXPECT_TRUE(Entries(Work()).isEmpty());
}

TEST_F(SafeFileTest, VolumeTrashNeedsAStickyRealFolder)
{
    const QString uid = QString::number(::getuid());
    struct Case {
        const char* what;
        const char* shared; // how "<top>/.Trash" is made: "" none, "sticky", "plain", "link"
        QString expected;
    };
    const Case cases[] = {
        {"no shared trash", "", QStringLiteral("/.Trash-") + uid},
        {"sticky shared trash", "sticky", QStringLiteral("/.Trash/") + uid},
        {"shared trash without the sticky bit", "plain", QStringLiteral("/.Trash-") + uid},
        {"shared trash is a link", "link", QStringLiteral("/.Trash-") + uid},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString top = m_dir.path() + QStringLiteral("/vol") + QString::number(++n);
        ASSERT_TRUE(QDir().mkpath(top));
        const QByteArray shared = QFile::encodeName(top + QStringLiteral("/.Trash"));
        if (std::strcmp(c.shared, "sticky") == 0 || std::strcmp(c.shared, "plain") == 0) {
            ASSERT_EQ(::mkdir(shared.constData(), 0777), 0);
            ::chmod(shared.constData(), std::strcmp(c.shared, "sticky") == 0 ? 01777 : 0777);
        } else if (std::strcmp(c.shared, "link") == 0) {
            const QByteArray real = QFile::encodeName(m_dir.path() + QStringLiteral("/sticky"));
            ::mkdir(real.constData(), 0777);
            ::chmod(real.constData(), 01777);
            ASSERT_EQ(::symlink(real.constData(), shared.constData()), 0);
        }
        EXPECT_TRUE(VolumeTrashFolder(top, false).isEmpty());
        const QString trash = VolumeTrashFolder(top, true);
        EXPECT_EQ(trash, top + c.expected);
        EXPECT_EQ(Stat(trash).st_mode & 0777, 0700u);
        EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/files")).isDir());
        EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/info")).isDir());
        EXPECT_EQ(VolumeTrashFolder(top, false), trash);
    }
}

// The three ways the original can leave for the trash while the new file takes its place.
struct TTrashWay {
    const char* what;
    std::vector<TFault> faults;
};
const TTrashWay kTrashWays[] = {
    {"link into the trash", {}},
    {"exchange names", {{TSafeStep::Link, EPERM, 1}}},
    {"rename and put back", {{TSafeStep::Link, EPERM, 1}, {TSafeStep::Rename, EINVAL, 1}}},
};

TEST_F(SafeFileTest, TrashAndReplaceEachWay)
{
    for (const TTrashWay& way : kTrashWays) {
        SCOPED_TRACE(way.what);
        WriteFile(Pic(), kOriginal);
        const QString temp = NewTemp();
        InstallFaults(way.faults);
        TTrashedFile entry;
        const TSafeResult r = TrashAndReplaceWithTemp(temp, Pic(), {true, false}, &entry);
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(Pic()), kNew);
        EXPECT_EQ(Stat(Pic()).st_mode & 07777, 0640u);
        EXPECT_EQ(ReadFile(entry.TrashedPath), kOriginal);
        EXPECT_TRUE(QFileInfo::exists(entry.InfoPath));
        EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});
        EXPECT_EQ(Stat(entry.TrashedPath).st_nlink, 1u);
    }
}

// A failure at any step: the original is as it was, nothing of the operation is left, and the
// message names the step and the reason.
TEST_F(SafeFileTest, EveryFailedStepLeavesTheFilesAsTheyWere)
{
    enum TOp { CreateTemp, Write, Replace, SaveAs, TrashReplace, Copy, Move, ToTrash };
    struct Case {
        TOp op;
        TSafeStep step;
        std::vector<TFault> faults; // the last one is the failure looked for
    };
    using St = TSafeStep;
    const TFault exdev{St::Rename, EXDEV, 1};
    const TFault noRenameNoReplace{St::Rename, EINVAL, 1};
    const TFault noLink{St::Link, EPERM, 1};
    const Case cases[] = {
        {CreateTemp, St::CreateTemp, {{St::CreateTemp, EACCES}}},
        {Write, St::Write, {{St::Write, ENOSPC}}},
        {Replace, St::Open, {{St::Open, ENOENT}}},
        {Replace, St::Chown, {{St::Chown, EIO}}},
        {Replace, St::Chmod, {{St::Chmod, EROFS}}},
        {Replace, St::SetTime, {{St::SetTime, EPERM}}},
        {Replace, St::Sync, {{St::Sync, EIO}}},
        {Replace, St::Rename, {{St::Rename, EACCES}}},
        {SaveAs, St::Open, {{St::Open, ENOENT}}},
        {SaveAs, St::Sync, {{St::Sync, EIO}}},
        {SaveAs, St::Rename, {{St::Rename, EACCES}}},
        {SaveAs, St::Link, {noRenameNoReplace, {St::Link, EACCES}}},
        {SaveAs, St::Unlink, {noRenameNoReplace, {St::Unlink, EACCES}}},
        {SaveAs, St::Rename, {noRenameNoReplace, noLink, {St::Rename, EACCES, 2}}},
        {TrashReplace, St::SetTime, {{St::SetTime, EPERM}}},
        {TrashReplace, St::TrashInfo, {{St::TrashInfo, EACCES}}},
        {TrashReplace, St::Link, {{St::Link, EIO}}},
        {TrashReplace, St::Rename, {{St::Rename, EACCES}}},
        {TrashReplace, St::TrashRename, {noLink, {St::TrashRename, EACCES}}},
        {TrashReplace, St::Rename, {noLink, {St::Rename, EACCES}}},
        {TrashReplace, St::TrashRename, {noLink, noRenameNoReplace, {St::TrashRename, EACCES}}},
        {TrashReplace, St::Rename, {noLink, noRenameNoReplace, {St::Rename, EACCES, 2}}},
        {Copy, St::Open, {{St::Open, EACCES}}},
        {Copy, St::CreateTemp, {{St::CreateTemp, EACCES}}},
        {Copy, St::Copy, {{St::Copy, EIO}}},
        {Copy, St::Write, {{St::Write, ENOSPC}}},
        {Copy, St::Chmod, {{St::Chmod, EIO}}},
        {Copy, St::SetTime, {{St::SetTime, EIO}}},
        {Copy, St::Sync, {{St::Sync, EIO}}},
        {Copy, St::Compare, {{St::Compare, EIO}}},
        {Copy, St::Rename, {{St::Rename, EACCES}}},
        {Copy, St::SyncFolder, {{St::SyncFolder, EIO}}},
        {Move, St::Rename, {{St::Rename, EACCES}}},
        {Move, St::CreateTemp, {exdev, {St::CreateTemp, EACCES}}},
        {Move, St::Copy, {exdev, {St::Copy, EIO}}},
        {Move, St::Write, {exdev, {St::Write, ENOSPC}}},
        {Move, St::Chown, {exdev, {St::Chown, EIO}}},
        {Move, St::Sync, {exdev, {St::Sync, EIO}}},
        {Move, St::Compare, {exdev, {St::Compare, EIO}}},
        {Move, St::Rename, {exdev, {St::Rename, EACCES, 2}}},
        {Move, St::SyncFolder, {exdev, {St::SyncFolder, EIO}}},
        {Move, St::Unlink, {exdev, {St::Unlink, EACCES}}},
        {ToTrash, St::Open, {{St::Open, EACCES}}},
        {ToTrash, St::TrashInfo, {{St::TrashInfo, EROFS}}},
        {ToTrash, St::TrashRename, {{St::TrashRename, EXDEV}}},
    };
    const char* const names[] = {"create", "write", "replace", "save as", "trash and replace", "copy", "move", "trash"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(names[c.op]) + ": " + SafeStepName(c.step).toStdString() + " fails with "
                     + std::strerror(c.faults.back().Error));
        WriteFile(Pic(), kOriginal);
        SetMtime(Pic(), 1000000000);
        ASSERT_EQ(::chown(QFile::encodeName(Pic()).constData(), 1234, 1234), 0); // so that owners are copied
        QFile::remove(Dest());
        QDir(Trash()).removeRecursively();
        const QString temp = c.op >= Replace && c.op <= TrashReplace ? NewTemp() : QString();
        InstallFaults(c.faults);
        TSafeResult r;
        const TSafeOptions keepTime{true, false};
        switch (c.op) {
        case CreateTemp: {
            TTempFile t;
            r = CreateTempBeside(Pic(), QStringLiteral("FLLLR"), t);
            EXPECT_EQ(t.Fd, -1);
            break;
        }
        case Write: {
            TTempFile t;
            SafeFileFaultHook = nullptr;
            ASSERT_TRUE(CreateTempBeside(Pic(), QStringLiteral("FLLLR"), t).Ok());
            InstallFaults(c.faults);
            r = WriteAll(t.Fd, t.Path, kNew.constData(), kNew.size());
            ::close(t.Fd);
            QFile::remove(t.Path); // the caller's part after a failed write
            break;
        }
        case Replace: r = ReplaceWithTemp(temp, Pic(), keepTime); break;
        case SaveAs: r = SaveTempAs(temp, Dest(), Pic(), keepTime); break;
        case TrashReplace: r = TrashAndReplaceWithTemp(temp, Pic(), keepTime); break;
        case Copy: r = CopyNoReplace(Pic(), Dest()); break;
        case Move: r = MoveVerified(Pic(), Dest()); break;
        case ToTrash: r = MoveToTrash(Pic()); break;
        }
        SafeFileFaultHook = nullptr;
        EXPECT_EQ(r.Status, TSafeStatus::Failed);
        EXPECT_EQ(r.Step, c.step);
        EXPECT_EQ(r.Error, c.faults.back().Error);
        EXPECT_TRUE(r.Message.contains(SafeStepName(c.step))) << r.Message.toStdString();
        EXPECT_TRUE(r.Message.contains(QString::fromLocal8Bit(std::strerror(c.faults.back().Error))))
            << r.Message.toStdString();
        EXPECT_EQ(ReadFile(Pic()), kOriginal);
        EXPECT_EQ(Stat(Pic()).st_mtim.tv_sec, 1000000000);
        EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});
        EXPECT_TRUE(TrashFiles().isEmpty()) << TrashFiles().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(TrashInfos().isEmpty()) << TrashInfos().join(QLatin1Char(' ')).toStdString();
    }
}

// The process killed at any point of trashing and replacing: the picture is never lost. The
// original is at its name or in the trash with its information file (for a moment it may be under
// the temporary name); the new file is at the name or still under the temporary name.
TEST_F(SafeFileTest, KilledBetweenTheStepsLosesNothing)
{
    for (const TTrashWay& way : kTrashWays) {
        for (int stopAt = 1;; ++stopAt) {
            SCOPED_TRACE(std::string(way.what) + ", stopped at call " + std::to_string(stopAt));
            ASSERT_LT(stopAt, 50);
            WriteFile(Pic(), kOriginal);
            QDir(Trash()).removeRecursively();
            for (const QString& name : Entries(Work()))
                if (name != QStringLiteral("pic.jpg"))
                    QFile::remove(Work() + QLatin1Char('/') + name);
            const QString temp = NewTemp();

            auto calls = std::make_shared<int>(0);
            auto counts = std::make_shared<std::map<TSafeStep, int>>();
            const std::vector<TFault> faults = way.faults;
            SafeFileFaultHook = [=](TSafeStep step) {
                if (++*calls == stopAt)
                    return kSafeFileStop;
                const int n = ++(*counts)[step];
                for (const TFault& f : faults)
                    if (f.Step == step && f.Nth == n)
                        return f.Error;
                return 0;
            };
            const TSafeResult r = TrashAndReplaceWithTemp(temp, Pic());
            SafeFileFaultHook = nullptr;

            const std::optional<QByteArray> atName = ReadFile(Pic());
            const std::optional<QByteArray> atTemp = ReadFile(temp);
            bool originalInTrash = false;
            for (const QString& name : TrashFiles())
                if (ReadFile(Trash() + QStringLiteral("/files/") + name) == kOriginal)
                    originalInTrash = TrashInfos().contains(name + QStringLiteral(".trashinfo"));
            const bool originalKept = atName == kOriginal || originalInTrash || atTemp == kOriginal;
            const bool newKept = atName == kNew || atTemp == kNew;
            EXPECT_TRUE(originalKept);
            EXPECT_TRUE(newKept);
            if (std::strcmp(way.what, "rename and put back") != 0) {
                EXPECT_TRUE(atName.has_value()) << "the name held neither file";
            }
            if (r.Ok()) {
                EXPECT_EQ(atName, kNew);
                EXPECT_TRUE(originalInTrash);
                break;
            }
        }
    }
}

} // namespace

// Writing bytes as a file: a new name is never allowed to replace a file that appeared meanwhile,
// a replacement happens only when asked, and a failed write leaves no temporary file.
TEST_F(SafeFileTest, WriteFileSafelyReplacesOnlyWhenAsked)
{
    TSafeResult r = WriteFileSafely(Dest(), kNew, false);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(ReadFile(Dest()), kNew);

    r = WriteFileSafely(Pic(), kNew, false);
    EXPECT_EQ(r.Status, TSafeStatus::Exists);
    EXPECT_EQ(ReadFile(Pic()), kOriginal);

    InstallFaults({{TSafeStep::Write, ENOSPC}});
    r = WriteFileSafely(Pic(), kNew, true);
    SafeFileFaultHook = nullptr;
    EXPECT_EQ(r.Step, TSafeStep::Write);
    EXPECT_EQ(ReadFile(Pic()), kOriginal);
    EXPECT_EQ(Entries(Work()), QStringList({QStringLiteral("new.jpg"), QStringLiteral("pic.jpg")}));

    r = WriteFileSafely(Pic(), kNew, true);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(ReadFile(Pic()), kNew);
    EXPECT_EQ(Entries(Work()), QStringList({QStringLiteral("new.jpg"), QStringLiteral("pic.jpg")}));
}
