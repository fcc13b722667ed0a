#include "viewer/core/DisplayTurn.h"

#include "formats/BitmapHelpers.h"
#include "tests/viewer/TestPictures.h"
#include "viewer/core/ThumbnailMaker.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
// Every pixel differs from every other, so any misplaced pixel shows.
QImage distinctPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, QColor(10 + x * 30, 10 + y * 40, 7 * (x + y * w)));
    return image;
}

// Pixel (x, y) of the shown picture, worked out from where it lies in the stored one.
QColor expectedPixel(const QImage& stored, int r, bool flip, bool mirror, int x, int y)
{
    const int w = stored.width(), h = stored.height();
    // Undo the screen flips (exchanged on a quarter turn), then the turn.
    const int outW = r % 2 ? h : w, outH = r % 2 ? w : h;
    const bool vertical = r % 2 ? mirror : flip, horizontal = r % 2 ? flip : mirror;
    if (vertical)
        y = outH - 1 - y;
    if (horizontal)
        x = outW - 1 - x;
    switch (r) {
    case 1: return stored.pixelColor(y, h - 1 - x);
    case 2: return stored.pixelColor(w - 1 - x, h - 1 - y);
    case 3: return stored.pixelColor(w - 1 - y, x);
    default: return stored.pixelColor(x, y);
    }
}

// A stream whose writes fail.
class TReadOnlyStream : public TMemoryStream {
public:
    bool Locked = false;
    bool WriteAt(std::int64_t pos, const void* data, std::int64_t length) override
    {
        return !Locked && TMemoryStream::WriteAt(pos, data, length);
    }
};

TImageCache cachedEntry(TCacheStream& stream, const QImage& thumb)
{
    TImageCache e;
    e.Path = QStringLiteral("/pictures/a.jpg");
    e.ThumbDone = 10;
    e.ThumbOffset = WriteCachedThumbnail(stream, thumb);
    return e;
}

QImage cachedThumb(const TCacheStream& stream, const TImageCache& e)
{
    QImage thumb;
    EXPECT_TRUE(ReadCachedThumbnail(stream, e.ThumbOffset, thumb));
    return thumb;
}
} // namespace

TEST(DisplayTurn, NewRotationAndTurnDegrees)
{
    const struct {
        int kind, target, current, next, degrees;
    } cases[] = {
        {0, 0, 0, 0, 0},   // the current rotation from the menu: nothing
        {0, 2, 2, 2, 0},   //
        {0, 1, 0, 1, 90},  //
        {0, 3, 0, 3, 270}, //
        {0, 0, 1, 0, 270}, // back to none from a right turn: a quarter turn anticlockwise
        {0, 2, 3, 2, 270}, //
        {0, 0, 2, 0, 180}, //
        {0, 3, 1, 3, 180}, //
        {1, 0, 0, 1, 90},  //
        {1, 0, 3, 0, 90},  // right from 3 wraps to 0
        {2, 0, 0, 3, 270}, // left from 0 wraps to 3
        {2, 0, 2, 1, 270}, //
        {0, 4, 1, 1, 0},   // no such rotation: nothing changes
        {0, -1, 2, 2, 0},  //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " target " << c.target << " current " << c.current);
        EXPECT_EQ(NewRotation(c.kind, c.target, c.current), c.next);
        EXPECT_EQ(TurnDegrees(c.current, c.next), c.degrees);
    }
}

TEST(DisplayTurn, EntryTurnPlacesEveryPixel)
{
    for (const QImage& stored : {distinctPicture(5, 3), distinctPicture(1, 4), distinctPicture(70, 131)})
        for (int r = 0; r < 4; ++r)
            for (int f = 0; f < 2; ++f)
                for (int m = 0; m < 2; ++m) {
                    SCOPED_TRACE(testing::Message() << stored.width() << "x" << stored.height() << " r" << r
                                                    << " flip " << f << " mirror " << m);
                    const QImage shown = ApplyEntryTurn(stored, r, f, m);
                    ASSERT_EQ(shown.format(), QImage::Format_BGR888);
                    ASSERT_EQ(shown.width(), r % 2 ? stored.height() : stored.width());
                    ASSERT_EQ(shown.height(), r % 2 ? stored.width() : stored.height());
                    for (int y = 0; y < shown.height(); ++y)
                        for (int x = 0; x < shown.width(); ++x)
                            ASSERT_EQ(shown.pixelColor(x, y), expectedPixel(stored, r, f, m, x, y))
                                << "at " << x << "," << y;
                    // 32-bit pixels (a reduced stand-in's) go the same way and stay 32-bit.
                    const QImage wide = TurnBitmap(stored.convertToFormat(QImage::Format_RGB32), r, f, m);
                    ASSERT_EQ(wide.format(), QImage::Format_RGB32);
                    EXPECT_EQ(wide, shown.convertToFormat(QImage::Format_RGB32));
                }
}

