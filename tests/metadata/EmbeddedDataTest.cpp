/*
 * Tests the two ways of using a byte range inside a file: opening an ICC profile embedded at an
 * offset with Little CMS, and copying a range into a file of its own. The fixture writes a
 * picture-like file made of 100 filler bytes, the fixture profile and 50 more bytes into a
 * temporary folder. The cases expect an out-of-range request to raise EExifRead before anything is
 * read or written. They expect Done to be set once the file was read, even when no profile comes
 * out. They also expect a failed copy to leave the destination and the folder as they were.
 */
#include "metadata/EmbeddedData.h"
#include "tests/TestFile.h"
#include "metadata/ExifFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class EmbeddedData : public ::testing::Test {
protected:
    void SetUp() override
    {
        profile = ReadTestFile(QStringLiteral(ORVI_FIXTURES "/ICC_Profile.icc"));
        // An ASSERT failure in SetUp stops the test before its body runs, so no case works on an
        // empty profile or an unwritten picture.
        ASSERT_FALSE(profile.isEmpty());
        // A picture-like file with the profile 100 bytes in.
        picture = QByteArray(100, 'p') + profile + QByteArray(50, 'q');
        pictureFile = dir.filePath("picture.jpg");
        ASSERT_TRUE(WriteTestFile(pictureFile, picture));
    }

    QTemporaryDir dir;
    QByteArray profile;
    QByteArray picture;
    QString pictureFile;
};

TEST_F(EmbeddedData, OpensTheProfileAtItsPlace)
{
    bool done = false;
    cmsHPROFILE handle = OpenEmbeddedProfile(pictureFile, 100, profile.size(), done);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(done);
    EXPECT_EQ(cmsGetColorSpace(handle), cmsSigRgbData);
    cmsCloseProfile(handle);

    // Bytes Little CMS cannot take: no profile, but the file was read.
    for (const auto& [offset, length] : {std::pair<std::int64_t, std::int64_t> {0, 100}, {101, 200}, {100, 0}}) {
        // Each range can be read but is not a profile: 0+100 is only the filler, 101+200 starts
        // one byte into the profile, and 100+0 is empty.
        done = false;
        EXPECT_EQ(OpenEmbeddedProfile(pictureFile, offset, length, done), nullptr) << offset << "+" << length;
        EXPECT_TRUE(done);
    }
    // A file that cannot be opened leaves Done as it was.
    done = false;
    EXPECT_EQ(OpenEmbeddedProfile(dir.filePath("missing.jpg"), 0, 10, done), nullptr);
    EXPECT_FALSE(done);
    done = true;
    // Done starts true here, so this case shows only that a folder does not clear it.
    EXPECT_EQ(OpenEmbeddedProfile(dir.path(), 0, 10, done), nullptr);  // a folder
    EXPECT_TRUE(done);
}

TEST_F(EmbeddedData, RangesOutsideTheFileRaise)
{
    const std::int64_t size = picture.size();
    // With size = 100 + profile + 50, 100+size ends 100 bytes past the end and size+1 starts at
    // the end. size+5 with length 0 starts past it, and both INT64_MAX pairs would overflow offset
    // + length.
    const std::pair<std::int64_t, std::int64_t> ranges[] = {
        {100, size}, {size, 1}, {size + 5, 0}, {-1, 10}, {0, -1}, {INT64_MAX, 1}, {1, INT64_MAX},
    };
    const QString dest = dir.filePath("out.icc");
    for (const auto& [offset, length] : ranges) {
        bool done = false;
        EXPECT_THROW(OpenEmbeddedProfile(pictureFile, offset, length, done), EExifRead) << offset << "+" << length;
        EXPECT_FALSE(done);
        EXPECT_THROW(CopyFileRange(pictureFile, dest, offset, length), EExifRead) << offset << "+" << length;
        EXPECT_FALSE(QFile::exists(dest));
    }
}

TEST_F(EmbeddedData, CopiesARangeIntoAFileOfItsOwn)
{
    const QString dest = dir.filePath("profile.icc");
    const struct {
        std::int64_t offset, length;
    } cases[] = {{100, profile.size()}, {0, picture.size()}, {picture.size() - 1, 1}, {7, 0}, {picture.size(), 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(CopyFileRange(pictureFile, dest, c.offset, c.length)) << c.offset << "+" << c.length;
        EXPECT_EQ(ReadTestFile(dest), picture.mid(c.offset, c.length));
        EXPECT_EQ(QFileInfo(dest).size(), c.length);
    }
    // Only the finished file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(EmbeddedData, ACopyThatCannotStartLeavesEverythingAsItWas)
{
    const QString dest = dir.filePath("keep.icc");
    ASSERT_TRUE(WriteTestFile(dest, "old"));
    EXPECT_FALSE(CopyFileRange(dir.filePath("missing.jpg"), dest, 0, 0));
    EXPECT_FALSE(CopyFileRange(dir.path(), dest, 0, 0));
    EXPECT_FALSE(CopyFileRange(pictureFile, dir.filePath("no/such/folder/x.icc"), 0, 10));
    EXPECT_FALSE(CopyFileRange(pictureFile, dir.path(), 0, 10));  // the destination is a folder
    EXPECT_THROW(CopyFileRange(pictureFile, dest, 10, picture.size()), EExifRead);
    EXPECT_EQ(ReadTestFile(dest), QByteArray("old"));
    // Hidden files are counted too, so finding only picture.jpg and keep.icc means no temporary
    // copy was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

}  // namespace
