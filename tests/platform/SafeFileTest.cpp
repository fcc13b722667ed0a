#include "platform/SafeFile.h"
#include "tests/SafeFaults.h"
#include "tests/SecondPath.h"
#include "tests/TestFile.h"
#include "tests/platform/SafeFileTestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace safe_file_test;

void WriteFile(const QString& path, const QByteArray& data)
{
    ASSERT_TRUE(WriteTestFile(path, data)) << path.toStdString();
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

void InstallFaults(const std::vector<TFault>& faults)
{
    std::vector<TMeddle> meddles;
    for (const TFault& f : faults)
        meddles.push_back({f.Step, f.Nth, {}, f.Error});
    SafeFileFaultHook = Meddling(std::move(meddles));
}

class SafeFileTest : public TSafeFileFixture {
protected:
    void SetUp() override
    {
        TSafeFileFixture::SetUp();
        WriteFile(Pic(), kOriginal);
        ::chmod(QFile::encodeName(Pic()).constData(), 0640);
        SetMtime(Pic(), 1000000000);
    }
    QString Dest() const { return Work() + QStringLiteral("/new.jpg"); }
    QStringList TrashFiles() const { return Entries(Trash() + QStringLiteral("/files")); }
    QStringList TrashInfos() const { return Entries(Trash() + QStringLiteral("/info")); }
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

    // Where the new file cannot be given the original's owner, nothing is replaced: the file would
    // otherwise change hands. The message names the owner.
    InstallFaults({{TSafeStep::Chown, EPERM}});
    const TSafeResult refused = ReplaceWithTemp(NewTemp(), Pic());
    EXPECT_EQ(refused.Status, TSafeStatus::Failed);
    EXPECT_FALSE(refused.Changed);
    EXPECT_TRUE(refused.Message.contains(QStringLiteral("1234"))) << refused.Message.toStdString();
    EXPECT_EQ(ReadFile(Pic()), QByteArray("xyz"));
    EXPECT_EQ(Stat(Pic()).st_uid, 1234u);
    EXPECT_EQ(Entries(Work()), (QStringList{QStringLiteral("link.jpg"), QStringLiteral("pic.jpg")}));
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

// Moves of a batch on one device: each is a rename at once, a taken name is still refused, and the
// folders of both ends are left to the batch, which flushes each of them once however many files
// went through it.
TEST_F(SafeFileTest, BatchOfMovesFlushesEachFolderOnce)
{
    const QString to = m_dir.path() + QStringLiteral("/to");
    ASSERT_TRUE(QDir().mkpath(to));
    TFolderFlushes flushes;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        const QString from = Work() + QLatin1Char('/') + QLatin1String(name);
        WriteFile(from, kOriginal);
        const ino_t inode = Stat(from).st_ino;
        const TSafeResult r = MoveVerified(from, to + QLatin1Char('/') + QLatin1String(name), &flushes);
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(Stat(to + QLatin1Char('/') + QLatin1String(name)).st_ino, inode);
    }
    WriteFile(to + QStringLiteral("/pic.jpg"), "theirs");
    EXPECT_EQ(MoveVerified(Pic(), to + QStringLiteral("/pic.jpg"), &flushes).Status, TSafeStatus::Exists);
    EXPECT_EQ(ReadFile(Pic()), kOriginal);
    EXPECT_EQ(flushes.Flush(), 2) << "the source folder and the target folder";
    EXPECT_EQ(flushes.Flush(), 0);
    EXPECT_TRUE(flushes.Unflushed().empty());

    // A folder that cannot be flushed is named with the system's reason, for the batch to tell.
    ASSERT_TRUE(MoveVerified(to + QStringLiteral("/a.jpg"), Work() + QStringLiteral("/a.jpg"), &flushes).Ok());
    InstallFaults({{TSafeStep::SyncFolder, EIO, 1}});
    EXPECT_EQ(flushes.Flush(), 1);
    SafeFileFaultHook = nullptr;
    const std::map<QString, int> unflushed = flushes.Unflushed();
    ASSERT_EQ(unflushed.size(), 1u);
    EXPECT_TRUE(unflushed.begin()->first == to || unflushed.begin()->first == Work()) << unflushed.begin()->first.toStdString();
    EXPECT_EQ(unflushed.begin()->second, EIO);
}

// A file's id: the file a name refers to (links followed), its size and its two times. Content
// rewritten in place with the old modification time put back changes the id (its status change
// time). The source of a finished copy is removed only while nothing has been done to it since it
// was copied: rewritten in place with its time put back, given other permissions or a second link,
// it stays.
TEST_F(SafeFileTest, FileIdsAndWhatTheRemovalOfACopiedSourceCompares)
{
    EXPECT_FALSE(FileIdOf(Work() + QStringLiteral("/missing.jpg")).Valid());
    EXPECT_FALSE(FileIdOf(Work()).Valid()) << "a folder";
    const QString link = Work() + QStringLiteral("/link.jpg");
    ASSERT_EQ(::symlink("pic.jpg", QFile::encodeName(link).constData()), 0);
    const TSafeFileId id = FileIdOf(Pic());
    ASSERT_TRUE(id.Valid());
    EXPECT_EQ(FileIdOf(link), id);
    EXPECT_EQ(id.Size, kOriginal.size());
    EXPECT_EQ(id.ModifiedNs, qint64(1000000000) * 1000000000);
    QFile::remove(link);
    const QByteArray edited = QByteArray(kOriginal).replace(' ', '_');
    RewriteKeepingTime(Pic(), edited);
    const TSafeFileId rewritten = FileIdOf(Pic());
    EXPECT_EQ(rewritten.Size, id.Size);
    EXPECT_EQ(rewritten.ModifiedNs, id.ModifiedNs);
    EXPECT_NE(rewritten, id) << "content changed in place";

    const QString copy = m_dir.path() + QStringLiteral("/copy.jpg");
    const QString second = m_dir.path() + QStringLiteral("/second.jpg");
    struct Case {
        const char* what;
        std::function<void()> change;
        bool removed;
    };
    const Case cases[] = {
        {"nothing done to it", [] {}, true},
        {"rewritten in place, its time put back", [&] { RewriteKeepingTime(Pic(), edited); }, false},
        {"other permissions", [&] { NextFileClockTick(); ::chmod(QFile::encodeName(Pic()).constData(), 0600); }, false},
        {"a second link", [&] {
             NextFileClockTick();
             ::link(QFile::encodeName(Pic()).constData(), QFile::encodeName(second).constData());
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Pic(), kOriginal);
        QFile::remove(copy);
        QFile::remove(second);
        TSafeResult r = CopyNoReplace(Pic(), copy);
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(r.Copied, FileIdOf(Pic()));
        c.change();
        const QByteArray before = ReadFile(Pic()).value_or("");
        r = RemoveCopiedSource(Pic(), r.Copied);
        EXPECT_EQ(r.Status, c.removed ? TSafeStatus::Ok : TSafeStatus::SourceKept) << r.Message.toStdString();
        EXPECT_EQ(r.OriginalAt, c.removed ? QString() : Pic());
        EXPECT_EQ(ReadFile(Pic()), c.removed ? std::nullopt : std::optional(before));
        EXPECT_EQ(ReadFile(copy), kOriginal);
        EXPECT_EQ(Entries(Work()), c.removed ? QStringList() : QStringList{QStringLiteral("pic.jpg")}) << "nothing left";
    }
}

// Another program renames files in the source's folder while a copied source is removed (an editor
// saving by rename, a sync tool): only the file that was copied is ever removed; anything else that
// the removal's one rename took out of the name goes back, or, when its name is taken meanwhile,
// stays under the layer's name, which the result names.
TEST_F(SafeFileTest, RemovalOfACopiedSourceTakesOutOnlyThatFile)
{
    const QString other = Work() + QStringLiteral("/other.jpg");
    const QString copy = m_dir.path() + QStringLiteral("/copy.jpg");
    const QByteArray theirs("someone else's"), newer("newer version");
    struct Case {
        const char* what;
        std::vector<TMeddle> meddles; // Unlink steps: 1 reserving a name, 2 the rename, 3 the removal
        TSafeStatus status;
        QByteArray atSource, atOther;
        bool stranded;  // the file that came out is under the layer's name
    };
    const auto exchange = [&] { ExchangeNames(Pic(), other); };
    const auto save = [&] { SaveOver(Pic(), newer); };
    const Case cases[] = {
        {"exchanged with another file just before the rename", {{TSafeStep::Unlink, 2, exchange}},
         TSafeStatus::SourceKept, theirs, kOriginal, false},
        {"saved over by an editor while the removal is held", {{TSafeStep::Unlink, 3, save}},
         TSafeStatus::Ok, newer, theirs, false},
        {"exchanged, then the name taken before the other file can go back",
         {{TSafeStep::Unlink, 2, exchange}, {TSafeStep::Rename, 1, save}}, TSafeStatus::SourceKept, newer, kOriginal, true},
        {"the removal fails", {{TSafeStep::Unlink, 3, {}, EIO}}, TSafeStatus::Failed, kOriginal, theirs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Pic(), kOriginal);
        WriteFile(other, theirs);
        QFile::remove(copy);
        TSafeResult r = CopyNoReplace(Pic(), copy);
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        SafeFileFaultHook = Meddling(c.meddles);
        r = RemoveCopiedSource(Pic(), r.Copied);
        SafeFileFaultHook = nullptr;
        EXPECT_EQ(r.Status, c.status) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(Pic()), c.atSource);
        EXPECT_EQ(ReadFile(other), c.atOther);
        EXPECT_EQ(ReadFile(copy), kOriginal);
        QStringList left = Entries(Work());
        left.removeOne(QStringLiteral("other.jpg"));
        left.removeOne(QStringLiteral("pic.jpg"));
        if (!c.stranded) {
            EXPECT_EQ(r.OriginalAt, r.Ok() ? QString() : Pic());
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
            continue;
        }
        ASSERT_EQ(left.size(), 1);
        const QString aside = Work() + QLatin1Char('/') + left.first();
        EXPECT_EQ(r.OriginalAt, aside);
        EXPECT_TRUE(r.Message.contains(aside)) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(aside), theirs);
        QFile::remove(aside);
    }

    // A move on one device where renames cannot refuse to replace: a second name, then the first one
    // taken out the same way.
    WriteFile(Pic(), kOriginal);
    WriteFile(other, theirs);
    SafeFileFaultHook = Meddling({{TSafeStep::Rename, 1, {}, EINVAL}, {TSafeStep::Unlink, 2, exchange}});
    const TSafeResult r = MoveVerified(Pic(), Dest());
    SafeFileFaultHook = nullptr;
    EXPECT_EQ(r.Status, TSafeStatus::SourceKept) << r.Message.toStdString();
    EXPECT_EQ(r.NewAt, Dest());
    EXPECT_EQ(ReadFile(Dest()), kOriginal);
    EXPECT_EQ(ReadFile(Pic()), theirs);
    EXPECT_EQ(ReadFile(other), kOriginal) << "the second name of the file moved, which the other program gave it";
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
        EXPECT_TRUE(r.Message.contains(QStringLiteral("内容が違います"))) << r.Message.toStdString();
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

// Another program renames or rewrites the file to be replaced after the new content was made from
// it, or while it is replaced: only the file the content was made from, as it was, is taken out of
// its name; anything else that came out goes back at once and nothing is replaced (Changed),
// whatever the volume lets the layer do.
TEST_F(SafeFileTest, ReplacementTakesOutOnlyTheFileItWasMadeFrom)
{
    const QString other = Work() + QStringLiteral("/other.jpg");
    const QByteArray theirs("someone else's"), newer("newer version");
    const QByteArray edited = QByteArray(kOriginal).replace(' ', '_');
    enum TOp { Replace, TrashReplace };
    struct TWay {
        const char* what;
        TOp op;
        TSafeFileSystem fs;
    };
    const TWay ways[] = {
        {"replace, exchanging names", Replace, {}},
        {"replace, without exchanges", Replace, {true, false}},
        {"trash and replace, linking into the trash", TrashReplace, {}},
        {"trash and replace, without links", TrashReplace, {false, true}},
        {"trash and replace, without links or exchanges", TrashReplace, {false, false}},
    };
    const auto exchange = [&] { ExchangeNames(Pic(), other); };
    struct TMove {
        const char* what;
        std::function<void()> before;   // after the new content was made, before the call
        std::vector<TMeddle> meddles;   // during it
        QByteArray atTarget, atOther;
    };
    const TMove moves[] = {
        {"exchanged with another file as it is taken out", {}, {{TSafeStep::Rename, 1, exchange}}, theirs, kOriginal},
        {"exchanged with another file before the call", exchange, {}, theirs, kOriginal},
        {"saved over by an editor", [&] { SaveOver(Pic(), newer); }, {}, newer, theirs},
        {"rewritten in place, its time put back", [&] { RewriteKeepingTime(Pic(), edited); }, {}, edited, theirs},
    };
    for (const TWay& way : ways) {
        for (const TMove& move : moves) {
            SCOPED_TRACE(std::string(way.what) + ", " + move.what);
            WriteFile(Pic(), kOriginal);
            WriteFile(other, theirs);
            QDir(Trash()).removeRecursively();
            const QString temp = NewTemp();
            if (move.before)
                move.before();
            SafeFileSystemForTests = way.fs;
            SafeFileFaultHook = Meddling(move.meddles);
            const TSafeResult r = way.op == Replace ? ReplaceWithTemp(temp, Pic()) : TrashAndReplaceWithTemp(temp, Pic());
            SafeFileFaultHook = nullptr;
            SafeFileSystemForTests = {};
            EXPECT_EQ(r.Status, TSafeStatus::Changed) << r.Message.toStdString();
            EXPECT_FALSE(r.Changed);
            EXPECT_EQ(r.OriginalAt, Pic());
            EXPECT_TRUE(r.Message.contains(Pic())) << r.Message.toStdString();
            EXPECT_EQ(ReadFile(Pic()), move.atTarget);
            EXPECT_EQ(ReadFile(other), move.atOther);
            EXPECT_EQ(Entries(Work()), QStringList({QStringLiteral("other.jpg"), QStringLiteral("pic.jpg")}));
            EXPECT_TRUE(TrashFiles().isEmpty());
            EXPECT_TRUE(TrashInfos().isEmpty());
        }
    }

    // Exchanged away between the layer's two exchanges and back again: the original came out at the
    // second, and the new file is where the other program put its name. Exchanged, and the exchange
    // back fails: someone else's file is under the temporary name, which the result names.
    for (const bool backFails : {false, true}) {
        SCOPED_TRACE(backFails ? "the exchange back fails" : "exchanged back meanwhile");
        WriteFile(Pic(), kOriginal);
        WriteFile(other, theirs);
        const QString temp = NewTemp();
        SafeFileFaultHook = Meddling({{TSafeStep::Rename, 1, exchange},
                                      backFails ? TMeddle{TSafeStep::Rename, 2, {}, EIO} : TMeddle{TSafeStep::Rename, 2, exchange}});
        const TSafeResult r = ReplaceWithTemp(temp, Pic());
        SafeFileFaultHook = nullptr;
        EXPECT_EQ(ReadFile(Pic()), backFails ? kNew : theirs);
        EXPECT_EQ(ReadFile(other), backFails ? kOriginal : kNew);
        if (!backFails) {
            EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
            EXPECT_EQ(Entries(Work()), QStringList({QStringLiteral("other.jpg"), QStringLiteral("pic.jpg")}));
            continue;
        }
        EXPECT_EQ(r.Status, TSafeStatus::Failed);
        EXPECT_TRUE(r.Holds(temp));
        EXPECT_TRUE(r.Message.contains(temp)) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(temp), theirs);
        QFile::remove(temp);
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
        EXPECT_TRUE(r.Message.contains(SystemErrorText(c.faults.back().Error)))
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

// A file reached through a second path (a bind mount of its folder, a linked folder, a hard link) is
// the same file: it is never copied over itself, and a move never removes it afterwards.
TEST_F(SafeFileTest, SecondPathToTheSameFileIsNeverCopiedOverItself)
{
    const QString second = m_dir.path() + QStringLiteral("/second");
    const TSecondPath view(Work(), second);
    ASSERT_NE(view.Kind(), TSecondPath::None);
    const QString hardLink = m_dir.path() + QStringLiteral("/hard.jpg");
    ASSERT_EQ(::link(QFile::encodeName(Pic()).constData(), QFile::encodeName(hardLink).constData()), 0);
    for (const QString& other : {second + QStringLiteral("/pic.jpg"), hardLink}) {
        SCOPED_TRACE(other == hardLink ? "hard link" : view.What());
        for (const bool move : {false, true}) {
            SCOPED_TRACE(move ? "move" : "copy");
            const TSafeResult r = move ? MoveReplacing(Pic(), other) : CopyReplacing(Pic(), other);
            EXPECT_EQ(r.Status, TSafeStatus::SameFile) << r.Message.toStdString();
            EXPECT_FALSE(r.Ok());
            EXPECT_FALSE(r.Changed);
            EXPECT_EQ(r.OriginalAt, Pic());
            EXPECT_TRUE(r.NewAt.isEmpty());
            EXPECT_TRUE(r.Message.contains(QStringLiteral("同じファイル"))) << r.Message.toStdString();
            EXPECT_EQ(ReadFile(Pic()), kOriginal);
            EXPECT_EQ(ReadFile(other), kOriginal);
            EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});
        }
        EXPECT_EQ(CheckNotSameFile(Pic(), other).Status, TSafeStatus::SameFile);
    }

    // A different file of the same name is replaced as asked, and a move then removes its source.
    const QString elsewhere = m_dir.path() + QStringLiteral("/elsewhere.jpg");
    WriteFile(elsewhere, "theirs");
    EXPECT_TRUE(CheckNotSameFile(Pic(), elsewhere).Ok());
    TSafeResult r = CopyReplacing(Pic(), elsewhere);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(r.OriginalAt, Pic());
    EXPECT_EQ(r.NewAt, elsewhere);
    EXPECT_EQ(ReadFile(elsewhere), kOriginal);
    EXPECT_EQ(Stat(elsewhere).st_mtim.tv_sec, 1000000000); // the copy keeps the source's time
    WriteFile(elsewhere, "theirs");
    r = MoveReplacing(Pic(), elsewhere);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_TRUE(r.OriginalAt.isEmpty());
    EXPECT_EQ(ReadFile(elsewhere), kOriginal);
    EXPECT_TRUE(Entries(Work()).isEmpty());
}