// The state of each Exif orientation turns the picture as stored back upright, every pixel in its
// place; other values leave it as it is.
TEST(DisplayTurn, OrientationStatesShowThePictureUpright)
{
    const QImage upright = distinctPicture(6, 4);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QImage stored = viewer_test::StoredAs(upright, orientation).convertToFormat(QImage::Format_BGR888);
        const TEntryTurn t = TurnOfOrientation(orientation);
        EXPECT_EQ(ApplyEntryTurn(stored, t.Rotation, t.Flip, t.Mirror), upright);
    }
    for (int other : {0, 9, -1, 255})
        EXPECT_EQ(TurnOfOrientation(other), TEntryTurn{}) << other;
}

TEST(DisplayTurn, EntryTurnAgreesWithTheBitmapRoutines)
{
    const QImage stored = distinctPicture(6, 4);
    EXPECT_EQ(ApplyEntryTurn(stored, 1, false, false), RotateBitmap(270, stored));
    EXPECT_EQ(ApplyEntryTurn(stored, 3, false, false), RotateBitmap(90, stored));
    EXPECT_EQ(ApplyEntryTurn(stored, 2, false, false), RotateBitmap(180, stored));
    // Upside down on the stored axes; on a quarter-turned picture the flip flag mirrors.
    EXPECT_EQ(ApplyEntryTurn(stored, 0, true, false), FlipBitmap(true, false, stored));
    EXPECT_EQ(ApplyEntryTurn(stored, 1, true, false), FlipBitmap(false, true, RotateBitmap(270, stored)));
    EXPECT_EQ(ApplyEntryTurn(stored, 3, false, true), FlipBitmap(true, false, RotateBitmap(90, stored)));

    // Nothing to do: the picture itself, not a copy. Other formats come out 24-bit.
    EXPECT_EQ(ApplyEntryTurn(stored, 0, false, false).constBits(), stored.constBits());
    const QImage rgb32 = stored.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(ApplyEntryTurn(rgb32, 1, false, true), ApplyEntryTurn(stored, 1, false, true));
    EXPECT_TRUE(ApplyEntryTurn(QImage(), 1, true, true).isNull());

    // A picture large enough to be shared out among threads comes out the same.
    QImage large(1201, 1000, QImage::Format_BGR888);
    for (int y = 0; y < large.height(); ++y) {
        uchar* p = large.scanLine(y);
        for (int i = 0; i < large.width() * 3; ++i)
            p[i] = static_cast<uchar>(i * 7 + y * 13);
    }
    EXPECT_EQ(ApplyEntryTurn(large, 1, true, false), FlipBitmap(false, true, RotateBitmap(270, large)));
    EXPECT_EQ(ApplyEntryTurn(large, 2, false, true), FlipBitmap(false, true, RotateBitmap(180, large)));
    EXPECT_EQ(ApplyEntryTurn(large, 3, true, true), RotateBitmap(270, large));
    EXPECT_EQ(ApplyEntryTurn(large, 0, true, false), FlipBitmap(true, false, large));
    const QImage largeWide = large.convertToFormat(QImage::Format_RGB32);
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(TurnBitmap(largeWide, r, r % 2 == 0, r > 1), ApplyEntryTurn(large, r, r % 2 == 0, r > 1).convertToFormat(QImage::Format_RGB32)) << r;

    // The turn itself: any number of quarter turns, 24-bit and 32-bit RGB only.
    EXPECT_EQ(TurnBitmap(stored, 1, false, false), RotateBitmap(270, stored));
    EXPECT_EQ(TurnBitmap(stored, -1, false, false), RotateBitmap(90, stored));
    EXPECT_EQ(TurnBitmap(stored, 4, false, false).constBits(), stored.constBits());
    EXPECT_EQ(TurnBitmap(rgb32, 4, true, false), ApplyEntryTurn(stored, 0, true, false).convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(TurnBitmap(stored.convertToFormat(QImage::Format_ARGB32), 1, false, false).isNull());
}

// Every state of turn and flags, reached by the commands in different orders, leaves the cached
// thumbnail exactly as the picture view shows the picture.
TEST(DisplayTurn, ThumbnailFollowsEveryStateInAnyOrder)
{
    const QImage picture = distinctPicture(5, 3);
    using TCommand = std::function<void(TImageCache&, TCacheStream&)>;
    for (int r = 0; r < 4; ++r)
        for (int f = 0; f < 2; ++f)
            for (int m = 0; m < 2; ++m) {
                auto turns = [r](TImageCache& e, TCacheStream& s) {
                    for (int i = 0; i < r; ++i)
                        EXPECT_TRUE(RolateEntry(e, &s, 1, 0, nullptr));
                };
                auto absolute = [r](TImageCache& e, TCacheStream& s) { RolateEntry(e, &s, 0, r, nullptr); };
                auto absoluteOpposite = [r](TImageCache& e, TCacheStream& s) {
                    RolateEntry(e, &s, 0, (r + 2) % 4, nullptr);
                };
                auto leftTurns = [r](TImageCache& e, TCacheStream& s) {
                    for (int i = 0; i < (4 - r) % 4; ++i)
                        RolateEntry(e, &s, 2, 0, nullptr);
                };
                auto flips = [f, m](TImageCache& e, TCacheStream& s) { FlipReverseEntry(e, &s, f, m); };
                auto flipsApart = [f, m](TImageCache& e, TCacheStream& s) {
                    if (f)
                        FlipReverseEntry(e, &s, true, false);
                    if (m)
                        FlipReverseEntry(e, &s, false, true);
                };
                // Both flags set twice on the way cancel out.
                auto flipTwice = [](TImageCache& e, TCacheStream& s) { FlipReverseEntry(e, &s, true, true); };
                const std::vector<std::pair<const char*, std::vector<TCommand>>> orders = {
                    {"flips then turns", {flips, turns}},
                    {"turns then flips", {turns, flipsApart}},
                    {"absolute turns, flags between", {flipTwice, absoluteOpposite, flips, flipTwice, absolute}},
                    {"left turns, flips", {leftTurns, flips}},
                };
                for (const auto& [name, commands] : orders) {
                    SCOPED_TRACE(testing::Message() << name << ": r" << r << " flip " << f << " mirror " << m);
                    TMemoryStream stream;
                    TImageCache e = cachedEntry(stream, picture);
                    ASSERT_EQ(e.ThumbOffset, 0);
                    for (const TCommand& c : commands)
                        c(e, stream);
                    EXPECT_EQ(e.Rotation, r);
                    EXPECT_EQ(e.Flip, f);
                    EXPECT_EQ(e.Mirror, m);
                    EXPECT_EQ(e.ThumbOffset, 0);
                    EXPECT_EQ(e.ThumbDone, 10);
                    EXPECT_EQ(cachedThumb(stream, e), ApplyEntryTurn(picture, r, f, m));
                }
            }
}

TEST(DisplayTurn, CommandsReportTheTurn)
{
    TMemoryStream stream;
    const QImage picture = distinctPicture(5, 3);
    TImageCache e = cachedEntry(stream, picture);
    e.Rotation = 1;
    int degrees = -1;
    // From a right turn back to none: the shown picture turns a quarter anticlockwise.
    EXPECT_TRUE(RolateEntry(e, &stream, 0, 0, &degrees));
    EXPECT_EQ(degrees, 270);
    EXPECT_EQ(e.Rotation, 0);
    EXPECT_EQ(cachedThumb(stream, e), RotateBitmap(90, picture));
    // The current rotation chosen again changes nothing.
    EXPECT_FALSE(RolateEntry(e, &stream, 0, 0, &degrees));
    EXPECT_EQ(degrees, 0);
    EXPECT_EQ(cachedThumb(stream, e), RotateBitmap(90, picture));
}

TEST(DisplayTurn, UpsideDownOnAQuarterTurnMirrorsTheThumbnail)
{
    TMemoryStream stream;
    const QImage turned = RotateBitmap(270, distinctPicture(5, 3)); // cached already turned
    TImageCache e = cachedEntry(stream, turned);
    e.Rotation = 1;
    FlipReverseEntry(e, &stream, true, false);
    EXPECT_EQ(e.Flip, 1);
    EXPECT_EQ(e.Mirror, 0);
    EXPECT_EQ(cachedThumb(stream, e), turned.mirrored(true, false));
}

TEST(DisplayTurn, EntryWithoutThumbnailKeepsTheValues)
{
    TMemoryStream stream;
    TImageCache e;
    e.ThumbDone = 10;
    int degrees = 0;
    EXPECT_TRUE(RolateEntry(e, &stream, 2, 0, &degrees));
    EXPECT_EQ(degrees, 270);
    EXPECT_EQ(e.Rotation, 3);
    FlipReverseEntry(e, &stream, false, true);
    EXPECT_EQ(e.Mirror, 1);
    EXPECT_EQ(e.ThumbOffset, -1);
    EXPECT_EQ(e.ThumbDone, 10);
    EXPECT_EQ(stream.Size(), 0);
    // Nor without a stream at all.
    EXPECT_TRUE(RolateEntry(e, nullptr, 1, 0, nullptr));
    EXPECT_EQ(e.Rotation, 0);
}

// A cached thumbnail that cannot follow a command is dropped and made again by the next thumbnail
// pass, rather than kept showing a turn or flip the entry no longer has.
TEST(DisplayTurn, ThumbnailThatCannotFollowIsDropped)
{
    const QImage picture = distinctPicture(5, 3);
    const struct {
        const char* name;
        bool turn;
        bool breakSlot;   // the slot's header overwritten
        bool failWrites;  // the stream refuses the write-back
        bool noStream;
    } cases[] = {
        {"turn, unreadable slot", true, true, false, false},
        {"turn, write refused", true, false, true, false},
        {"turn, no stream", true, false, false, true},
        {"flip, unreadable slot", false, true, false, false},
        {"flip, write refused", false, false, true, false},
        {"flip, no stream", false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TReadOnlyStream stream;
        TImageCache e = cachedEntry(stream, picture);
        ASSERT_GE(e.ThumbOffset, 0);
        if (c.breakSlot) {
            ASSERT_TRUE(stream.WriteAt(e.ThumbOffset, "XX", 2));
        }
        stream.Locked = c.failWrites;
        TCacheStream* s = c.noStream ? nullptr : &stream;
        if (c.turn) {
            EXPECT_TRUE(RolateEntry(e, s, 1, 0, nullptr));
            EXPECT_EQ(e.Rotation, 1);
        } else {
            FlipReverseEntry(e, s, true, false);
            EXPECT_EQ(e.Flip, 1);
        }
        EXPECT_EQ(e.ThumbOffset, -1);
        EXPECT_EQ(e.ThumbDone, ThumbRemake);

        // The next pass takes the entry up again.
        TFileList list;
        list.Items.push_back(std::make_unique<TImageCache>(e));
        const std::vector<TThumbnailJob> jobs = ThumbnailJobs(list);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].Path, e.Path);
    }
}

