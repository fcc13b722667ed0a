/*
 * Tests both forms of OpenUserFile, the descriptor form that reports the size and the QFile form,
 * on files written into a QTemporaryDir. Regular files, named directly or through a symlink, must
 * open with blocking, close-on-exec descriptors and the right size. A FIFO, a link to it, a
 * folder, /dev/null, a missing path and an empty path must be refused with the listed errno,
 * leaving the size output untouched and the QFile closed. The refusals run inside
 * hostile::ReturnsWithoutAWriter, given the FIFO's path.
 */
#include "platform/UserFile.h"
#include "tests/TestFile.h"

#include "tests/HostileInputs.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

class UserFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Path builds a name inside the temporary folder; Write stores bytes there and returns that
    // path.
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString Write(const char* name, const QByteArray& bytes)
    {
        EXPECT_TRUE(WriteTestFile(Path(name), bytes));
        return Path(name);
    }
};

// Regular files open (also through a link) with their size and blocking reads; nothing else does.
TEST_F(UserFileTest, OnlyRegularFilesOpen)
{
    const QString picture = Write("p.jpg", QByteArray(1234, 'p'));
    // link.jpg points at the picture, so the loop checks that a link to a regular file opens like
    // the file.
    ASSERT_EQ(::symlink(QFile::encodeName(picture).constData(), QFile::encodeName(Path("link.jpg")).constData()), 0);
    for (const QString& path : {picture, Path("link.jpg")}) {
        std::int64_t size = -1;
        const int fd = OpenUserFile(path, &size);
        ASSERT_GE(fd, 0) << path.toStdString();
        EXPECT_EQ(size, 1234);
        // O_NONBLOCK being clear means reads wait for data.
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(fd);
        QFile file;
        ASSERT_TRUE(OpenUserFile(file, path));
        EXPECT_EQ(file.readAll(), QByteArray(1234, 'p'));
    }

    // pipe.jpg is a FIFO with a picture's extension, so only its file type, not its name, can get
    // it refused.
    ASSERT_TRUE(hostile::MakeFifo(Path("pipe.jpg")));
    ASSERT_EQ(::symlink(QFile::encodeName(Path("pipe.jpg")).constData(), QFile::encodeName(Path("to-pipe.png")).constData()), 0);
    ASSERT_TRUE(dir.isValid());
    const struct {
        QString path;
        int error;
    } refused[] = {
        {Path("pipe.jpg"), EINVAL},    // a reader of a pipe would wait for a writer
        {Path("to-pipe.png"), EINVAL}, // the name is a link: what counts is what it leads to
        {dir.path(), EINVAL},
        {QStringLiteral("/dev/null"), EINVAL},
        {Path("missing.jpg"), ENOENT},
        {QString(), ENOENT},
    };
    for (const auto& c : refused) {
        // fd starts at 0 and fileOpened at true, the opposite of what is expected, so the checks
        // below fail if the lambda never ran.
        int fd = 0, error = 0;
        bool fileOpened = true;
        EXPECT_TRUE(hostile::ReturnsWithoutAWriter(Path("pipe.jpg"), [&] {
            // 77 is a marker: a refused open must leave the size output as it was.
            std::int64_t size = 77;
            fd = OpenUserFile(c.path, &size);
            // errno is saved right after the first call, before the QFile call can change it.
            error = errno;
            EXPECT_EQ(size, 77);
            QFile file;
            fileOpened = OpenUserFile(file, c.path);
            EXPECT_FALSE(file.isOpen());
        })) << c.path.toStdString();
        EXPECT_EQ(fd, -1) << c.path.toStdString();
        EXPECT_EQ(error, c.error) << c.path.toStdString();
        EXPECT_FALSE(fileOpened);
    }
}

}  // namespace