// The exchange succeeds where there are no hard links, then the move into the trash and the swap
// back both fail: the original is under the temporary name, the result says so, and the caller's
// test "does the result hold this path" keeps it.
TEST_F(SafeFileTest, DoubleFaultNamesTheTemporaryFileAsTheOriginal)
{
    const QString temp = NewTemp();
    InstallFaults({{TSafeStep::Link, EPERM}, {TSafeStep::TrashRename, EIO}, {TSafeStep::Rename, EIO, 2}});
    const TSafeResult r = TrashAndReplaceWithTemp(temp, Pic());
    SafeFileFaultHook = nullptr;
    EXPECT_EQ(r.Status, TSafeStatus::Failed);
    EXPECT_EQ(r.Step, TSafeStep::TrashRename);
    EXPECT_TRUE(r.Changed);
    EXPECT_EQ(r.OriginalAt, temp);
    EXPECT_EQ(r.NewAt, Pic());
    EXPECT_TRUE(r.Holds(temp));
    EXPECT_TRUE(r.Holds(Work() + QStringLiteral("/./") + QFileInfo(temp).fileName()));
    EXPECT_TRUE(r.Message.contains(temp)) << r.Message.toStdString();
    EXPECT_EQ(ReadFile(temp), kOriginal);
    EXPECT_EQ(ReadFile(Pic()), kNew);
    EXPECT_TRUE(TrashInfos().isEmpty()) << "no information file for a file that is not in the trash";

    // Only the exchange's second half fails: everything is as it was.
    const QString again = NewTemp(temp);
    InstallFaults({{TSafeStep::Link, EPERM}, {TSafeStep::TrashRename, EIO}});
    const TSafeResult back = TrashAndReplaceWithTemp(again, temp);
    SafeFileFaultHook = nullptr;
    EXPECT_EQ(back.Status, TSafeStatus::Failed);
    EXPECT_FALSE(back.Changed);
    EXPECT_FALSE(back.Holds(again));
    EXPECT_EQ(ReadFile(temp), kOriginal);
    EXPECT_FALSE(QFileInfo::exists(again));
}

