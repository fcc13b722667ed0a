// The safe file layer where others are at work too: pictures of other users in a folder the user
// may write, programs that hold a picture open for writing, trash folders that someone swaps while a
// command runs, read-only mounts, and kills at every step.
#include "platform/SafeFile.h"
#include "platform/SystemErrorText.h"
#include "platform/TempFile.h"
#include "tests/AsUser.h"
#include "tests/SafeFaults.h"
#include "tests/TestFile.h"
#include "tests/platform/SafeFileTestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace safe_file_test;

QByteArray Enc(const QString& path)
{
    return QFile::encodeName(path);
}

// How a message names the user Uid: the login name, or the number where there is none.
QString OwnerName(uid_t uid)
{
    const struct passwd* entry = ::getpwuid(uid);
    return entry && entry->pw_name ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// The mounts of this thread made private to it, once, where the test may (as the superuser).
bool OwnMounts()
{
    static const bool own = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0
                            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return own;
}

class SafeFileSharedUseTest : public TSafeFileFixture {
protected:
    void SetUp() override
    {
        TSafeFileFixture::SetUp();
        ASSERT_EQ(::chmod(Enc(m_dir.path()).constData(), 0755), 0); // other users pass through
        ASSERT_TRUE(QDir().mkpath(Data()));
        ASSERT_TRUE(WriteTestFile(Pic(), kOriginal));
    }
};

// In a folder the user may write, a picture the user may not write (another user's, the
// superuser's) is protected as a read-only file of the user's own is: replaced or sent to the trash
// only when allowed. Even then, and for another user's picture the user may write through a group,
// a replacement that could not keep the owner replaces nothing: the picture stays its owner's, and
// the message names the owner. The user's own picture is replaced as ever.
TEST_F(SafeFileSharedUseTest, AnotherUsersPictureIsNeitherTakenOverNorTrashedUnasked)
{
    if (!CanBecomeAnotherUser())
        GTEST_SKIP() << "becoming another user needs the superuser";
    constexpr uid_t kUser = 1000, kOther = 2000;
    const QString shared = m_dir.path() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    for (const QString& folder : {shared, Data()})
        ASSERT_EQ(::chown(Enc(folder).constData(), kUser, kUser), 0);
    struct TPicture {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool writable;  // by the user
    };
    const TPicture pictures[] = {
        {"theirs.jpg", kOther, kOther, 0644, false},
        {"group.jpg", kOther, kUser, 0664, true},
        {"root.jpg", 0, 0, 0644, false},
        {"own.jpg", kUser, kUser, 0644, true},
    };
    const QString source = shared + QStringLiteral("/source.jpg");
    ASSERT_TRUE(WriteTestFile(source, kNew));
    ASSERT_EQ(::chown(Enc(source).constData(), kUser, kUser), 0);
    for (const TPicture& p : pictures) {
        const QString path = shared + QLatin1Char('/') + QLatin1String(p.name);
        ASSERT_TRUE(WriteTestFile(path, kOriginal));
        ASSERT_EQ(::chown(Enc(path).constData(), p.uid, p.gid), 0);
        ASSERT_EQ(::chmod(Enc(path).constData(), p.mode), 0);
    }

    AsUser(kUser, kUser, [&] {
        enum TWay { Overwrite, TrashAndOverwrite, CopyOver, WayCount };
        for (const TPicture& p : pictures) {
            SCOPED_TRACE(p.name);
            const QString path = shared + QLatin1Char('/') + QLatin1String(p.name);
            EXPECT_EQ(IsWriteProtected(path, Stat(path)), !p.writable);
            for (int way = Overwrite; way < WayCount; ++way) {
                SCOPED_TRACE(way);
                const auto run = [&](bool allowed) {
                    TSafeOptions options;
                    options.AllowProtected = allowed;
                    if (way == CopyOver)
                        return CopyReplacing(source, path, options);
                    const QString temp = NewTemp(path);
                    return way == Overwrite ? ReplaceWithTemp(temp, path, options)
                                            : TrashAndReplaceWithTemp(temp, path, options);
                };
                if (!p.writable) {
                    const TSafeResult asked = run(false);
                    EXPECT_EQ(asked.Status, TSafeStatus::Protected) << asked.Message.toStdString();
                    EXPECT_FALSE(asked.Changed);
                }
                const TSafeResult r = run(true);
                if (p.uid == kUser) {
                    EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
                    ASSERT_TRUE(WriteTestFile(path, kOriginal));
                } else {
                    EXPECT_EQ(r.Status, TSafeStatus::Failed);
                    EXPECT_EQ(r.Step, TSafeStep::Chown);
                    EXPECT_FALSE(r.Changed);
                    EXPECT_TRUE(r.Message.contains(QStringLiteral("他のユーザー"))) << r.Message.toStdString();
                    EXPECT_TRUE(r.Message.contains(OwnerName(p.uid))) << r.Message.toStdString();
                }
                EXPECT_EQ(ReadFile(path), kOriginal);
                EXPECT_EQ(Stat(path).st_uid, p.uid);
            }
            // A delete of a picture the user may not write is asked about, as for a read-only one.
            const TSafeResult trashed = MoveToTrash(path);
            EXPECT_EQ(trashed.Status == TSafeStatus::Protected, !p.writable) << trashed.Message.toStdString();
            EXPECT_EQ(trashed.Ok(), p.writable) << trashed.Message.toStdString();
        }
        // Nothing of the layer's is left; the pictures the user may write went to the user's trash.
        EXPECT_EQ(Entries(shared), (QStringList{QStringLiteral("root.jpg"), QStringLiteral("source.jpg"),
                                                QStringLiteral("theirs.jpg")}));
        const QStringList trashed = Entries(Trash() + QStringLiteral("/files"));
        EXPECT_TRUE(trashed.contains(QStringLiteral("group.jpg")) && trashed.contains(QStringLiteral("own.jpg")))
            << trashed.join(' ').toStdString();
        EXPECT_FALSE(trashed.contains(QStringLiteral("theirs.jpg")) || trashed.contains(QStringLiteral("root.jpg")));
    });
}

// A program that has the picture open for writing when the command comes may write into it at any
// moment, after every check: its file is not replaced, moved aside or removed, and what it writes
// then (the same number of bytes, its modification time put back) is in the picture.
TEST_F(SafeFileSharedUseTest, PictureHeldOpenForWritingIsLeftToItsWriter)
{
    const QByteArray edited = QByteArray(kOriginal).replace('o', '0');
    enum TOp { Replace, TrashReplace, RemoveSource };
    struct TWay {
        const char* what;
        TOp op;
        TSafeFileSystem fs;
    };
    const TWay ways[] = {
        {"replace", Replace, {}},
        {"replace, without exchanges", Replace, {true, false}},
        {"trash and replace", TrashReplace, {}},
        {"trash and replace, without links or exchanges", TrashReplace, {false, false}},
        {"the removal of a copied source", RemoveSource, {}},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.what);
        ASSERT_TRUE(WriteTestFile(Pic(), kOriginal));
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
            temp = NewTemp(Pic());
        }
        const struct stat before = Stat(Pic());
        const int writer = ::open(Enc(Pic()).constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        SafeFileSystemForTests = way.fs;
        const TSafeResult r = way.op == Replace        ? ReplaceWithTemp(temp, Pic())
                              : way.op == TrashReplace ? TrashAndReplaceWithTemp(temp, Pic())
                                                       : RemoveCopiedSource(Pic(), copied);
        SafeFileSystemForTests = {};
        ASSERT_EQ(::pwrite(writer, edited.constData(), static_cast<size_t>(edited.size()), 0), edited.size());
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::futimens(writer, times), 0);
        ::close(writer);
        EXPECT_FALSE(r.Ok()) << r.Message.toStdString();
        EXPECT_FALSE(r.Changed);
        EXPECT_EQ(ReadFile(Pic()), edited);
        EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});
        EXPECT_TRUE(Entries(Trash() + QStringLiteral("/files")).isEmpty());
    }
}

