// Protecting and unprotecting files one at a time and in a batch, and naming a new folder.
#include "viewer/core/FileProtect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Creates the file first and then sets the mode with chmod, so the umask, which filters the mode
// at creation, does not change the bits a case starts from.
QString MakeFile(const QTemporaryDir& dir, const QString& name, mode_t mode)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
}

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // Masks off the file type and keeps the permission bits together with the setuid, setgid and
    // sticky bits, so cases such as 02664 can be compared exactly.
    return st.st_mode & 07777;
}

} // namespace

TEST(FileProtect, ClearsTheWriteBitsAndGivesTheOwnersBack)
{
    struct Case {
        mode_t start, protectedMode, unprotectedMode;
    };
    // Protecting clears every write bit. Unprotecting gives write back only to the owner: 0666
    // becomes 0444 and then 0644, not 0666.
    const Case cases[] = {
        {0644, 0444, 0644},
        {0600, 0400, 0600},
        {0666, 0444, 0644},  // group and others do not get their write bits back
        {0755, 0555, 0755},
        {0444, 0444, 0644},  // protecting a protected file changes nothing
        {02664, 02444, 02644}, // other bits stay
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // The octal start mode names each file, for example 0644 gives "f644.jpg", so every case
        // works on a file of its own in the shared folder.
        const QString path = MakeFile(dir, QStringLiteral("f%1.jpg").arg(c.start, 0, 8), c.start);
        const std::string label = QString::number(c.start, 8).toStdString();
        EXPECT_TRUE(SetFileProtected(path, true).Ok) << label;
        EXPECT_EQ(ModeOf(path), c.protectedMode) << label;
        EXPECT_TRUE(IsProtectedMode(ModeOf(path))) << label;
        EXPECT_TRUE(SetFileProtected(path, false).Ok) << label;
        EXPECT_EQ(ModeOf(path), c.unprotectedMode) << label;
        EXPECT_FALSE(IsProtectedMode(ModeOf(path))) << label;
    }
}

TEST(FileProtect, ABatchNamesTheFilesThatFailed)
{
    QTemporaryDir dir;
    const QString a = MakeFile(dir, QStringLiteral("a.jpg"), 0644);
    // This path is never created. It sits between two real files, so the batch must carry on past
    // a failure and still change b.
    const QString gone = dir.filePath(QStringLiteral("gone.jpg"));
    const QString b = MakeFile(dir, QStringLiteral("b.jpg"), 0600);

    for (const bool protect : {true, false}) {
        // Each direction fails only for the missing file, and the message names that file alone.
        const TProtectBatchResult r = SetFilesProtected({a, gone, b}, protect);
        EXPECT_FALSE(r.Ok());
        EXPECT_EQ(r.Failed, QStringList{gone});
        ASSERT_EQ(r.Messages.size(), 1);
        EXPECT_TRUE(r.Messages[0].contains(gone));
        EXPECT_FALSE(r.Messages[0].contains(a));
        EXPECT_EQ(ModeOf(a), protect ? 0444u : 0644u);
        EXPECT_EQ(ModeOf(b), protect ? 0400u : 0600u);
    }
    const TFileOpResult single = SetFileProtected(gone, true);
    EXPECT_FALSE(single.Ok);
    EXPECT_EQ(single.Error, ENOENT);
    // Ok() holds once no file fails, so a batch of existing files succeeds.
    EXPECT_TRUE(SetFilesProtected({a, b}, true).Ok());
}

TEST(FileProtect, NewFoldersTakeTheFirstFreeNameAndNeverReplace)
{
    QTemporaryDir dir;
    // The first name is the plain one. Every later number n adds " (n)".
    EXPECT_EQ(NewFolderName(1), QStringLiteral("新しいフォルダ"));
    EXPECT_EQ(NewFolderName(2), QStringLiteral("新しいフォルダ (2)"));

    const TNewFolderResult first = CreateNewFolder(dir.path());
    ASSERT_TRUE(first.Ok) << first.Message.toStdString();
    EXPECT_EQ(first.Path, dir.filePath(QStringLiteral("新しいフォルダ")));
    EXPECT_TRUE(QFileInfo(first.Path).isDir());

    // A file holds the second name: it is passed over and left as it is.
    const QString file = MakeFile(dir, QStringLiteral("新しいフォルダ (2)"), 0644);
    // A trailing slash on the folder gives the same joined path, with no doubled separator.
    const TNewFolderResult third = CreateNewFolder(dir.path() + QStringLiteral("/"));
    ASSERT_TRUE(third.Ok);
    EXPECT_EQ(third.Path, dir.filePath(QStringLiteral("新しいフォルダ (3)")));
    EXPECT_TRUE(QFileInfo(file).isFile());

    // A parent that does not exist reports the errno, an empty Path and a message.
    const TNewFolderResult missing = CreateNewFolder(dir.filePath(QStringLiteral("no/such")));
    EXPECT_FALSE(missing.Ok);
    EXPECT_EQ(missing.Error, ENOENT);
    EXPECT_TRUE(missing.Path.isEmpty());
    EXPECT_FALSE(missing.Message.isEmpty());
}