// A volume with neither hard links nor rename flags (some network and FAT volumes): trashing and
// replacing still ends with the new file in place and the original in the trash; a failure to place
// the new file brings the original back, and when even that fails the result says where both are.
TEST_F(SafeFileTest, VolumeWithoutLinksOrRenameFlags)
{
    SafeFileSystemForTests = {false, false};
    TTrashedFile entry;
    TSafeResult r = TrashAndReplaceWithTemp(NewTemp(), Pic(), {}, &entry);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(ReadFile(Pic()), kNew);
    EXPECT_EQ(Stat(Pic()).st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(entry.TrashedPath), kOriginal);
    EXPECT_EQ(r.OriginalAt, entry.TrashedPath);
    EXPECT_EQ(r.NewAt, Pic());
    EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});

    // The other placings of the layer on such a volume.
    ASSERT_TRUE(SaveTempAs(NewTemp(), Dest(), Pic()).Ok());
    EXPECT_EQ(ReadFile(Dest()), kNew);
    EXPECT_EQ(SaveTempAs(NewTemp(), Dest(), Pic()).Status, TSafeStatus::Exists);
    QFile::remove(Dest());

    // Renames: the first is the exchange, then (after the original went to the trash) the placing's
    // no-replace rename, its exclusive name, its rename over that name; then the same for the way back.
    struct Case {
        const char* what;
        int failAt;     // the renames that fail
        int failAlso;
        int takeAt;     // the rename before which someone else's file takes the name
        bool back;      // the original is back at its name
    };
    const Case cases[] = {
        {"placing fails, the original comes back", 4, 0, 0, true},
        {"placing and the way back fail", 4, 6, 0, false},
        {"the name is taken meanwhile", 0, 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Pic(), kOriginal);
        QDir(Trash()).removeRecursively();
        const QString temp = NewTemp();
        int renames = 0;
        SafeFileFaultHook = [&](TSafeStep step) {
            if (step != TSafeStep::Rename)
                return 0;
            ++renames;
            if (renames == c.takeAt)
                WriteFile(Pic(), "someone else's");
            return renames == c.failAt || renames == c.failAlso ? EIO : 0;
        };
        r = TrashAndReplaceWithTemp(temp, Pic());
        SafeFileFaultHook = nullptr;
        EXPECT_EQ(r.Status, TSafeStatus::Failed);
        EXPECT_EQ(r.Step, TSafeStep::Rename);
        if (c.takeAt) {
            EXPECT_EQ(ReadFile(Pic()), QByteArray("someone else's"));
        }
        if (c.back) {
            EXPECT_FALSE(r.Changed);
            EXPECT_EQ(r.OriginalAt, Pic());
            EXPECT_EQ(ReadFile(Pic()), kOriginal);
            EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});
            EXPECT_TRUE(TrashFiles().isEmpty());
            EXPECT_TRUE(TrashInfos().isEmpty());
            continue;
        }
        // The original stays in the trash with its information, the new file under its temporary
        // name, and the result and its message name both.
        EXPECT_TRUE(r.Changed);
        ASSERT_EQ(TrashFiles().size(), 1);
        const QString trashed = Trash() + QStringLiteral("/files/") + TrashFiles().first();
        EXPECT_EQ(ReadFile(trashed), kOriginal);
        EXPECT_EQ(TrashInfos().size(), 1);
        EXPECT_EQ(r.OriginalAt, trashed);
        EXPECT_EQ(r.NewAt, temp);
        EXPECT_EQ(ReadFile(temp), kNew);
        EXPECT_TRUE(r.Message.contains(trashed) && r.Message.contains(temp)) << r.Message.toStdString();
        QFile::remove(temp);
    }
}

