#include "viewer/core/ImageCache.h"

#include "formats/BitmapHelpers.h"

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

// Space given back is taken again by thumbnails that fit it (the smallest free run first), joins
// its free neighbours and is cut off when it reaches the end; the thumbnails around it stay whole.
TEST(CachedThumbnail, FreeSpaceIsTakenAgain)
{
    TMemoryStream stream;
    const QImage images[] = {picture(7, 3), picture(4, 4), picture(5, 2), picture(6, 6)};
    std::int64_t at[4];
    for (int i = 0; i < 4; ++i)
        at[i] = WriteCachedThumbnail(stream, images[i]);
    const std::int64_t end = stream.Size();
    // A slot reaches to the next one, its turned copy's room included, and a turn keeps it.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(CachedThumbnailSlot(stream, at[i]), (i < 3 ? at[i + 1] : end) - at[i]) << i;
    const std::int64_t slot0 = CachedThumbnailSlot(stream, at[0]);
    ASSERT_TRUE(RotateCachedThumbnail(stream, at[0], 1));
    EXPECT_EQ(CachedThumbnailSlot(stream, at[0]), slot0);
    ASSERT_TRUE(RotateCachedThumbnail(stream, at[0], 3));
    EXPECT_EQ(CachedThumbnailSlot(stream, at[0] + 1), 0);
    auto whole = [&](int i) {
        QImage back;
        return ReadCachedThumbnail(stream, at[i], back) && back == images[i];
    };

    const std::int64_t slot1 = CachedThumbnailSlot(stream, at[1]), slot2 = CachedThumbnailSlot(stream, at[2]);
    stream.Release(at[1], slot1);
    stream.Release(at[1], slot1);     // given back twice
    stream.Release(at[1] + 4, 8);     // inside free space
    stream.Release(end - 4, 100);     // beyond the end
    stream.Release(-1, 10);
    EXPECT_EQ(stream.FreeBytes(), slot1);
    const QImage same = picture(4, 4).mirrored(true, false);
    EXPECT_EQ(WriteCachedThumbnail(stream, same), at[1]);
    EXPECT_EQ(stream.FreeBytes(), 0);
    EXPECT_EQ(stream.Size(), end);
    QImage back;
    ASSERT_TRUE(ReadCachedThumbnail(stream, at[1], back));
    EXPECT_EQ(back, same);

    // Neighbours join; a smaller thumbnail takes the start of the run and leaves the rest free, and
    // one that fits in no free run goes to the end.
    stream.Release(at[2], slot2);
    stream.Release(at[1], slot1);
    EXPECT_EQ(stream.FreeBytes(), slot1 + slot2);
    EXPECT_EQ(WriteCachedThumbnail(stream, picture(2, 2)), at[1]);
    const std::int64_t smallSlot = CachedThumbnailSlot(stream, at[1]);
    EXPECT_EQ(stream.FreeBytes(), slot1 + slot2 - smallSlot);
    const std::int64_t big = WriteCachedThumbnail(stream, picture(20, 20));
    EXPECT_EQ(big, end);
    EXPECT_TRUE(whole(0));
    EXPECT_TRUE(whole(3));

    // Free space at the end is cut off, together with the free run before it.
    stream.Release(big, CachedThumbnailSlot(stream, big));
    EXPECT_EQ(stream.Size(), end);
    stream.Release(at[3], CachedThumbnailSlot(stream, at[3]));
    EXPECT_EQ(stream.Size(), at[1] + smallSlot);
    EXPECT_EQ(stream.FreeBytes(), 0);
    EXPECT_TRUE(whole(0));
}
