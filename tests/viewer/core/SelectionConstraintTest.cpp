// The selection's aspect and grid: 8 pixels, or a JPEG's blocks as it is shown.
#include "viewer/core/SelectionConstraint.h"

#include <gtest/gtest.h>

// Each case uses the plain 8-pixel grid, where a half block goes to the even multiple: in 60 x 20,
// 60 / 8 = 7.5 goes to 8 (64) but 20 / 8 = 2.5 goes to 2 (16).
TEST(SelectionConstraint, AspectGridAndEdges)
{
    // In and Out hold the start and end corners in drag order, unsorted, so a drag upwards from y
    // 500 to 400 keeps 500 first; Width and Height are the picture's size.
    const struct {
        const char* What;
        TSelCorners In;
        int Aspect, Width, Height;
        TSelCorners Out;
    } cases[] = {
        {"free: every edge to the grid", {3, 5, 101, 58}, saFree, 1000, 1000, {0, 8, 104, 56}},
        {"free: 7.5 rounds to the even 8", {0, 0, 60, 20}, saFree, 1000, 1000, {0, 0, 64, 16}},
        {"free: 4 x 4 never empty", {0, 0, 4, 4}, saFree, 1000, 1000, {0, 0, 8, 8}},
        {"4:3 wide drag: the height follows", {0, 0, 400, 100}, sa43, 1000, 1000, {0, 0, 400, 304}},
        {"4:3 near the bottom moves up", {0, 900, 400, 1000}, sa43, 1000, 1000, {0, 704, 400, 1000}},
        {"4:3 dragged upwards", {0, 500, 400, 400}, sa43, 1000, 1000, {0, 496, 400, 200}},
        {"4:3 upwards past the top moves down", {0, 100, 400, 50}, sa43, 1000, 1000, {0, 304, 400, 0}},
        {"own aspect of a 3000 x 2000 picture, tall drag", {0, 0, 100, 900}, saPicture, 3000, 2000, {0, 0, 600, 896}},
        {"1:1 tall drag leftwards", {500, 0, 450, 200}, saSquare, 1000, 1000, {496, 0, 304, 200}},
        {"1:1 leftwards past the left edge moves right", {100, 0, 50, 200}, saSquare, 1000, 1000, {200, 0, 0, 200}},
        {"1:1 past the right edge moves left", {900, 0, 950, 200}, saSquare, 1000, 1000, {800, 0, 1000, 200}},
        {"1:1.41", {0, 0, 141, 100}, saPaper, 1000, 1000, {0, 0, 144, 96}},
        {"unknown code acts as 1:1", {0, 0, 200, 100}, 7, 1000, 1000, {0, 0, 200, 200}},
    };
    // The drag's longer side sets the shape: 4:3 on a 400-wide drag asks for 300 high, which the
    // grid takes to 304. When the shape would cross an edge, the end is held at that edge and the
    // start moves back, so a drag from y 900 keeps its end at 1000 and its start goes to 1000 -
    // 300 = 700, then to 704.
    for (const auto& c : cases)
        EXPECT_EQ(ConstrainSelection(c.In, c.Aspect, c.Width, c.Height), c.Out) << c.What;
}