// A move across devices whose source name is given to something else while the copy is under way
// (a file renamed over it, a symbolic link, a pipe): the copy of the original stays, the newcomer is
// left where it is, and the result says the source was kept.
TEST_F(SafeFileTest, SourceSwappedDuringTheCopyIsKept)
{
    const QString other = m_dir.path() + QStringLiteral("/other.jpg");
    const QString target = m_dir.path() + QStringLiteral("/target.jpg");
    enum TSwap { File, SymLink, Fifo, Touched };
    const char* const names[] = {"file renamed over it", "symbolic link", "named pipe", "written to in place"};
    for (const bool replacing : {false, true}) {
        for (const TSwap swap : {File, SymLink, Fifo, Touched}) {
            SCOPED_TRACE(std::string(replacing ? "replacing: " : "new name: ") + names[swap]);
            WriteFile(Pic(), kOriginal);
            SetMtime(Pic(), 1000000000);
            QFile::remove(Dest());
            QFile::remove(target);
            WriteFile(target, "old target");
            WriteFile(other, "someone else's");
            bool swapped = false, exdev = false;
            // The copy is slowed to a stop at its first block, and the name changes meanwhile.
            SafeFileFaultHook = [&](TSafeStep step) {
                if (step == TSafeStep::Rename && !replacing && !exdev) {
                    exdev = true;
                    return EXDEV;
                }
                if (step == TSafeStep::Copy && !swapped) {
                    swapped = true;
                    const QByteArray name = QFile::encodeName(Pic());
                    switch (swap) {
                    case File: ::rename(QFile::encodeName(other).constData(), name.constData()); break;
                    case SymLink: ::unlink(name.constData()); ::symlink("other.jpg", name.constData()); break;
                    case Fifo: ::unlink(name.constData()); ::mkfifo(name.constData(), 0600); break;
                    case Touched: SetMtime(Pic(), 1000000001); break;
                    }
                }
                return 0;
            };
            const QString to = replacing ? target : Dest();
            const TSafeResult r = replacing ? MoveReplacing(Pic(), target) : MoveVerified(Pic(), Dest());
            SafeFileFaultHook = nullptr;
            ASSERT_TRUE(swapped);
            EXPECT_EQ(r.Status, TSafeStatus::SourceKept) << r.Message.toStdString();
            EXPECT_FALSE(r.Message.isEmpty());
            EXPECT_EQ(r.OriginalAt, Pic());
            EXPECT_EQ(r.NewAt, to);
            EXPECT_EQ(ReadFile(to), kOriginal) << "the copy of the original stays";
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(Pic()).constData(), &st), 0) << "the newcomer was removed";
            switch (swap) {
            case File: EXPECT_EQ(ReadFile(Pic()), QByteArray("someone else's")); break;
            case SymLink: EXPECT_TRUE(S_ISLNK(st.st_mode)); break;
            case Fifo: EXPECT_TRUE(S_ISFIFO(st.st_mode)); break;
            case Touched: EXPECT_EQ(ReadFile(Pic()), kOriginal); break;
            }
            QFile::remove(Pic());
            for (const QString& name : Entries(Work()))
                EXPECT_FALSE(name.startsWith(QLatin1String(".orvi-"))) << name.toStdString();
        }
    }
}

