// The rules that keep the compare panes looking at the same spot at the same apparent size: one shared
// centre, relative to each picture's width and height (plus a per-pane offset in picture pixels), and
// one zoom position, scaled per pane so that pictures of different sizes show equally large.
// Pure arithmetic; the panes themselves are moved by TViewSynchronizer (compare/frames).
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>
#include <span>
#include <vector>

// The zoom track bar's range, in percent for the largest picture.
constexpr int kMinZoomPosition = 1;
constexpr int kMaxZoomPosition = 500;
constexpr int kStartZoomPosition = 100;

// An empty pane shows a picture of this size, and a pane whose picture has no area counts as one.
constexpr int kEmptyPaneSide = 100;

// The shared centre as fractions of a picture's width and height.
struct TSharedCentre {
    double X = 0.5;
    double Y = 0.5;
};

// The size a pane's picture counts with: an empty (or degenerate) picture counts as the empty pane's.
QSize PaneSize(const QSize& picture);

// The picture point of a pane (picture of `size`, offset `offset` in picture pixels) that lies on the
// shared centre: (Round(W x X) + offset x, Round(H x Y) + offset y), halves to even.
QPoint SharedPoint(const TSharedCentre& centre, const QSize& size, const QPoint& offset);

// The shared centre taken from a pane: `middle` is the picture column and row under the pane's middle.
TSharedCentre CaptureSharedView(const QPoint& middle, const QSize& size, const QPoint& offset);

// The zoom of every pane (percent, whole numbers) for track-bar position `position`: when the largest
// height is at most the largest width, the widths decide (zoom = Trunc(position x maxW / W)), else
// the heights. The largest picture of the deciding dimension thus shows at `position` percent.
std::vector<int> SharedZooms(int position, std::span<const QSize> pictures);

// The track-bar position that makes the largest picture fit the view of size `view`, before the track
// bar's range applies; none without pictures.
std::optional<int> FitPosition(std::span<const QSize> pictures, const QSize& view);

// The track-bar position whose shared zoom gives a pane with `picture` the zoom `zoom` (the nearest,
// within the track bar's range); used when a pane's own zoom was changed.
int PositionForZoom(double zoom, const QSize& picture, std::span<const QSize> pictures);

int ClampZoomPosition(int position);

// The zoom text beside the track bar: "100%".
QString ZoomPositionText(int position);
