// The shared zoom and centre of the compare panes, for pictures of different sizes and orientations,
// and the fitting position.
#include "compare/core/SharedView.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

TEST(SharedZooms, ScaleEveryPaneSoThatPicturesShowEquallyLarge)
{
    struct TCase {
        const char* what;
        int position;
        std::vector<QSize> pictures;
        std::vector<int> zooms;
    };
    const TCase cases[] = {
        {"half size at 100", 100, {{4000, 3000}, {2000, 1500}}, {100, 200}},
        {"half size at 33", 33, {{4000, 3000}, {2000, 1500}}, {33, 66}},
        // maxW = maxH = 4000: the widths decide, Trunc(100 / 0.75).
        {"portrait beside landscape", 100, {{3000, 4000}, {4000, 3000}}, {133, 100}},
        // maxH > maxW: the heights decide.
        {"two portraits", 100, {{3000, 4000}, {1500, 2000}}, {100, 200}},
        {"tall picture decides", 100, {{2000, 5000}, {4000, 3000}}, {100, 166}},
        {"largest first or last", 250, {{1000, 800}, {6000, 4000}, {3000, 2000}}, {1500, 250, 500}},
        // Whole-number arithmetic: a third of the width is exactly three times the position.
        {"exact thirds", 100, {{3000, 2000}, {1000, 700}}, {100, 300}},
        {"exact thirds at 7", 7, {{3000, 2000}, {1000, 700}}, {7, 21}},
        // An empty pane counts as 100 x 100, also one whose picture has no area.
        {"empty pane", 100, {{4000, 3000}, {100, 100}, {0, 0}}, {100, 4000, 4000}},
        {"only empty panes", 100, {{100, 100}, {0, 0}}, {100, 100}},
        {"position 1 and 500", 1, {{6000, 4000}, {60, 40}}, {1, 100}},
        {"position 500", 500, {{6000, 4000}, {60, 40}}, {500, 50000}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SharedZooms(c.position, c.pictures), c.zooms) << c.what;
}

TEST(FitPosition, FitsTheLargestPictureIntoTheFirstView)
{
    struct TCase {
        const char* what;
        std::vector<QSize> pictures;
        QSize view;
        int position;
    };
    const TCase cases[] = {
        // rW = 8, rH = 7.5: the width decides; Round(12.5) is 12, halves to even.
        {"landscape, half to even", {{4000, 3000}, {2000, 1500}}, {500, 400}, 12},
        {"half rounds up to even", {{4000, 3000}}, {1500, 1200}, 38}, // 37.5 -> 38
        // rW = 6, rH = 10: the height decides.
        {"portrait", {{3000, 4000}}, {500, 400}, 10},
        // maxW and maxH come from different pictures: 4000 wide, 4000 high.
        {"mixed orientations", {{3000, 4000}, {4000, 3000}}, {800, 600}, 15},
        {"equal ratios take the width", {{4000, 3000}}, {400, 300}, 10},
        {"small picture enlarged", {{100, 100}}, {800, 600}, 600},
        {"view without width", {{4000, 3000}}, {0, 400}, 0},
        {"view without height", {{4000, 3000}}, {500, 0}, 0},
        {"view without area", {{4000, 3000}}, {0, 0}, 0},
    };
    for (const TCase& c : cases) {
        const auto p = FitPosition(c.pictures, c.view);
        ASSERT_TRUE(p.has_value()) << c.what;
        EXPECT_EQ(*p, c.position) << c.what;
    }
    EXPECT_FALSE(FitPosition({}, QSize(500, 400)).has_value());
    // The track bar keeps a fitted position within its range.
    EXPECT_EQ(ClampZoomPosition(0), 1);
    EXPECT_EQ(ClampZoomPosition(600), 500);
    EXPECT_EQ(ClampZoomPosition(12), 12);
    EXPECT_EQ(ZoomPositionText(12), QStringLiteral("12%"));
}

TEST(SharedPoint, FollowsTheRelativeCentreWithThePaneOffset)
{
    struct TCase {
        TSharedCentre centre;
        QSize size;
        QPoint offset;
        QPoint point;
    };
    const TCase cases[] = {
        {{0.5, 0.5}, {4000, 3000}, {0, 0}, {2000, 1500}},
        {{0.5, 0.5}, {3000, 4000}, {10, -5}, {1510, 1995}},
        {{0.25, 0.75}, {2000, 1500}, {0, 0}, {500, 1125}},
        // Halves to even: 2.5 -> 2, 3.5 -> 4.
        {{0.5, 0.5}, {5, 7}, {0, 0}, {2, 4}},
        {{0.5, 0.5}, {0, 0}, {0, 0}, {50, 50}}, // an empty pane
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SharedPoint(c.centre, c.size, c.offset), c.point) << c.size.width() << "x" << c.size.height();

    // Capturing a pane's middle and placing the pane again lands on the same pixel.
    const QSize size(6000, 4000);
    const QPoint offset(-37, 12);
    for (const QPoint middle : {QPoint(0, 0), QPoint(1234, 3999), QPoint(5999, 17), QPoint(-20, 4100)}) {
        const TSharedCentre centre = CaptureSharedView(middle, size, offset);
        EXPECT_EQ(SharedPoint(centre, size, offset), middle);
    }
    const TSharedCentre c = CaptureSharedView({2010, 1495}, {4000, 3000}, {10, -5});
    EXPECT_DOUBLE_EQ(c.X, 0.5);
    EXPECT_DOUBLE_EQ(c.Y, 0.5);
}

TEST(PositionForZoom, InvertsTheSharedZoom)
{
    const std::vector<QSize> pictures {{4000, 3000}, {3000, 4000}, {2000, 1500}};
    // The widths decide (maxW = maxH = 4000).
    EXPECT_EQ(PositionForZoom(100, pictures[0], pictures), 100);
    EXPECT_EQ(PositionForZoom(133, pictures[1], pictures), 100); // 99.75
    EXPECT_EQ(PositionForZoom(300, pictures[2], pictures), 150);
    for (int p : {1, 25, 100, 333, 500})
        EXPECT_EQ(PositionForZoom(SharedZooms(p, pictures)[2], pictures[2], pictures), p);
    // Out of the track bar's range, and nonsense.
    EXPECT_EQ(PositionForZoom(10000, pictures[2], pictures), 500);
    EXPECT_EQ(PositionForZoom(0.1, pictures[0], pictures), 1);
    EXPECT_EQ(PositionForZoom(std::numeric_limits<double>::quiet_NaN(), pictures[0], pictures), 100);
}

} // namespace
