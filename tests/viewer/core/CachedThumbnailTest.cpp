#include "viewer/core/ImageCache.h"

#include "metadata/BitmapHelpers.h"

#include <gtest/gtest.h>

namespace {
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor(x * 40 % 256, y * 60 % 256, (x + y) * 20 % 256));
    return image;
}
} // namespace

TEST(CachedThumbnail, WrittenReadAndTurnedInPlace)
{
    TMemoryStream stream;
    const QImage wide = picture(7, 3);
    const std::int64_t first = WriteCachedThumbnail(stream, wide);
    const std::int64_t second = WriteCachedThumbnail(stream, picture(4, 4));
    ASSERT_EQ(first, 0);
    ASSERT_GT(second, first);
    QImage back;
    ASSERT_TRUE(ReadCachedThumbnail(stream, first, back));
    EXPECT_EQ(back, wide);

    // A quarter turn rewrites the slot without touching the next thumbnail.
    QImage next;
    ASSERT_TRUE(ReadCachedThumbnail(stream, second, next));
    const struct {
        int code;
        int angle;
    } turns[] = {{1, 270}, {2, 180}, {3, 90}};
    QImage expected = wide;
    for (const auto& t : turns) {
        SCOPED_TRACE(t.code);
        ASSERT_TRUE(RotateCachedThumbnail(stream, first, t.code));
        expected = RotateBitmap(t.angle, expected);
        ASSERT_TRUE(ReadCachedThumbnail(stream, first, back));
        EXPECT_EQ(back, expected);
        QImage after;
        ASSERT_TRUE(ReadCachedThumbnail(stream, second, after));
        EXPECT_EQ(after, next);
    }
}

TEST(CachedThumbnail, BadOffsetsAndHeadersAreRefused)
{
    TMemoryStream stream;
    const std::int64_t at = WriteCachedThumbnail(stream, picture(5, 5));
    QImage thumb;
    for (std::int64_t offset : {std::int64_t(-1), at + 1, stream.Size(), stream.Size() - 10, std::int64_t(1) << 40})
        EXPECT_FALSE(ReadCachedThumbnail(stream, offset, thumb)) << offset;
    // A header whose size claims more than the stream holds.
    const unsigned char huge[4] = {0xFF, 0x0F, 0, 0};
    ASSERT_TRUE(stream.WriteAt(at + 18, huge, 4));
    EXPECT_FALSE(ReadCachedThumbnail(stream, at, thumb));
    EXPECT_TRUE(thumb.isNull());
    EXPECT_FALSE(RotateCachedThumbnail(stream, at, 1));
    EXPECT_EQ(WriteCachedThumbnail(stream, QImage()), -1);
}