// A trash folder is used through the descriptors it was checked by: when its folders are swapped
// for a link to someone else's (a volume whose top anyone may write, or a link put in place of the
// home trash) after the check, the picture and its information still go into the trash that was
// checked, and nothing reaches the other folder.
TEST_F(SafeFileSharedUseTest, TrashSwappedAfterItsCheckRedirectsNothing)
{
    const QString uid = QString::number(::getuid());
    const QString card = m_dir.path() + QStringLiteral("/card");
    ASSERT_TRUE(QDir().mkpath(card));
    const bool mounted = OwnMounts() && ::mount("tmpfs", Enc(card).constData(), "tmpfs", 0, "mode=1777") == 0;
    struct TPlace {
        const char* what;
        QString folder;     // where the picture is
        QString trash;      // its trash
    };
    std::vector<TPlace> places{{"home trash", Work(), Trash()}};
    if (mounted)
        places.push_back({"a volume's trash", card, card + QStringLiteral("/.Trash-") + uid});
    else
        std::cout << "no memory file system can be mounted here: the home trash only\n";
    for (const TPlace& place : places) {
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::string(place.what) + (replace ? ", trash and replace" : ", to the trash"));
            const QString picture = place.folder + QStringLiteral("/swap.jpg");
            ASSERT_TRUE(WriteTestFile(picture, kOriginal));
            QDir(place.trash).removeRecursively();
            QDir(place.trash + QStringLiteral(".checked")).removeRecursively();
            ::unlink(Enc(place.trash).constData());
            const QString theirs = place.folder + QStringLiteral("/theirs");
            QDir(theirs).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(theirs + QStringLiteral("/files")));
            ASSERT_TRUE(QDir().mkpath(theirs + QStringLiteral("/info")));
            // Once the trash is checked and its information written, its folder is swapped for a link.
            const auto swap = [&] {
                ASSERT_EQ(::rename(Enc(place.trash).constData(), Enc(place.trash + QStringLiteral(".checked")).constData()), 0);
                ASSERT_EQ(::symlink(Enc(theirs).constData(), Enc(place.trash).constData()), 0);
            };
            SafeFileFaultHook = Meddling({{replace ? TSafeStep::Link : TSafeStep::TrashRename, 1, swap}});
            const TSafeResult r = replace ? TrashAndReplaceWithTemp(NewTemp(picture), picture) : MoveToTrash(picture);
            SafeFileFaultHook = nullptr;
            EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
            EXPECT_TRUE(Entries(theirs + QStringLiteral("/files")).isEmpty());
            EXPECT_TRUE(Entries(theirs + QStringLiteral("/info")).isEmpty());
            const QString checked = place.trash + QStringLiteral(".checked");
            EXPECT_EQ(ReadFile(checked + QStringLiteral("/files/swap.jpg")), kOriginal);
            EXPECT_TRUE(QFileInfo::exists(checked + QStringLiteral("/info/swap.jpg.trashinfo")));
            EXPECT_EQ(ReadFile(picture), replace ? std::optional<QByteArray>(kNew) : std::nullopt);
            ::unlink(Enc(place.trash).constData());
        }
    }
    if (mounted) {
        // A picture reached through a folder linked to the card goes to the card's trash.
        const QString linked = m_dir.path() + QStringLiteral("/linked-card");
        ASSERT_EQ(::symlink(Enc(card).constData(), Enc(linked).constData()), 0);
        ASSERT_TRUE(WriteTestFile(card + QStringLiteral("/through.jpg"), kOriginal));
        const TSafeResult r = MoveToTrash(linked + QStringLiteral("/through.jpg"));
        EXPECT_TRUE(r.Ok()) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(card + QStringLiteral("/.Trash-") + uid + QStringLiteral("/files/through.jpg")), kOriginal);
        ::umount2(Enc(card).constData(), MNT_DETACH);
    }
}