// The folder cannot be flushed after the new content took its place, a file was moved by a rename
// or sent to the trash, or (in trash-and-replace) the trash folder cannot be flushed: done, not
// failed, and said so in words of its own; a move that replaced a file then keeps its source.
TEST_F(SafeFileTest, UnflushedFolderIsDoneButNotYetSafe)
{
    enum TOp { Replace, SaveAs, TrashReplace, TrashFolder, Write, MoveOver, Move, ToTrash };
    const char* const names[] = {"replace", "save as", "trash and replace", "trash and replace, the trash folder",
                                 "write", "move over", "move", "trash"};
    for (const TOp op : {Replace, SaveAs, TrashReplace, TrashFolder, Write, MoveOver, Move, ToTrash}) {
        SCOPED_TRACE(names[op]);
        WriteFile(Pic(), kOriginal);
        QFile::remove(Dest());
        QDir(Trash()).removeRecursively();
        const QString temp = op >= Replace && op <= TrashFolder ? NewTemp() : QString();
        const QString other = m_dir.path() + QStringLiteral("/other.jpg");
        WriteFile(other, kNew);
        // Trash and replace flushes the trash folder first.
        InstallFaults({{TSafeStep::SyncFolder, EIO, op == TrashFolder ? 1 : 0}});
        TSafeResult r;
        switch (op) {
        case Replace: r = ReplaceWithTemp(temp, Pic()); break;
        case SaveAs: r = SaveTempAs(temp, Dest(), Pic()); break;
        case TrashReplace:
        case TrashFolder: r = TrashAndReplaceWithTemp(temp, Pic()); break;
        case Write: r = WriteFileSafely(Pic(), kNew, true); break;
        case MoveOver: r = MoveReplacing(other, Pic()); break;
        case Move: r = MoveVerified(Pic(), Dest()); break;
        case ToTrash: r = MoveToTrash(Pic()); break;
        }
        SafeFileFaultHook = nullptr;
        EXPECT_TRUE(r.Changed);
        EXPECT_TRUE(r.Message.contains(QStringLiteral("まだディスクに確実には記録されてい"))) << r.Message.toStdString();
        EXPECT_TRUE(r.Message.contains(SystemErrorText(EIO))) << r.Message.toStdString();
        if (op == TrashFolder) {
            EXPECT_TRUE(r.Message.contains(QStringLiteral("ごみ箱"))) << r.Message.toStdString();
        }
        const QString at = op == SaveAs || op == Move ? Dest() : op == ToTrash ? QString() : Pic();
        if (!at.isEmpty()) {
            EXPECT_EQ(ReadFile(at), op == Move ? kOriginal : kNew);
        }
        if (op == MoveOver) {
            EXPECT_EQ(r.Status, TSafeStatus::SourceKept);
            EXPECT_EQ(ReadFile(other), kNew) << "a source is removed only once its copy is safely on the disk";
            EXPECT_EQ(r.OriginalAt, other);
        } else {
            EXPECT_EQ(r.Status, TSafeStatus::Unsynced);
            EXPECT_TRUE(r.Ok());
            EXPECT_EQ(r.NewAt, at);
        }
        if (op == ToTrash) {
            EXPECT_FALSE(ReadFile(Pic()).has_value());
            EXPECT_EQ(ReadFile(r.OriginalAt), kOriginal);
        }
        QFile::remove(other);
    }
}

// Temporary files of this program left by a killed process: cleared only when the program can
// prove it made them (a name of its shape and the mark it set on the file under that very name),
// when they are this user's, writable and old, and only in a folder whose permissions let the user
// write in it; a turn's or marker edit's file goes to the trash. Files a user made, whatever their
// names, stay.
TEST_F(SafeFileTest, StaleTemporaryFilesAreOnlyThoseTheProgramMade)
{
    struct Name {
        const char* name;
        bool own;
    };
    const Name names[] = {
        {".orvi-Ab12Cd34Ef56Gh78.tmp", true}, {"FLLLRxY34zW0000000000.tmp", true}, {"FLLq1w2e3r4t5y6u7i8.tmp", true},
        {"RETAG0000000000000000.tmp", true}, {".orvi-Ab12Cd.tmp", false}, {".orvi-Ab12Cd34Ef56Gh7.tmp", false},
        {"FLLLR.tmp", false}, {"flllrxY34zW0000000000.tmp", false}, {".orvi-Ab12Cd34Ef56Gh78.jpg", false},
        {".orvi-Ab_2Cd34Ef56Gh78.tmp", false}, {"RETAG000000000000000é.tmp", false},
    };
    for (const Name& n : names)
        EXPECT_EQ(IsOwnTempName(QString::fromUtf8(n.name)), n.own) << n.name;

    const QByteArray folder = QFile::encodeName(Work());
    const auto made = [&](const char* prefix) {
        const TTempFile f = CreateTempFileIn(Work(), QString::fromLatin1(prefix));
        EXPECT_GE(f.Fd, 0);
        EXPECT_TRUE(IsMarkedTempFile(f.Fd, QFileInfo(f.Path).fileName()));
        ::write(f.Fd, prefix, std::strlen(prefix));
        ::close(f.Fd);
        return QFileInfo(f.Path).fileName();
    };
    const auto at = [&](const QString& name) { return QFile::encodeName(Work() + QLatin1Char('/') + name); };
    // Ours, each to be cleared: removed, or sent to the trash when it may hold the user's edit.
    std::map<QString, bool> ours;
    for (const auto& [prefix, trashed] : {std::pair{".orvi-", false}, {"FLLLR", true}, {"FLL", false}, {"RETAG", true}})
        ours[made(prefix)] = trashed;
    // Names users gave their files, and files of ours that no longer prove to be ours: all stay.
    struct Kept {
        const char* what;
        std::function<QString()> make;
    };
    const auto user = [&](const char* name, mode_t mode = 0644) {
        return [this, name, mode, &at] {
            const QString n = QString::fromUtf8(name);
            WriteFile(Work() + QLatin1Char('/') + n, name);
            ::chmod(at(n).constData(), mode);
            return n;
        };
    };
    const QString copied = QStringLiteral("RETAGcopyofitsmark00.tmp");
    const Kept kept[] = {
        {"a backup", user(".orvi-backup.tmp")},
        {"a user's FLL name", user("FLLBACKUP.tmp")},
        {"another", user("FLL2024JP.tmp")},
        {"a read-only one", user("FLLprotct.tmp", 0444)},
        {"a user's RETAG name", user("RETAGmyfile.tmp")},
        {"a user's FLLLR name", user("FLLLRabcdef.tmp")},
        {"an earlier shape", user(".orvi-Ab12Cd.tmp")},
        {"a user's file named in the very shape", user("FLLLRAb3dEf6hIj9lMn0p.tmp")},
        {"a copy of one of ours, its mark copied too", [&] {
             const QString from = made("RETAG");
             QFile::copy(Work() + QLatin1Char('/') + from, Work() + QLatin1Char('/') + copied);
             char mark[256];
             const ssize_t n = ::getxattr(at(from).constData(), "user.orvi.temp", mark, sizeof mark);
             EXPECT_GT(n, 0);
             ::setxattr(at(copied).constData(), "user.orvi.temp", mark, size_t(n), 0);
             QFile::remove(Work() + QLatin1Char('/') + from);
             return copied;
         }},
        {"one of ours renamed to another name of that shape", [&] {
             const QString from = made(".orvi-"), to = QStringLiteral(".orvi-RenamedRenamed00.tmp");
             QFile::rename(Work() + QLatin1Char('/') + from, Work() + QLatin1Char('/') + to);
             return to;
         }},
        {"one of ours without its mark (a volume without marks)", [&] {
             const QString n = made("FLL");
             ::removexattr(at(n).constData(), "user.orvi.temp");
             return n;
         }},
        {"one of ours made read-only", [&] {
             const QString n = made("RETAG");
             ::chmod(at(n).constData(), 0444);
             return n;
         }},
        {"one of ours owned by someone else", [&] {
             const QString n = made(".orvi-");
             ::chown(at(n).constData(), 1234, 1234); // tests run as root
             return n;
         }},
        {"a symbolic link named as ours", [&] {
             const QString n = QStringLiteral(".orvi-LinkEdLinkEd0000.tmp");
             ::symlink("pic.jpg", at(n).constData());
             return n;
         }},
    };
    QStringList listed;
    for (const auto& [name, trashed] : ours)
        listed << name;
    for (const Kept& k : kept)
        listed << k.make();
    const QStringList before = Entries(Work());

    // Fresh: an operation may still be at work with them.
    RemoveStaleTempFiles(Work(), listed);
    EXPECT_EQ(Entries(Work()), before);

    // In a folder that the user may not write in by its permissions (even as the superuser).
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    SafeFileClockHook = [now] { return now + kStaleTempSeconds + 60; };
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    RemoveStaleTempFiles(Work(), listed);
    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    EXPECT_EQ(Entries(Work()), before);

    RemoveStaleTempFiles(Work(), listed);
    QStringList left = before;
    QStringList trashed;
    for (const auto& [name, toTrash] : ours) {
        left.removeOne(name);
        if (toTrash)
            trashed << name;
    }
    EXPECT_EQ(Entries(Work()), left);
    trashed.sort();
    EXPECT_EQ(TrashFiles(), trashed);
    EXPECT_EQ(ReadFile(Trash() + QStringLiteral("/files/") + trashed.first()), QByteArray("FLLLR"));
}

