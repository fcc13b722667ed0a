/*
 * Answers every layout question from one table holding pane count, button caption and command per
 * layout, indexed through ValidLayout so that any number lands inside it. MainPanelResize computes
 * pane rectangles from the panel size alone.
 */
#include "compare/core/PaneLayouts.h"

#include <algorithm>

namespace {

struct TLayoutInfo {
    int Panes;
    const char* Caption;
    const char* Command;
};

constexpr TLayoutInfo kLayouts[kLayoutCount] = {
    {2, "2画面横", "MODE2"},
    {2, "2画面縦", ""},
    {4, "4画面", "MODE4"},
    {6, "6画面", "MODE6"},
    {8, "8画面", "MODE8"},
    {9, "9画面", "MODE9"},
};

// Negative sizes, which come from a panel smaller than its gaps, become 0.
QRect Pane(int left, int top, int width, int height)
{
    return QRect(left, top, std::max(0, width), std::max(0, height));
}

// Columns x Rows panes of one size, columns one pixel apart, rows RowPitch apart.
QList<QRect> Grid(int columns, int rows, int w, int h, int rowPitch)
{
    QList<QRect> panes;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            panes.append(Pane(c * (w + 1), r * rowPitch, w, h));
    return panes;
}

} // namespace

int ValidLayout(int layout)
{
    return layout >= 0 && layout < kLayoutCount ? layout : kStartLayout;
}

int LayoutPaneCount(int layout)
{
    return kLayouts[ValidLayout(layout)].Panes;
}

QString LayoutCaption(int layout)
{
    return QString::fromUtf8(kLayouts[ValidLayout(layout)].Caption);
}

QList<QRect> MainPanelResize(int layout, int width, int height)
{
    const int W = width, H = height;
    switch (ValidLayout(layout)) {
    case 0:
        // Example: W 800 gives a left pane of width 399 at 0, a one-pixel gap, and a right pane of
        // width 400 at 400.
        return {Pane(0, 0, W / 2 - 1, H), Pane(W / 2, 0, W / 2, H)};
    case 1:
        return {Pane(0, 0, W, H / 2 - 1), Pane(0, H / 2, W, H / 2)};
    case 2:
        return {Pane(0, 0, W / 2 - 1, H / 2 - 1), Pane(W / 2, 0, W - W / 2, H / 2 - 1),
                Pane(0, H / 2, W / 2 - 1, H - H / 2), Pane(W / 2, H / 2, W - W / 2, H - H / 2)};
    case 3:
        // Example: W 1000 gives columns 332 wide at 0, 333 and 666, leaving the last two pixels
        // blank.
        return Grid(3, 2, W / 3 - 1, H / 2 - 1, H / 2);
    case 4:
        return Grid(4, 2, W / 4 - 1, H / 2 - 1, H / 2);
    default: {
        const int h = H / 3 - 1;
        // The row pitch equals the pane height, so the three rows touch. For example, H 600 gives
        // rows 199 high at 0, 199 and 398.
        return Grid(3, 3, W / 3 - 1, h, std::max(0, h));
    }
    }
}

int LayoutForPictures(int count)
{
    if (count <= 2)
        return 0;
    if (count <= 4)
        return 2;
    if (count <= 6)
        return 3;
    if (count <= 8)
        return 4;
    return 5;
}

int GrowLayout(int layout, int pane)
{
    layout = ValidLayout(layout);
    if (pane < LayoutPaneCount(layout))
        return layout;
    // Example: pane 2 landing in layout 1 (two panes) gives the layout for three pictures, layout
    // 2.
    return LayoutForPictures(pane + 1);
}

int LayoutOfCommand(const QString& command)
{
    for (int layout = 0; layout < kLayoutCount; ++layout)
        if (kLayouts[layout].Command[0] != '\0' && command == QLatin1String(kLayouts[layout].Command))
            return layout;
    return -1;
}

QString LayoutCommand(int layout)
{
    return QString::fromLatin1(kLayouts[ValidLayout(layout)].Command);
}