// The grid of a shown JPEG: 16-pixel blocks from an origin past the partial blocks a turn drops;
// the far sides need not lie on it, and no edge leaves the part that can be saved.
TEST(SelectionConstraint, BlocksOfTheShownJpeg)
{
    // Grid gives the x and y origins, then the block width and height: with {5, 0, 16, 16} an x of
    // 300 goes to 5 + 18 x 16 = 293 and a y of 500 goes to 31 x 16 = 496.
    const struct {
        const char* What;
        TSelCorners In;
        int Width, Height;
        TSelGrid Grid;
        TSelCorners Out;
    } cases[] = {
        {"4:2:0 from the corner: edges to 16, halves to the even block", {568, 648, 2712, 3504}, 4000, 6000,
         {0, 0, 16, 16, true}, {576, 640, 2720, 3504}},
        {"an origin of 5: edges at 5 + 16 n", {20, 30, 300, 500}, 757, 1003, {5, 0, 16, 16, true}, {21, 32, 293, 496}},
        {"nothing left of the origin", {0, 0, 40, 40}, 757, 1003, {5, 0, 16, 16, true}, {5, 0, 37, 32}},
        {"the far side, off the grid, is an edge", {700, 990, 757, 1003}, 757, 1003, {5, 0, 16, 16, true}, {693, 992, 757, 1003}},
        {"the last partial strip alone", {755, 1001, 757, 1003}, 757, 1003, {5, 0, 16, 16, true}, {741, 992, 757, 1003}},
        {"a drag to the far corner keeps the partial blocks, however few", {16, 16, 1003, 757}, 1003, 757,
         {0, 0, 16, 16, true}, {16, 16, 1003, 757}},
        {"in the partial strip: the nearer of its line and the side", {16, 16, 995, 754}, 1003, 757, {0, 0, 16, 16, true},
         {16, 16, 992, 752}},
        {"in the partial strip, nearer the side", {16, 16, 998, 755}, 1003, 757, {0, 0, 16, 16, true}, {16, 16, 1003, 757}},
        {"16 x 8 blocks of 4:2:2", {3, 5, 101, 58}, 643, 487, {0, 0, 16, 8, true}, {0, 8, 96, 56}},
        {"a drag leftwards and upwards", {300, 500, 20, 30}, 757, 1003, {5, 0, 16, 16, true}, {293, 496, 21, 32}},
        // 8 x 8 blocks (4:4:4, grey) from the corner are the plain grid's lines, but the far sides are
        // edges too.
        {"8 x 8 blocks: a drag past the far corner", {40, 40, 1043, 797}, 1003, 757, {0, 0, 8, 8, true},
         {40, 40, 1003, 757}},
        {"8 x 8 blocks: in the partial strip, nearer the side", {40, 40, 1002, 756}, 1003, 757, {0, 0, 8, 8, true},
         {40, 40, 1003, 757}},
        {"8 x 8 blocks: in the partial strip, nearer the line", {40, 40, 1001, 754}, 1003, 757, {0, 0, 8, 8, true},
         {40, 40, 1000, 752}},
        {"8 x 8 blocks of 645 x 483: the bottom", {0, 0, 700, 500}, 645, 483, {0, 0, 8, 8, true}, {0, 0, 645, 483}},
        {"8 x 8 blocks from an origin past 3 dropped columns", {0, 0, 760, 1010}, 757, 1003, {5, 3, 8, 8, true},
         {5, 3, 757, 1003}},
    };
    // In the partial strip past the last full block, an edge takes the nearer of the block line
    // and the picture side: on 1003 wide, 995 is 3 from 992 and goes there, while 998 is 6 from
    // 992 but 5 from 1003.
    for (const auto& c : cases)
        EXPECT_EQ(ConstrainSelection(c.In, saFree, c.Width, c.Height, c.Grid), c.Out) << c.What;
    // An aspect keeps its shape first, then the grid.
    EXPECT_EQ(ConstrainSelection({0, 0, 400, 100}, sa43, 1000, 1000, {0, 0, 16, 16, true}), (TSelCorners{0, 0, 400, 304}));
}

// The picture's own aspect gives the shorter side over the longer in either orientation, 5:4 gives
// 0.8, and the free aspect gives 0.
TEST(SelectionConstraint, Ratios)
{
    EXPECT_DOUBLE_EQ(AspectRatioOf(saPicture, 3000, 2000), 2000.0 / 3000.0);
    EXPECT_DOUBLE_EQ(AspectRatioOf(saPicture, 2000, 3000), 2000.0 / 3000.0);
    EXPECT_DOUBLE_EQ(AspectRatioOf(sa54, 1, 1), 0.8);
    EXPECT_DOUBLE_EQ(AspectRatioOf(saFree, 1, 1), 0);
}