namespace {

void MakeLink(const QString& to, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
}

QString LinkTarget(const QString& at)
{
    return QFile::symLinkTarget(at).isEmpty() || !QFileInfo(at).isSymLink() ? QString() : QFile::symLinkTarget(at);
}

} // namespace

// A name that leads to another file by the time of the replacement than the one the new content was
// made from (a link put in the picture's place, a link re-pointed or replaced by a file, a folder on
// the way replaced by a link) replaces nothing, whichever way the content comes: a rewrite, a rewrite
// that sends the original to the trash, or a copy or move that replaces. A picture reached through a
// link that stays is rewritten where it is, and the link stays.
TEST_F(SafeFileTest, ReplacementActsOnlyOnTheFileTheNameLedTo)
{
    const QString x = Work() + QStringLiteral("/x.jpg");
    const QString elsewhere = m_dir.path() + QStringLiteral("/other");
    const QString y = elsewhere + QStringLiteral("/y.jpg");
    const QString source = m_dir.path() + QStringLiteral("/src/new.jpg");
    const QString movedWork = m_dir.path() + QStringLiteral("/work.moved");
    const QByteArray theirs("a picture the command never read"), newer("a file put in the link's place");
    enum TOp { Replace, TrashReplace, Copy, Move };
    const std::pair<TOp, const char*> ops[] = {
        {Replace, "replace"}, {TrashReplace, "trash and replace"}, {Copy, "copy replacing"}, {Move, "move replacing"}};
    enum TStart { Plain, Linked };
    struct TSwap {
        const char* what;
        TStart start;                   // the picture a file of its own, or a link to x.jpg
        std::function<void()> swap;     // what another program does between the read and the replacement
        std::function<void()> check;    // the files afterwards
    };
    const TSwap swaps[] = {
        {"a link put in the picture's place", Plain,
         [&] {
             QFile::rename(Pic(), Pic() + QStringLiteral(".moved"));
             MakeLink(y, Pic());
         },
         [&] {
             EXPECT_EQ(ReadFile(Pic() + QStringLiteral(".moved")), kOriginal);
             EXPECT_EQ(LinkTarget(Pic()), y);
         }},
        {"the link re-pointed", Linked,
         [&] {
             QFile::remove(Pic());
             MakeLink(y, Pic());
         },
         [&] {
             EXPECT_EQ(ReadFile(x), kOriginal);
             EXPECT_EQ(LinkTarget(Pic()), y);
         }},
        {"the link replaced by a file", Linked,
         [&] {
             QFile::remove(Pic());
             WriteFile(Pic(), newer);
         },
         [&] {
             EXPECT_EQ(ReadFile(x), kOriginal);
             EXPECT_EQ(ReadFile(Pic()), newer);
         }},
        {"the picture's folder replaced by a link", Plain,
         [&] {
             QDir().rename(Work(), movedWork);
             WriteFile(elsewhere + QStringLiteral("/pic.jpg"), theirs);
             MakeLink(elsewhere, Work());
         },
         [&] {
             EXPECT_EQ(ReadFile(movedWork + QStringLiteral("/pic.jpg")), kOriginal);
             EXPECT_EQ(ReadFile(elsewhere + QStringLiteral("/pic.jpg")), theirs);
         }},
    };
    const auto setUp = [&](TStart start) {
        ::unlink(QFile::encodeName(Work()).constData());
        QDir(Work()).removeRecursively();
        QDir(movedWork).removeRecursively();
        QDir(elsewhere).removeRecursively();
        QDir(Trash()).removeRecursively();
        QDir().mkpath(Work());
        QDir().mkpath(elsewhere);
        QDir().mkpath(QFileInfo(source).path());
        WriteFile(y, theirs);
        WriteFile(source, kNew);
        if (start == Plain) {
            WriteFile(Pic(), kOriginal);
        } else {
            WriteFile(x, kOriginal);
            MakeLink(x, Pic());
        }
    };
    // The command: the new content made beside the picture (or, for a copy, the picture's name
    // examined), then Between done, then the replacement.
    const auto run = [&](TOp op, const std::function<void()>& between) {
        if (op == Replace || op == TrashReplace) {
            const QString temp = NewTemp();
            if (between)
                between();
            return op == Replace ? ReplaceWithTemp(temp, Pic()) : TrashAndReplaceWithTemp(temp, Pic());
        }
        std::vector<TMeddle> meddles;
        if (between)
            meddles.push_back({TSafeStep::Copy, 1, between});
        SafeFileFaultHook = Meddling(meddles);
        const TSafeResult r = op == Copy ? CopyReplacing(source, Pic()) : MoveReplacing(source, Pic());
        SafeFileFaultHook = nullptr;
        return r;
    };
    for (const auto& [op, opName] : ops) {
        for (const TSwap& swap : swaps) {
            SCOPED_TRACE(std::string(opName) + ", " + swap.what);
            setUp(swap.start);
            const TSafeResult r = run(op, swap.swap);
            EXPECT_EQ(r.Status, TSafeStatus::Changed) << r.Message.toStdString();
            EXPECT_FALSE(r.Changed);
            EXPECT_TRUE(r.Message.contains(Pic())) << r.Message.toStdString();
            EXPECT_EQ(ReadFile(y), theirs);
            EXPECT_EQ(ReadFile(source), kNew);
            EXPECT_TRUE(TrashFiles().isEmpty());
            EXPECT_TRUE(TrashInfos().isEmpty());
            swap.check();
        }
        SCOPED_TRACE(std::string(opName) + ", the link stays");
        setUp(Linked);
        const TSafeResult r = run(op, {});
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(LinkTarget(Pic()), x);
        EXPECT_EQ(ReadFile(x), kNew);
        EXPECT_EQ(ReadFile(y), theirs);
        EXPECT_EQ(QFileInfo::exists(source), op != Move);
        EXPECT_EQ(TrashFiles().size(), op == TrashReplace ? 1 : 0);
        if (op == TrashReplace)
            EXPECT_EQ(ReadFile(Trash() + QStringLiteral("/files/x.jpg")), kOriginal);
        EXPECT_EQ(Entries(Work()), QStringList({QStringLiteral("pic.jpg"), QStringLiteral("x.jpg")}));
    }
}

