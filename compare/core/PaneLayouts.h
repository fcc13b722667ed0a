#pragma once
// The six pane layouts of the compare window: which of the nine panes each shows, where they sit in
// the main panel, the layout chosen for a number of pictures, the growth when a file lands in a
// hidden pane, and the hand-over's layout commands. Nothing here touches a widget.
//
// Layouts are numbered 0..5 (the layout buttons' Tags); panes are numbered 0..8 here, shown in panels
// 1..9, filled row by row from the top left.
#include <QList>
#include <QRect>
#include <QString>

inline constexpr int kPaneCount = 9;
inline constexpr int kLayoutCount = 6;
// The window starts with four panes.
inline constexpr int kStartLayout = 2;

// Layout numbers outside 0..5 are taken as the start layout by every function below.
int ValidLayout(int layout);

// The number of panes a layout shows (2, 2, 4, 6, 8, 9); they are panes 0..n-1.
int LayoutPaneCount(int layout);

// The caption of the layout's button ("2画面横", "2画面縦", "4画面", "6画面", "8画面", "9画面").
QString LayoutCaption(int layout);

// The rectangles of the layout's panes, in pane order, inside a main panel of Width x Height: the
// placement the main panel's resize handler makes. Columns are one pixel apart, so are the rows of
// the layouts 0 to 4; the three rows of the nine-pane layout touch. In the layouts 0 and 2 the right
// and bottom panes take what remains; the layouts 3, 4 and 5 leave the remainder blank at the right
// and bottom. A panel smaller than the gaps gives panes of size 0 (never negative).
QList<QRect> MainPanelResize(int layout, int width, int height);

// The layout for showing Count pictures: two side by side up to 2, then 4, 6, 8 and 9 panes.
int LayoutForPictures(int count);

// The layout after a handed-over file has landed in pane Pane (0..8): unchanged while the layout
// shows the pane, else the layout for Pane + 1 pictures. The layout never shrinks here.
int GrowLayout(int layout, int pane);

// The hand-over's layout commands: "MODE2" 0, "MODE4" 2, "MODE6" 3, "MODE8" 4, "MODE9" 5, exact and
// case-sensitive; -1 for any other text. The stacked pair (layout 1) has no command.
int LayoutOfCommand(const QString& command);
// The command that selects a layout, or "" for the stacked pair.
QString LayoutCommand(int layout);