// Reasons name what the user knows: a delete on a read-only mount says the volume is read-only (not
// that the trash is on another device), and a write that fails for want of space names the picture
// being written, not the layer's temporary file.
TEST_F(SafeFileSharedUseTest, ReasonsNameTheVolumeAndThePicture)
{
    const QString readOnly = m_dir.path() + QStringLiteral("/readonly");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    if (OwnMounts() && ::mount(Enc(Work()).constData(), Enc(readOnly).constData(), nullptr, MS_BIND, nullptr) == 0) {
        const bool remounted =
            ::mount(nullptr, Enc(readOnly).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        const TSafeResult r = remounted ? MoveToTrash(readOnly + QStringLiteral("/pic.jpg")) : TSafeResult{};
        ::umount2(Enc(readOnly).constData(), MNT_DETACH);
        ASSERT_TRUE(remounted);
        EXPECT_EQ(r.Status, TSafeStatus::Failed);
        EXPECT_EQ(r.Error, EROFS);
        EXPECT_TRUE(r.Message.contains(SystemErrorText(EROFS))) << r.Message.toStdString();
        EXPECT_EQ(ReadFile(Pic()), kOriginal);
    } else {
        std::cout << "no read-only bind mount can be made here: that case is left out\n";
    }

    struct TFull {
        const char* what;
        TSafeStep step;
        std::function<TSafeResult()> run;
    };
    const TFull writes[] = {
        {"a write", TSafeStep::Write, [&] { return WriteFileSafely(Pic(), kNew, true); }},
        {"a flush", TSafeStep::Sync, [&] { return ReplaceWithTemp(NewTemp(Pic(), QStringLiteral(".orvi-")), Pic()); }},
    };
    for (const TFull& w : writes) {
        SCOPED_TRACE(w.what);
        std::optional<TSafeResult> r;
        const auto run = [&] {
            SafeFileFaultHook = Meddling({{w.step, 0, {}, ENOSPC}});
            r = w.run();
            SafeFileFaultHook = nullptr;
        };
        run();
        EXPECT_FALSE(r->Ok());
        EXPECT_TRUE(r->Message.contains(Pic())) << r->Message.toStdString();
        EXPECT_FALSE(r->Message.contains(QStringLiteral(".tmp"))) << r->Message.toStdString();
        EXPECT_EQ(ReadFile(Pic()), kOriginal);
        EXPECT_EQ(Entries(Work()), QStringList{QStringLiteral("pic.jpg")});
    }
}

// A kill at any step of a replacement (overwriting, or with the original sent to the trash) or of
// the removal of a copied source leaves nothing in the folder that the later clearing of left-overs
// does not know: once it has run, the folder holds the picture alone, and the original is at its
// name or in the trash unless the new content took its place.
TEST_F(SafeFileSharedUseTest, KillsLeaveNothingTheClearingDoesNotKnow)
{
    enum TOp { Replace, TrashReplace, RemoveSource };
    struct TWay {
        const char* what;
        TOp op;
        const char* prefix;
        TSafeFileSystem fs;
    };
    const TWay ways[] = {
        {"overwrite", Replace, ".orvi-", {}},
        {"overwrite of a turn", Replace, "FLLLR", {}},
        {"overwrite without exchanges", Replace, ".orvi-", {true, false}},
        {"trash and replace", TrashReplace, "RETAG", {}},
        {"trash and replace without links", TrashReplace, "FLLLR", {false, true}},
        {"the removal of a copied source", RemoveSource, "", {}},
    };
    const QString copy = m_dir.path() + QStringLiteral("/copy.jpg");
    for (const TWay& way : ways) {
        for (int stopAt = 1;; ++stopAt) {
            SCOPED_TRACE(std::string(way.what) + ", stopped at call " + std::to_string(stopAt));
            ASSERT_LT(stopAt, 50);
            for (const QString& name : Entries(Work()))
                QFile::remove(Work() + QLatin1Char('/') + name);
            QDir(Trash()).removeRecursively();
            QFile::remove(copy);
            ASSERT_TRUE(WriteTestFile(Pic(), kOriginal));
            TSafeFileId copied;
            QString temp;
            if (way.op == RemoveSource) {
                const TSafeResult c = CopyNoReplace(Pic(), copy);
                ASSERT_TRUE(c.Ok());
                copied = c.Copied;
            } else {
                temp = NewTemp(Pic(), QLatin1String(way.prefix));
            }
            auto calls = std::make_shared<int>(0);
            SafeFileFaultHook = [=](TSafeStep) { return ++*calls == stopAt ? kSafeFileStop : 0; };
            SafeFileSystemForTests = way.fs;
            const TSafeResult r = way.op == Replace        ? ReplaceWithTemp(temp, Pic())
                                  : way.op == TrashReplace ? TrashAndReplaceWithTemp(temp, Pic())
                                                           : RemoveCopiedSource(Pic(), copied);
            SafeFileFaultHook = nullptr;
            SafeFileSystemForTests = {};

            const qint64 later = QDateTime::currentSecsSinceEpoch() + 2 * kStaleTempSeconds;
            SafeFileClockHook = [later] { return later; };
            RemoveStaleTempFiles(Work(), Entries(Work()));
            SafeFileClockHook = nullptr;
            // Without exchanges the original leaves its name before the new file takes it, and is the
            // layer's to remove only once the new file is there: killed in that time, it stays.
            const QStringList left = Entries(Work());
            if (left != QStringList{QStringLiteral("pic.jpg")} && !(left.isEmpty() && way.op == RemoveSource)) {
                EXPECT_FALSE(way.fs.RenameFlags) << left.join(' ').toStdString();
                for (const QString& name : left)
                    if (name != QStringLiteral("pic.jpg"))
                        EXPECT_EQ(ReadFile(Work() + QLatin1Char('/') + name), kOriginal) << name.toStdString();
                continue;
            }
            bool originalInTrash = false;
            for (const QString& name : Entries(Trash() + QStringLiteral("/files")))
                originalInTrash = originalInTrash || ReadFile(Trash() + QStringLiteral("/files/") + name) == kOriginal;
            const std::optional<QByteArray> atName = ReadFile(Pic());
            if (way.op == RemoveSource)
                EXPECT_TRUE(atName == kOriginal || ReadFile(copy) == kOriginal);
            else
                EXPECT_TRUE(atName == kOriginal || originalInTrash || (way.op == Replace && atName == kNew));
            if (r.Ok())
                break; // the call ran to its end
        }
    }
}

} // namespace
