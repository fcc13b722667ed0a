/*
 * Tests the temporary-file functions against a folder each test gets from QTemporaryDir: named
 * files made in a given folder, nameless delete-on-close files made in the temporary folder,
 * failure on a missing or empty folder, and how TempFolder chooses from TMPDIR. The fixture
 * remembers TMPDIR in SetUp and restores or unsets it in TearDown, so a test that sets it with
 * qputenv does not pass it on to later tests. Two helpers count open descriptors through
 * /proc/self/fd and check that a descriptor can be written and read back.
 */
#include "platform/TempFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts this process's open descriptors by listing /proc/self/fd and skipping "." and "..". The
// directory stream holds a descriptor of its own while it counts, so each call counts one extra;
// comparing two calls cancels that out. Without /proc both calls give 0.
int OpenDescriptorCount()
{
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++count;
        ::closedir(d);
    }
    return count;
}

// Writes through the descriptor and reads it back from the start.
bool RoundTrips(int fd)
{
    // sizeof text is 5, the four letters and the terminating NUL, so the NUL is written and
    // compared too; pwrite and pread at offset 0 leave the file offset where it was.
    const char text[] = "orvi";
    char back[sizeof text] = {};
    return ::pwrite(fd, text, sizeof text, 0) == static_cast<ssize_t>(sizeof text)
           && ::pread(fd, back, sizeof back, 0) == static_cast<ssize_t>(sizeof back)
           && std::memcmp(text, back, sizeof text) == 0;
}

// Sets TMPDIR for one test and puts the old value back afterwards.
class TempFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Only a set variable is remembered; an unset one stays nullopt, so TearDown unsets it
        // rather than setting it empty.
        if (qEnvironmentVariableIsSet("TMPDIR"))
            m_oldTmpdir = qgetenv("TMPDIR");
    }
    void TearDown() override
    {
        if (m_oldTmpdir)
            qputenv("TMPDIR", *m_oldTmpdir);
        else
            qunsetenv("TMPDIR");
    }
    QString Folder() const { return m_dir.path(); }

    QTemporaryDir m_dir;
    std::optional<QByteArray> m_oldTmpdir;
};

TEST_F(TempFileTest, CreatesDistinctOwnerOnlyFilesInTheFolder)
{
    // Two calls with the same prefix in the same folder must give different paths.
    const TTempFile a = CreateTempFileIn(Folder(), QStringLiteral("orvi"));
    const TTempFile b = CreateTempFileIn(Folder(), QStringLiteral("orvi"));
    ASSERT_GE(a.Fd, 0);
    ASSERT_GE(b.Fd, 0);
    EXPECT_NE(a.Path, b.Path);
    for (const TTempFile& f : {a, b}) {
        const QFileInfo info(f.Path);
        EXPECT_EQ(info.absolutePath(), Folder());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("orvi"))) << f.Path.toStdString();
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".tmp"))) << f.Path.toStdString();
        // A name longer than "orvi.tmp" (8 characters) means something sits between the prefix and
        // the suffix.
        EXPECT_GT(info.fileName().size(), QStringLiteral("orvi.tmp").size());
        // A name of the one shape, and the file marked as made under it (the volume keeps marks).
        EXPECT_TRUE(IsTempFileName(info.fileName(), QStringLiteral("orvi"))) << f.Path.toStdString();
        EXPECT_TRUE(IsMarkedTempFile(f.Fd, info.fileName()));
        // Another well-formed name must not match the mark made for this file.
        EXPECT_FALSE(IsMarkedTempFile(f.Fd, QStringLiteral("orvi0000000000000000.tmp")));

        struct stat st {};
        ASSERT_EQ(::fstat(f.Fd, &st), 0);
        // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, so 0600 means
        // owner read and write and no special bits.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        struct stat named {};
        ASSERT_EQ(::stat(QFile::encodeName(f.Path).constData(), &named), 0);
        EXPECT_EQ(named.st_ino, st.st_ino); // the name is the file behind the descriptor
        EXPECT_TRUE(RoundTrips(f.Fd));
        EXPECT_TRUE(::fcntl(f.Fd, F_GETFD) & FD_CLOEXEC) << "descriptor would be inherited by child processes";
        ::close(f.Fd);
    }
    // Both files stay after their descriptors close; QDir::Files without QDir::Hidden counts only
    // visible regular files.
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files).size(), 2);
}

TEST_F(TempFileTest, DeleteOnCloseFileIsNamelessButUsable)
{
    // TMPDIR points at the test folder, so the test can see that nothing is left there under a
    // name.
    qputenv("TMPDIR", QFile::encodeName(Folder()));
    const TTempFile f = CreateDeleteOnCloseTempFile(QStringLiteral("work"));
    ASSERT_GE(f.Fd, 0);
    EXPECT_EQ(QFileInfo(f.Path).absolutePath(), Folder());
    EXPECT_TRUE(QFileInfo(f.Path).fileName().startsWith(QStringLiteral("work")));
    // The path keeps the name the file was made under, but nothing exists at it any more.
    EXPECT_FALSE(QFileInfo::exists(f.Path));
    EXPECT_TRUE(QDir(Folder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

    struct stat st {};
    ASSERT_EQ(::fstat(f.Fd, &st), 0);
    // A link count of 0 means the file has no name in any folder and goes away when its last
    // descriptor closes.
    EXPECT_EQ(st.st_nlink, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(RoundTrips(f.Fd));
    ::close(f.Fd);
}

TEST_F(TempFileTest, MissingFolderFailsWithoutLeaking)
{
    const QString missing = Folder() + QStringLiteral("/missing");
    // Counted before the loop, so a descriptor left open by either failed call shows in the count
    // after it.
    const int before = OpenDescriptorCount();
    // A missing folder and an empty folder name must both fail with Fd -1 and an empty Path.
    for (const QString& folder : {missing, QString()}) {
        const TTempFile f = CreateTempFileIn(folder, QStringLiteral("x"));
        EXPECT_EQ(f.Fd, -1) << folder.toStdString();
        EXPECT_TRUE(f.Path.isEmpty()) << folder.toStdString();
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
    // A failed call must not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(TempFileTest, TempFolderFollowsTmpdirOnlyWhenItIsAFolder)
{
    // A regular file used as TMPDIR, to show that a value naming no folder is ignored.
    const QString file = Folder() + QStringLiteral("/plain");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Case {
        const char* what;
        std::optional<QString> tmpdir;
        QString expected;
    };
    // Only a value naming an existing folder is followed; unset, empty, missing and plain-file
    // values give /tmp, and a final slash is dropped from the result.
    const Case cases[] = {
        {"unset", std::nullopt, QStringLiteral("/tmp")},
        {"empty", QString(), QStringLiteral("/tmp")},
        {"missing folder", Folder() + QStringLiteral("/missing"), QStringLiteral("/tmp")},
        {"regular file", file, QStringLiteral("/tmp")},
        {"folder", Folder(), Folder()},
        {"folder with final slash", Folder() + QStringLiteral("/"), Folder()},
    };
    for (const Case& c : cases) {
        // nullopt unsets the variable, while an empty QString sets it to an empty value, so these
        // are two different cases.
        if (c.tmpdir)
            qputenv("TMPDIR", QFile::encodeName(*c.tmpdir));
        else
            qunsetenv("TMPDIR");
        EXPECT_EQ(TempFolder(), c.expected) << c.what;
    }
}

} // namespace