// A file that another program opens for writing while the layer takes it out of its name (an
// editor saving in place, which may keep the file's size and time) is put back before that open
// goes on, and the edit lands in it: nothing is replaced or removed. The other program's open is
// held by the layer's read lease; here it asks without waiting (it would otherwise wait in its open
// for the lease), and writes once the call is over.
TEST_F(SafeFileTest, EditDuringTheReplacementIsNotLost)
{
    const QByteArray edited = QByteArray(kOriginal).replace('o', '0');
    ASSERT_EQ(edited.size(), kOriginal.size());
    enum TOp { Replace, TrashReplace, RemoveSource };
    struct TWay {
        const char* what;
        TOp op;
        TSafeStep step; // the step just before the file leaves its name
        int nth;
        TSafeFileSystem fs;
    };
    const TWay ways[] = {
        {"replace, exchanging names", Replace, TSafeStep::Rename, 1, {}},
        {"replace, without exchanges", Replace, TSafeStep::Rename, 2, {true, false}},
        {"trash and replace, linking into the trash", TrashReplace, TSafeStep::Link, 1, {}},
        {"trash and replace, without links or exchanges", TrashReplace, TSafeStep::TrashRename, 1, {false, false}},
        {"the removal of a copied source", RemoveSource, TSafeStep::Unlink, 2, {}},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.what);
        WriteFile(Pic(), kOriginal);
        SetMtime(Pic(), 1000000000);
        QDir(Trash()).removeRecursively();
        const QString copy = m_dir.path() + QStringLiteral("/copy.jpg");
        QFile::remove(copy);
        TSafeFileId copied;
        QString temp;
        if (way.op == RemoveSource) {
            const TSafeResult c = CopyNoReplace(Pic(), copy);
            ASSERT_TRUE(c.Ok()) << c.Message.toStdString();
            copied = c.Copied;
        } else {
            temp = NewTemp();
        }
        // The editor: its open, then (once it may) the same number of bytes, the time put back.
        bool waited = false;
        const auto open = [&] {
            const int fd = ::open(QFile::encodeName(Pic()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, edited.constData(), static_cast<size_t>(edited.size()));
                ::close(fd);
                SetMtime(Pic(), 1000000000);
            } else {
                waited = errno == EWOULDBLOCK;
            }
        };
        SafeFileSystemForTests = way.fs;
        SafeFileFaultHook = Meddling({{way.step, way.nth, open}});
        const TSafeResult r = way.op == Replace        ? ReplaceWithTemp(temp, Pic())
                              : way.op == TrashReplace ? TrashAndReplaceWithTemp(temp, Pic())
                                                       : RemoveCopiedSource(Pic(), copied);
        SafeFileFaultHook = nullptr;
        SafeFileSystemForTests = {};
        ASSERT_TRUE(waited) << "the editor's open went on at once";
        RewriteKeepingTime(Pic(), edited);
        EXPECT_FALSE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(Pic()), edited);
        EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});
        EXPECT_TRUE(TrashFiles().isEmpty());
    }
}

