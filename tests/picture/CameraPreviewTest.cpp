// RAW files of today's cameras carry previews of their full size, 24 to 45 megapixels, baseline or
// progressive: CR2 as its first TIFF page, NEF, RAF and PEF as an embedded JPEG. Both programs open
// them through the picture loader, with the Intel decoder's option on or off, and the folder list
// takes their reduced decode.
#include "formats/IjlDecode.h"
#include "formats/RawPreview.h"
#include "picture/ImageIO.h"
#include "tests/TestFile.h"
#include "tests/formats/RawFiles.h"
#include "tests/metadata/JpegEncode.h"

#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace exif_test;

// A smooth picture of Width x Height: red grows to the right, green downwards, blue stays 128.
QByteArray Preview(int width, int height, bool progressive)
{
    TPicture p;
    p.width = width;
    p.height = height;
    p.progressive = progressive;
    p.quality = 80;
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[std::size_t(x) * 3] = std::uint8_t(x * 255 / (width - 1));
        row[std::size_t(x) * 3 + 2] = 128;
    }
    return EncodeRows(p, [&](int y) {
        const auto green = std::uint8_t(y * 255 / (height - 1));
        for (int x = 0; x < width; ++x)
            row[std::size_t(x) * 3 + 1] = green;
        return row.data();
    });
}

// A CR2 as the TIFF reader sees it: IFD0 is the preview, one old-style JPEG strip.
QByteArray Cr2(const QByteArray& jpeg, int width, int height)
{
    TTiff t(true);
    const std::uint32_t at = t.Append(jpeg);
    const std::uint32_t ifd0 = t.AddIfd({Long(256, {std::uint32_t(width)}), Long(257, {std::uint32_t(height)}),
                                         Short(258, {8, 8, 8}), Short(259, {6}), Short(262, {6}),
                                         Long(273, {at}), Short(277, {3}),
                                         Long(279, {std::uint32_t(jpeg.size())})});
    t.SetIfd0(ifd0);
    return t.Data;
}

// The picture's colour at (X, Y) within a few levels of what Preview drew there.
::testing::AssertionResult DrawnAt(const QImage& picture, int x, int y)
{
    const uchar* p = picture.constScanLine(y) + x * 3;  // blue, green, red
    const int want[3] = {128, y * 255 / (picture.height() - 1), x * 255 / (picture.width() - 1)};
    for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - want[c]) > 6)
            return ::testing::AssertionFailure() << "at " << x << "," << y << " channel " << c << " is " << int(p[c])
                                                 << ", drawn " << want[c];
    return ::testing::AssertionSuccess();
}

class CameraPreviewTest : public ::testing::Test {
protected:
    void SetUp() override { LoadIjlLibrary(); }
    void TearDown() override { UseIjl.store(false); }
};

}  // namespace

TEST_F(CameraPreviewTest, FullSizePreviewsOpenWithEitherDecoder)
{
    // Each format once, each size and each coding twice.
    const struct {
        const char* name;
        int width, height;
        bool progressive;
    } cases[] = {
        {"preview.cr2", 6000, 4000, false},
        {"preview.nef", 8256, 5504, true},
        {"preview.raf", 8256, 5504, false},
        {"preview.pef", 6000, 4000, true},
    };
    TFiles files;
    for (const auto& c : cases) {
        const QByteArray jpeg = Preview(c.width, c.height, c.progressive);
        const QString name = QLatin1String(c.name);
        const QByteArray file = name.endsWith(u"cr2")   ? Cr2(jpeg, c.width, c.height)
                                : name.endsWith(u"nef") ? Nef(true, 3, jpeg)
                                : name.endsWith(u"raf") ? Raf("X-T5", true, jpeg)
                                                        : LinkedIfds(false, 2, jpeg);
        const QString path = files.Write(name, file);
        for (const bool ijl : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << " " << c.width << "x" << c.height
                                            << (c.progressive ? " progressive" : " baseline")
                                            << (ijl ? ", Intel decoder" : ""));
            UseIjl.store(ijl);
            QImage picture;
            ASSERT_TRUE(LoadImageFile(path, picture));
            ASSERT_EQ(picture.size(), QSize(c.width, c.height));
            ASSERT_EQ(picture.format(), QImage::Format_BGR888);
            EXPECT_TRUE(DrawnAt(picture, 0, 0));
            EXPECT_TRUE(DrawnAt(picture, c.width / 2, c.height / 2));
            EXPECT_TRUE(DrawnAt(picture, c.width - 1, c.height - 1));
            // The reduced decode the folder list makes of a RAW file's preview (the Intel decoder's
            // takes the same way with a larger target).
            if (const TRawPreviewLoader loader = RawPreviewLoader(QFileInfo(path).suffix()); loader && !ijl) {
                QImage reduced;
                ASSERT_TRUE(loader(path, reduced, TPreviewSize::Reduced));
                EXPECT_EQ(reduced.size(), QSize(c.width / 8, c.height / 8));
            }
        }
    }
}