// The pass that makes a dropped thumbnail again, or reaches an entry turned before it had one,
// turns the thumbnail as the user turned the entry, instead of taking the file's orientation.
TEST(DisplayTurn, RemadeThumbnailKeepsTheUsersTurn)
{
    const QImage picture = distinctPicture(5, 3);
    const struct {
        const char* name;
        bool dropped; // else never reached by the pass
    } cases[] = {{"dropped", true}, {"not reached yet", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream;
        TFileList list;
        auto e = std::make_unique<TImageCache>();
        e->Path = QStringLiteral("/pictures/a.jpg");
        if (c.dropped) {
            e->Rotation = 3;
            e->Mirror = 1;
            DropEntryThumbnail(*e);
        } else {
            ASSERT_TRUE(RolateEntry(*e, &stream, 2, 0, nullptr)); // 0 turned left gives 3
            FlipReverseEntry(*e, &stream, false, true);
        }
        list.Items.push_back(std::move(e));
        TThumbnailResult r;
        r.Path = QStringLiteral("/pictures/a.jpg");
        r.Thumb = picture;
        r.Turn = TurnOfOrientation(6); // what the file's orientation would say
        ASSERT_TRUE(StoreThumbnail(list, stream, r));
        const TImageCache& stored = *list.Items[0];
        EXPECT_EQ(stored.ThumbDone, 10);
        EXPECT_EQ(stored.Rotation, 3);
        EXPECT_EQ(cachedThumb(stream, stored), ApplyEntryTurn(picture, 3, false, true));
    }
}

TEST(DisplayTurn, ThumbnailHelpersRefuseWhatTheyCannotDo)
{
    TMemoryStream stream;
    const QImage picture = distinctPicture(5, 3);
    const std::int64_t at = WriteCachedThumbnail(stream, picture);
    EXPECT_FALSE(TurnEntryThumbnail(stream, at, 45));
    EXPECT_FALSE(TurnEntryThumbnail(stream, -1, 90));
    EXPECT_FALSE(FlipEntryThumbnail(stream, -1, 0, true, false));
    EXPECT_FALSE(FlipEntryThumbnail(stream, at + 3, 0, true, false));
    EXPECT_TRUE(TurnEntryThumbnail(stream, at, 360)); // a full turn: nothing to do
    EXPECT_TRUE(FlipEntryThumbnail(stream, at, 1, false, false));
    QImage back;
    ASSERT_TRUE(ReadCachedThumbnail(stream, at, back));
    EXPECT_EQ(back, picture);
}