// A volume's trash is used only while it is this user's: a shared trash folder must be a real
// folder with the sticky bit, and the user's folder in it, or ".Trash-<uid>", and their "files" and
// "info" real folders owned by the user. One that another user made (anyone may, on a shared card)
// is passed over for the next, and when none is left nothing is moved and the user is told why.
TEST_F(SafeFileTest, VolumeTrashOfAnotherUserIsPassedOver)
{
    const QString uid = QString::number(::getuid());
    constexpr uid_t kOther = 2000; // tests run as root, which may give folders away
    const auto theirs = [&](const QString& path) {
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kOther, kOther), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    };
    const auto trashOf = [&](const QString& folder, bool owned) {
        for (const char* part : {"", "/files", "/info"})
            if (owned)
                QDir().mkpath(folder + QLatin1String(part));
            else
                theirs(folder + QLatin1String(part));
    };
    struct Case {
        const char* what;
        std::function<void(const QString& top)> make;
        const char* expected;   // "" none
        const char* refused;
    };
    const Case cases[] = {
        {"the user's folder in the shared trash is another user's",
         [&](const QString& top) {
             QDir().mkpath(top + QStringLiteral("/.Trash"));
             ::chmod(QFile::encodeName(top + QStringLiteral("/.Trash")).constData(), 01777);
             trashOf(top + QStringLiteral("/.Trash/") + uid, false);
         },
         "/.Trash-", ""},
        {"only its info folder is another user's",
         [&](const QString& top) {
             QDir().mkpath(top + QStringLiteral("/.Trash"));
             ::chmod(QFile::encodeName(top + QStringLiteral("/.Trash")).constData(), 01777);
             trashOf(top + QStringLiteral("/.Trash/") + uid, true);
             theirs(top + QStringLiteral("/.Trash/") + uid + QStringLiteral("/info"));
         },
         "/.Trash-", ""},
        {"the user's own trash folder is another user's",
         [&](const QString& top) { trashOf(top + QStringLiteral("/.Trash-") + uid, false); }, "", "/.Trash-"},
        {"its files folder is another user's",
         [&](const QString& top) {
             trashOf(top + QStringLiteral("/.Trash-") + uid, true);
             theirs(top + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files"));
         },
         "", "/.Trash-"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString top = m_dir.path() + QStringLiteral("/card") + QString::number(++n);
        ASSERT_TRUE(QDir().mkpath(top));
        c.make(top);
        QString refused;
        const QString trash = VolumeTrashFolder(top, true, &refused);
        if (*c.expected) {
            EXPECT_EQ(trash, top + QLatin1String(c.expected) + uid);
            EXPECT_EQ(Stat(trash).st_uid, ::getuid());
            EXPECT_EQ(Stat(trash).st_mode & 0777, 0700u);
        } else {
            EXPECT_TRUE(trash.isEmpty()) << trash.toStdString();
            EXPECT_EQ(refused, top + QLatin1String(c.refused) + uid);
        }
    }

    // Through the command, on a volume of its own (a memory file system mounted where only this
    // test sees it): the picture stays where it was, and the message says why.
    const QString card = m_dir.path() + QStringLiteral("/mounted");
    ASSERT_TRUE(QDir().mkpath(card));
    static const bool ownMounts = ::unshare(CLONE_NEWNS) == 0
                                  && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!ownMounts || ::mount("tmpfs", QFile::encodeName(card).constData(), "tmpfs", 0, "mode=1777") != 0)
        GTEST_SKIP() << "no memory file system can be mounted here";
    const QString picture = card + QStringLiteral("/DSC_0001.JPG");
    WriteFile(picture, kOriginal);
    trashOf(card + QStringLiteral("/.Trash-") + uid, false);
    const TSafeResult r = MoveToTrash(picture);
    EXPECT_EQ(ReadFile(picture), kOriginal);
    EXPECT_TRUE(Entries(card + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(Entries(card + QStringLiteral("/.Trash-") + uid + QStringLiteral("/info")).isEmpty());
    ::umount2(QFile::encodeName(card).constData(), MNT_DETACH);
    EXPECT_EQ(r.Status, TSafeStatus::Failed);
    EXPECT_FALSE(r.Changed);
    EXPECT_TRUE(r.Message.contains(QStringLiteral("他のユーザー"))) << r.Message.toStdString();
    EXPECT_TRUE(r.Message.contains(card + QStringLiteral("/.Trash-") + uid)) << r.Message.toStdString();
}

// The clearing of left-over temporary files takes only the very file it checked: a user's file put
// under the name between the check and the removal (or the move into the trash) stays where it
// was put. A copy of a left-over that keeps its mark (cp -a), restored under its name after the
// file went, is the user's file, even when it gets the same inode number.
TEST_F(SafeFileTest, ClearingTakesOnlyTheFileItChecked)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray users("the user's own file");
    const QString spare = m_dir.path() + QStringLiteral("/users.jpg");
    for (const auto& [prefix, step] : {std::pair{".orvi-", TSafeStep::Unlink}, {"RETAG", TSafeStep::TrashRename}}) {
        SCOPED_TRACE(prefix);
        const TTempFile f = CreateTempFileIn(Work(), QString::fromLatin1(prefix));
        ASSERT_GE(f.Fd, 0);
        ::close(f.Fd);
        const QString name = QFileInfo(f.Path).fileName();
        WriteFile(spare, users);
        bool swapped = false;
        // Just before the file leaves its name (removal: after a name of the layer's own is reserved).
        SafeFileFaultHook = Meddling({{step, step == TSafeStep::Unlink ? 2 : 1, [&] {
                                           swapped = std::rename(QFile::encodeName(spare).constData(),
                                                                 QFile::encodeName(f.Path).constData())
                                                     == 0;
                                       }}});
        SafeFileClockHook = [now] { return now + kStaleTempSeconds + 60; };
        EXPECT_EQ(RemoveStaleTempFiles(Work(), {name}), 0);
        SafeFileFaultHook = nullptr;
        SafeFileClockHook = nullptr;
        ASSERT_TRUE(swapped) << "the clearing went on without a step between its check and the removal";
        EXPECT_EQ(ReadFile(f.Path), users);
        EXPECT_TRUE(TrashFiles().isEmpty());
        EXPECT_TRUE(TrashInfos().isEmpty());
        QFile::remove(f.Path);
    }

    // Saved with its mark, the left-over goes, and the copy comes back under its name: made the
    // moment the file went, it gets the inode number the file had.
    const TTempFile f = CreateTempFileIn(Work(), QStringLiteral("RETAG"));
    ASSERT_GE(f.Fd, 0);
    ::close(f.Fd);
    const QString name = QFileInfo(f.Path).fileName();
    const QByteArray at = QFile::encodeName(f.Path);
    char mark[512];
    const ssize_t marked = ::getxattr(at.constData(), "user.orvi.temp", mark, sizeof mark);
    ASSERT_GT(marked, 0);
    const ino_t inode = Stat(f.Path).st_ino;
    NextFileClockTick();
    ASSERT_EQ(::unlink(at.constData()), 0);
    const int restored = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(restored, 0);
    ASSERT_EQ(::fsetxattr(restored, "user.orvi.temp", mark, size_t(marked), 0), 0);
    ::close(restored);
    if (Stat(f.Path).st_ino != inode)
        std::cout << "note: the restored copy got another inode number\n";
    SafeFileClockHook = [now] { return now + kStaleTempSeconds + 60; };
    EXPECT_EQ(RemoveStaleTempFiles(Work(), {name}), 0);
    SafeFileClockHook = nullptr;
    EXPECT_TRUE(QFileInfo::exists(f.Path));
    EXPECT_TRUE(TrashFiles().isEmpty());
    QFile::remove(f.Path);
}

// A replaced original that cannot be removed from the layer's own name stays there: the result names
// it, and it is marked, so that a later clearing of the folder takes it (to the trash, for a
// marker edit's name). A source that a folder rename strands under the layer's name is named as
// such, not as a file swapped with another.
TEST_F(SafeFileTest, WhatCouldNotBeRemovedIsNamed)
{
    for (const int error : {EIO, EACCES}) {
        SCOPED_TRACE(error);
        WriteFile(Pic(), kOriginal);
        QDir(Trash()).removeRecursively();
        const QString temp = NewTemp();
        InstallFaults({{TSafeStep::Unlink, error, 1}});
        const TSafeResult r = ReplaceWithTemp(temp, Pic());
        SafeFileFaultHook = nullptr;
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(Pic()), kNew);
        EXPECT_EQ(r.OriginalAt, temp);
        EXPECT_TRUE(r.Holds(temp));
        EXPECT_TRUE(r.Message.contains(temp)) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(temp), kOriginal);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        SafeFileClockHook = [now] { return now + kStaleTempSeconds + 60; };
        EXPECT_EQ(RemoveStaleTempFiles(Work(), {QFileInfo(temp).fileName()}), 1);
        SafeFileClockHook = nullptr;
        EXPECT_FALSE(QFileInfo::exists(temp));
        EXPECT_EQ(ReadFile(Trash() + QStringLiteral("/files/") + QFileInfo(temp).fileName()), kOriginal);
    }

    // The source's folder renamed between the moment the source leaves its name and the check of it.
    WriteFile(Pic(), kOriginal);
    const QString copy = m_dir.path() + QStringLiteral("/copy.jpg");
    const QString moved = m_dir.path() + QStringLiteral("/renamed");
    TSafeResult r = CopyNoReplace(Pic(), copy);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    SafeFileFaultHook = Meddling({{TSafeStep::Open, 1, [&] { QDir().rename(Work(), moved); }}});
    r = RemoveCopiedSource(Pic(), r.Copied);
    SafeFileFaultHook = nullptr;
    EXPECT_EQ(r.Status, TSafeStatus::SourceKept);
    const QStringList left = Entries(moved);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(ReadFile(moved + QLatin1Char('/') + left.first()), kOriginal);
    EXPECT_TRUE(r.Message.contains(left.first())) << r.Message.toStdString();
    EXPECT_TRUE(r.Message.contains(QStringLiteral("フォルダ"))) << r.Message.toStdString();
    EXPECT_FALSE(r.Message.contains(QStringLiteral("入れ替え"))) << r.Message.toStdString();
    EXPECT_EQ(ReadFile(copy), kOriginal);
}

// A name too long for the trash's information file (the name and ".trashinfo" over 255 bytes) goes
// to the trash under a shortened name, the information keeping the whole path; two such names cut
// alike stay apart.
TEST_F(SafeFileTest, LongNamesGoToTheTrashShortened)
{
    const QString longName = QString(70, QChar(0x5199)) + QStringLiteral("_") + QString(34, QLatin1Char('a'))
                             + QStringLiteral(".jpeg"); // 3 bytes a character: 250 bytes
    ASSERT_EQ(QFile::encodeName(longName).size(), 250);
    const QString path = Work() + QLatin1Char('/') + longName;
    QStringList trashed;
    for (int round = 0; round < 2; ++round) {
        WriteFile(path, round == 0 ? kOriginal : kNew);
        TTrashedFile entry;
        const TSafeResult r = MoveToTrash(path, {}, &entry);
        ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
        const QByteArray stored = QFile::encodeName(QFileInfo(entry.TrashedPath).fileName());
        EXPECT_LE(stored.size() + 10, 255);
        EXPECT_TRUE(stored.endsWith(".jpeg"));
        EXPECT_TRUE(QString::fromUtf8(stored).isValidUtf16());
        EXPECT_EQ(ReadFile(entry.TrashedPath), round == 0 ? kOriginal : kNew);
        const QString info = QString::fromUtf8(*ReadFile(entry.InfoPath));
        EXPECT_TRUE(info.contains(QString::fromLatin1(QUrl::toPercentEncoding(QFile::encodeName(path), "/"))));
        trashed << entry.TrashedPath;
    }
    EXPECT_NE(trashed[0], trashed[1]);

    // The turn that sends the original to the trash, on such a name.
    WriteFile(path, kOriginal);
    const QString temp = NewTemp(path);
    const TSafeResult r = TrashAndReplaceWithTemp(temp, path);
    ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
    EXPECT_EQ(ReadFile(path), kNew);
    EXPECT_EQ(ReadFile(r.OriginalAt), kOriginal);
}
