#include "compare/core/SharedView.h"

#include "metadata/NumText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

struct TLargest {
    std::int64_t W = 0;
    std::int64_t H = 0;
    bool ByWidth() const { return H <= W; }
};

TLargest Largest(std::span<const QSize> pictures)
{
    TLargest largest;
    for (const QSize& p : pictures) {
        const QSize s = PaneSize(p);
        largest.W = std::max<std::int64_t>(largest.W, s.width());
        largest.H = std::max<std::int64_t>(largest.H, s.height());
    }
    return largest;
}

} // namespace

QSize PaneSize(const QSize& picture)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return {kEmptyPaneSide, kEmptyPaneSide};
    return picture;
}

QPoint SharedPoint(const TSharedCentre& centre, const QSize& size, const QPoint& offset)
{
    const QSize s = PaneSize(size);
    // Worked out in 64 bits and kept far outside any picture but well inside int, whatever a
    // comparison file held for the centre and the offset.
    const auto coordinate = [](double scaled, int shift) {
        constexpr std::int64_t kFar = std::int64_t(1) << 30;
        const std::int64_t point = std::clamp<std::int64_t>(RoundHalfEven(scaled), -kFar, kFar) + shift;
        return static_cast<int>(std::clamp<std::int64_t>(point, -kFar, kFar));
    };
    return {coordinate(s.width() * centre.X, offset.x()), coordinate(s.height() * centre.Y, offset.y())};
}

TSharedCentre CaptureSharedView(const QPoint& middle, const QSize& size, const QPoint& offset)
{
    const QSize s = PaneSize(size);
    return {static_cast<double>(middle.x() - offset.x()) / s.width(),
            static_cast<double>(middle.y() - offset.y()) / s.height()};
}

std::vector<int> SharedZooms(int position, std::span<const QSize> pictures)
{
    const TLargest largest = Largest(pictures);
    std::vector<int> zooms;
    zooms.reserve(pictures.size());
    for (const QSize& p : pictures) {
        const QSize s = PaneSize(p);
        // position / (W / maxW) in whole numbers: the quotient is exact, so a picture a third of the
        // largest gets three times the position, not one percent less from a rounded ratio.
        const std::int64_t zoom = largest.ByWidth() ? position * largest.W / s.width()
                                                    : position * largest.H / s.height();
        zooms.push_back(static_cast<int>(std::clamp<std::int64_t>(zoom, 0, INT32_MAX)));
    }
    return zooms;
}

std::optional<int> FitPosition(std::span<const QSize> pictures, const QSize& view)
{
    const TLargest largest = Largest(pictures);
    if (largest.W <= 0 || largest.H <= 0)
        return std::nullopt;
    const double viewW = std::max(view.width(), 0);
    const double viewH = std::max(view.height(), 0);
    // The dimension that needs the larger reduction decides; a view without area gives position 0.
    const bool byWidth = viewW <= 0 || (viewH > 0 && largest.H / viewH <= largest.W / viewW);
    const double p = byWidth ? viewW / largest.W * 100 : viewH / largest.H * 100;
    return static_cast<int>(RoundHalfEven(p));
}

int PositionForZoom(double zoom, const QSize& picture, std::span<const QSize> pictures)
{
    const TLargest largest = Largest(pictures);
    const QSize s = PaneSize(picture);
    if (!std::isfinite(zoom) || largest.W <= 0 || largest.H <= 0)
        return kStartZoomPosition;
    const double p = largest.ByWidth() ? zoom * s.width() / largest.W : zoom * s.height() / largest.H;
    return ClampZoomPosition(static_cast<int>(std::clamp<double>(RoundHalfEven(p), INT32_MIN, INT32_MAX)));
}

int ClampZoomPosition(int position)
{
    return std::clamp(position, kMinZoomPosition, kMaxZoomPosition);
}

QString ZoomPositionText(int position)
{
    return QString::number(position) + QLatin1Char('%');
}
