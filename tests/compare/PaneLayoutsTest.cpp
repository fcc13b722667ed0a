// The pane layouts: where each layout puts its panes, the layout for a number of pictures, the growth
// when a file lands in a hidden pane, and the hand-over's layout commands.
#include "compare/core/PaneLayouts.h"

#include <QRect>
#include <gtest/gtest.h>

#include <vector>

namespace {

std::string Text(const QList<QRect>& rects)
{
    std::string s;
    for (const QRect& r : rects)
        s += "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
             std::to_string(r.height()) + ")";
    return s;
}

struct TPlacement {
    int Layout, W, H;
    QList<QRect> Panes;
};

TEST(PaneLayoutsTest, EachLayoutPlacesItsPanes)
{
    const std::vector<TPlacement> cases = {
        // Side by side: the right pane takes W div 2, the left one a pixel less.
        {0, 801, 600, {{0, 0, 399, 600}, {400, 0, 400, 600}}},
        {0, 800, 600, {{0, 0, 399, 600}, {400, 0, 400, 600}}},
        // Stacked.
        {1, 800, 601, {{0, 0, 800, 299}, {0, 300, 800, 300}}},
        {1, 640, 480, {{0, 0, 640, 239}, {0, 240, 640, 240}}},
        // Four: the right column and the bottom row take the remainder.
        {2, 800, 601, {{0, 0, 399, 299}, {400, 0, 400, 299}, {0, 300, 399, 301}, {400, 300, 400, 301}}},
        {2, 801, 600, {{0, 0, 399, 299}, {400, 0, 401, 299}, {0, 300, 399, 300}, {400, 300, 401, 300}}},
        // Six: the remainder of the division stays blank at the right and bottom.
        {3, 800, 600,
         {{0, 0, 265, 299}, {266, 0, 265, 299}, {532, 0, 265, 299},
          {0, 300, 265, 299}, {266, 300, 265, 299}, {532, 300, 265, 299}}},
        {3, 302, 101,
         {{0, 0, 99, 49}, {100, 0, 99, 49}, {200, 0, 99, 49},
          {0, 50, 99, 49}, {100, 50, 99, 49}, {200, 50, 99, 49}}},
        // Eight.
        {4, 800, 600,
         {{0, 0, 199, 299}, {200, 0, 199, 299}, {400, 0, 199, 299}, {600, 0, 199, 299},
          {0, 300, 199, 299}, {200, 300, 199, 299}, {400, 300, 199, 299}, {600, 300, 199, 299}}},
        {4, 803, 201,
         {{0, 0, 199, 99}, {200, 0, 199, 99}, {400, 0, 199, 99}, {600, 0, 199, 99},
          {0, 100, 199, 99}, {200, 100, 199, 99}, {400, 100, 199, 99}, {600, 100, 199, 99}}},
        // Nine: the columns keep the gap, the rows touch (pitch h).
        {5, 800, 600,
         {{0, 0, 265, 199}, {266, 0, 265, 199}, {532, 0, 265, 199},
          {0, 199, 265, 199}, {266, 199, 265, 199}, {532, 199, 265, 199},
          {0, 398, 265, 199}, {266, 398, 265, 199}, {532, 398, 265, 199}}},
        {5, 300, 301,
         {{0, 0, 99, 99}, {100, 0, 99, 99}, {200, 0, 99, 99},
          {0, 99, 99, 99}, {100, 99, 99, 99}, {200, 99, 99, 99},
          {0, 198, 99, 99}, {100, 198, 99, 99}, {200, 198, 99, 99}}},
        // Smaller than the gaps: sizes stop at 0.
        {0, 1, 0, {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {2, 1, 1, {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}}},
        {5, 2, 2,
         {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
          {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
          {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    };
    for (const TPlacement& c : cases) {
        SCOPED_TRACE("layout " + std::to_string(c.Layout) + " at " + std::to_string(c.W) + "x" + std::to_string(c.H));
        const QList<QRect> panes = MainPanelResize(c.Layout, c.W, c.H);
        EXPECT_EQ(panes, c.Panes) << Text(panes);
    }
}

// At any size each layout shows its number of panes, inside the panel, none over another, in
// reading order.
TEST(PaneLayoutsTest, PanesStayInsideThePanelAndApart)
{
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        for (const QSize size : {QSize(786, 540), QSize(1920, 1057), QSize(97, 61), QSize(9, 7)}) {
            SCOPED_TRACE("layout " + std::to_string(layout) + " at " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            const QList<QRect> panes = MainPanelResize(layout, size.width(), size.height());
            ASSERT_EQ(panes.size(), LayoutPaneCount(layout));
            const QRect panel(QPoint(0, 0), size);
            for (int i = 0; i < panes.size(); ++i) {
                EXPECT_GE(panes[i].width(), 0);
                EXPECT_GE(panes[i].height(), 0);
                if (panes[i].isEmpty())
                    continue;
                EXPECT_TRUE(panel.contains(panes[i])) << i << Text({panes[i]});
                for (int j = 0; j < i; ++j) {
                    EXPECT_FALSE(panes[i].intersects(panes[j])) << j << " and " << i << Text(panes);
                    EXPECT_TRUE(panes[j].top() < panes[i].top() ||
                                (panes[j].top() == panes[i].top() && panes[j].left() < panes[i].left()))
                        << "pane " << i << " before pane " << j;
                }
            }
        }
    }
}

TEST(PaneLayoutsTest, LayoutsAndTheirButtons)
{
    const int panes[] = {2, 2, 4, 6, 8, 9};
    const char* captions[] = {"2画面横", "2画面縦", "4画面", "6画面", "8画面", "9画面"};
    for (int layout = 0; layout < kLayoutCount; ++layout) {
        EXPECT_EQ(LayoutPaneCount(layout), panes[layout]) << layout;
        EXPECT_EQ(LayoutCaption(layout), QString::fromUtf8(captions[layout])) << layout;
    }
    EXPECT_EQ(kStartLayout, 2);
    // A number outside 0..5 is the start layout, never an index past the table.
    for (int bad : {-1, 6, 1000})
        EXPECT_EQ(LayoutPaneCount(bad), 4) << bad;
}

TEST(PaneLayoutsTest, LayoutForAnumberOfPictures)
{
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 3}, {6, 3},
                                                    {7, 4}, {8, 4}, {9, 5}, {12, 5}};
    for (const auto& [count, layout] : cases) {
        EXPECT_EQ(LayoutForPictures(count), layout) << count << " pictures";
        EXPECT_GE(LayoutPaneCount(LayoutForPictures(count)), std::min(count, kPaneCount)) << count;
    }
}

TEST(PaneLayoutsTest, AfileInAhiddenPaneGrowsTheLayoutButNeverShrinksIt)
{
    struct TGrowth {
        int Layout, Pane, Expected;
    };
    const std::vector<TGrowth> cases = {
        {0, 1, 0},  // the second pane is shown by every layout
        {0, 2, 2},  // side by side with two files: the third grows to four panes
        {1, 2, 2},  // so does the stacked pair
        {2, 3, 2},
        {2, 4, 3},  // the fifth file: six panes
        {3, 6, 4},
        {2, 7, 4},
        {4, 8, 5},  // the ninth: nine panes
        {0, 8, 5},
        {5, 3, 5},  // a pane freed inside the nine-pane layout is refilled in place
        {5, 0, 5},
        {4, 0, 4},
        {3, 5, 3},
    };
    for (const TGrowth& c : cases)
        EXPECT_EQ(GrowLayout(c.Layout, c.Pane), c.Expected) << "layout " << c.Layout << ", pane " << c.Pane;
}

TEST(PaneLayoutsTest, LayoutCommandsAreExact)
{
    const std::vector<std::pair<const char*, int>> cases = {
        {"MODE2", 0}, {"MODE4", 2}, {"MODE6", 3}, {"MODE8", 4}, {"MODE9", 5},
        {"mode4", -1}, {"Mode9", -1}, {"MODE1", -1}, {"MODE3", -1}, {"MODE", -1}, {"MODE4 ", -1},
        {" MODE4", -1}, {"MODE44", -1}, {"NEW", -1}, {"", -1},
    };
    for (const auto& [text, layout] : cases)
        EXPECT_EQ(LayoutOfCommand(QString::fromLatin1(text)), layout) << '"' << text << '"';

    for (int layout = 0; layout < kLayoutCount; ++layout) {
        const QString command = LayoutCommand(layout);
        if (layout == 1) {
            EXPECT_TRUE(command.isEmpty());
            continue;
        }
        EXPECT_EQ(LayoutOfCommand(command), layout) << command.toStdString();
    }
    // The sender asks for the layout of its number of pictures.
    EXPECT_EQ(LayoutCommand(LayoutForPictures(3)), QLatin1String("MODE4"));
    EXPECT_EQ(LayoutCommand(LayoutForPictures(12)), QLatin1String("MODE9"));
}

} // namespace
