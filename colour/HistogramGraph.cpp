#include "colour/HistogramGraph.h"

#include "colour/ColourConvert.h"
#include "metadata/NumText.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <optional>

namespace {

std::uint8_t THistogramView::* const kFlags[7] = {
    &THistogramView::ShowRed,        &THistogramView::ShowGreen, &THistogramView::ShowBlue,
    &THistogramView::ShowBrightness, &THistogramView::ShowSaturation, &THistogramView::ShowValue,
    &THistogramView::ShowHue,
};

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kSilver = 0xFFC0C0C0;
constexpr QRgb kMarkGrey = 0xFF808080;
constexpr QRgb kMessageGrey = 0xFF555555;
constexpr int kLabelPointSize = 8;
constexpr int kMessagePointSize = 18;

int Round(double v)
{
    return static_cast<int>(RoundHalfEven(v));
}

// A colour value with red in the low byte, made opaque.
QRgb FromColorValue(std::uint32_t c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// What the graph needs of its drawing surface. Coordinates are whole pixels; a pixel line is a one
// pixel thick rectangle of pixels.
class TGraphSurface {
public:
    virtual ~TGraphSurface() = default;
    virtual void ClipTo(const QRect& r) = 0;
    virtual QRgb LineBlue() const = 0;
    virtual void FillRect(const QRect& r, QRgb c) = 0;
    virtual void PixelLine(const QRect& pixels, QRgb c) = 0;
    virtual void SetFont(int pointSize) = 0;
    virtual int TextWidth(const QString& text) = 0;
    virtual int TextHeight() = 0;
    // Text with its top left corner at (x, y), transparent background.
    virtual void Text(int x, int y, const QString& text, QRgb c) = 0;
    virtual void Polyline(const QPolygon& points, QRgb c) = 0;
    // One filled curve of array Array (hue columns when Hue), columns within Bounds; the outline is
    // given for the smooth curves of the red, green, blue and brightness arrays.
    virtual void BeginCurve(const QRect& bounds, int array, bool hue) = 0;
    virtual void Column(int x, int top, int bottom, QRgb c) = 0;
    virtual void EndCurve(const QPolygonF& outline, QRgb c) = 0;
};

// One filled curve drawn apart on a transparent layer, then put onto the surface in one go with the
// surface's way of merging it with what is there (transparent pixels leave the surface unchanged).
class TCurveLayer {
public:
    void Begin(const QPainter& target, const QRect& bounds, bool antialias)
    {
        const QRect device(0, 0, target.device()->width(), target.device()->height());
        m_at = bounds.intersected(target.worldTransform().inverted().mapRect(device));
        if (m_at.isEmpty())
            m_at = QRect(bounds.topLeft(), QSize(1, 1)); // off the surface: drawn and put nowhere visible
        m_image.emplace(m_at.size(), QImage::Format_ARGB32_Premultiplied);
        m_image->fill(Qt::transparent);
        m_p.begin(&*m_image);
        m_p.setRenderHint(QPainter::Antialiasing, antialias);
        m_p.translate(-m_at.topLeft());
    }
    bool IsOpen() const { return m_image.has_value(); }
    QPainter& Painter() { return m_p; }
    void Put(QPainter& target, QPainter::CompositionMode mode)
    {
        m_p.end();
        const QPainter::CompositionMode was = target.compositionMode();
        target.setCompositionMode(mode);
        target.drawImage(m_at.topLeft(), *m_image);
        target.setCompositionMode(was);
        m_image.reset();
    }

private:
    std::optional<QImage> m_image; // declared before its painter, which must end first
    QPainter m_p;
    QRect m_at;
};

// A raster canvas: no anti-aliasing, the filled curves other than hue merged by OR.
class TCanvasSurface final : public TGraphSurface {
public:
    explicit TCanvasSurface(QPainter& p) : m_p(p)
    {
        m_p.save();
        m_p.setRenderHint(QPainter::Antialiasing, false);
        m_p.setRenderHint(QPainter::TextAntialiasing, false);
        m_p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    ~TCanvasSurface() override { m_p.restore(); }

    void ClipTo(const QRect& r) override { m_p.setClipRect(r, Qt::IntersectClip); }
    QRgb LineBlue() const override { return qRgb(163, 176, 233); }
    void FillRect(const QRect& r, QRgb c) override { m_p.fillRect(r, QColor(c)); }
    void PixelLine(const QRect& pixels, QRgb c) override { m_p.fillRect(pixels, QColor(c)); }

    void SetFont(int pointSize) override
    {
        QFont f = m_p.font();
        f.setPointSize(pointSize);
        f.setStyleStrategy(QFont::NoAntialias);
        m_p.setFont(f);
    }
    int TextWidth(const QString& text) override { return m_p.fontMetrics().horizontalAdvance(text); }
    int TextHeight() override { return m_p.fontMetrics().height(); }
    void Text(int x, int y, const QString& text, QRgb c) override
    {
        m_p.setPen(QColor(c));
        m_p.drawText(x, y + m_p.fontMetrics().ascent(), text);
    }

    void Polyline(const QPolygon& points, QRgb c) override
    {
        // A flat cap leaves out the last point, as the canvas's own lines do.
        m_p.setPen(QPen(QColor(c), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        m_p.setBrush(Qt::NoBrush);
        m_p.drawPolyline(points);
    }

    // The OR goes through a layer: the canvas's raster operation is slow on many small fills.
    void BeginCurve(const QRect& bounds, int, bool hue) override
    {
        if (!hue)
            m_layer.Begin(m_p, bounds, false);
    }
    void Column(int x, int top, int bottom, QRgb c) override
    {
        if (bottom > top)
            (m_layer.IsOpen() ? m_layer.Painter() : m_p).fillRect(QRect(x, top, 1, bottom - top), QColor(c));
    }
    void EndCurve(const QPolygonF&, QRgb) override
    {
        if (m_layer.IsOpen())
            m_layer.Put(m_p, QPainter::RasterOp_SourceOrDestination);
    }

private:
    QPainter& m_p;
    TCurveLayer m_layer;
};

// The panel's 32-bit bitmap: anti-aliased lines and text; the filled red, green, blue and brightness
// curves are added to what is there channel by channel, so red over green gives yellow.
class TBitmapSurface final : public TGraphSurface {
public:
    explicit TBitmapSurface(QImage& image) : m_p(&image)
    {
        m_p.setRenderHint(QPainter::Antialiasing, true);
        m_p.setRenderHint(QPainter::TextAntialiasing, true);
    }

    bool IsActive() const { return m_p.isActive(); }
    void ClipTo(const QRect& r) override { m_p.setClipRect(r, Qt::IntersectClip); }
    QRgb LineBlue() const override { return 0xFFB0A3E9; }
    void FillRect(const QRect& r, QRgb c) override { m_p.fillRect(r, QColor::fromRgba(c)); }

    void PixelLine(const QRect& pixels, QRgb c) override
    {
        // Along the pixels' centre line from edge to edge: an anti-aliased line that covers exactly them.
        m_p.setPen(QPen(QColor::fromRgba(c), 1, Qt::SolidLine, Qt::FlatCap));
        if (pixels.width() == 1)
            m_p.drawLine(QLineF(pixels.x() + 0.5, pixels.y(), pixels.x() + 0.5, pixels.y() + pixels.height()));
        else
            m_p.drawLine(QLineF(pixels.x(), pixels.y() + 0.5, pixels.x() + pixels.width(), pixels.y() + 0.5));
    }

    void SetFont(int pointSize) override
    {
        QFont f;
        f.setPointSize(pointSize);
        f.setStyleStrategy(QFont::PreferAntialias);
        m_p.setFont(f);
    }
    int TextWidth(const QString& text) override { return m_p.fontMetrics().horizontalAdvance(text); }
    int TextHeight() override { return m_p.fontMetrics().height(); }
    void Text(int x, int y, const QString& text, QRgb c) override
    {
        m_p.setPen(QColor::fromRgba(c));
        m_p.drawText(x, y + m_p.fontMetrics().ascent(), text);
    }

    void Polyline(const QPolygon& points, QRgb c) override { AntialiasedPolyline(m_p, Centred(points), c); }

    void BeginCurve(const QRect& bounds, int array, bool hue) override
    {
        if (!hue && array <= haBrightness)
            m_layer.Begin(m_p, bounds, true);
    }
    void Column(int x, int top, int bottom, QRgb c) override
    {
        if (bottom > top)
            (m_layer.IsOpen() ? m_layer.Painter() : m_p).fillRect(QRect(x, top, 1, bottom - top), QColor::fromRgba(c));
    }
    void EndCurve(const QPolygonF& outline, QRgb c) override
    {
        if (!m_layer.IsOpen())
            return;
        if (!outline.isEmpty())
            AntialiasedPolyline(m_layer.Painter(), outline.translated(0.5, 0.5), c);
        m_layer.Put(m_p, QPainter::CompositionMode_Plus);
    }

private:
    // Whole-pixel points on the pixels' centres.
    static QPolygonF Centred(const QPolygon& points) { return QPolygonF(points).translated(0.5, 0.5); }
    static void AntialiasedPolyline(QPainter& p, const QPolygonF& points, QRgb c)
    {
        p.setPen(QPen(QColor::fromRgba(c), 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(points);
    }

    QPainter m_p;
    TCurveLayer m_layer;
};

// The pixels of a line from (x1, y1) toward (x2, y2), the end point left out; horizontal or vertical.
QRect LinePixels(int x1, int y1, int x2, int y2)
{
    if (x1 == x2)
        return y2 >= y1 ? QRect(x1, y1, 1, y2 - y1) : QRect(x1, y2 + 1, 1, y1 - y2);
    return x2 >= x1 ? QRect(x1, y1, x2 - x1, 1) : QRect(x2 + 1, y1, x1 - x2, 1);
}

void DrawLine(TGraphSurface& s, int x1, int y1, int x2, int y2, QRgb c)
{
    const QRect pixels = LinePixels(x1, y1, x2, y2);
    if (!pixels.isEmpty())
        s.PixelLine(pixels, c);
}

QRect FromEdges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// One graph. Everything drawn lies in columns Left - 1 .. Right + Round(e) and from Top down; only
// the label's text may reach beyond (centred on a narrow graph, and its descenders below Bottom).
void DrawGraph(TGraphSurface& s, const QRect& r, int channel, const THistogramView& view, const THistogramData& data)
{
    const int width = r.width();
    const int height = r.height();
    if (height <= 15 || width <= 15)
        return;
    const int left = r.x();
    const int top = r.y();
    const int right = left + width;
    const int h = height - 10;
    const int base = top + h;
    auto selected = [&](int k) { return view.Flag(k) == 1; };

    // The graph's kind decides the strip or label, the horizontal step and the hue drawing.
    int kind = haBrightness;
    bool multi = false;
    if (view.Mode == 0) {
        int count = 0;
        for (int k = haRed; k <= haBrightness; ++k) {
            if (!selected(k))
                continue;
            ++count;
            if (channel == -1 || count == channel)
                kind = k;
        }
        if (channel == -1 && count > 1)
            kind = haBrightness;
        multi = kind == haBrightness && channel == -1 && count != 1;
    } else {
        for (int k = haSaturation; k <= haHue; ++k) {
            if (selected(k))
                kind = k;
        }
    }
    const bool hue = kind == haHue;
    const int bins = hue ? 360 : 256;
    const double e = width / (hue ? 359.0 : 255.0);
    std::array<int, 362> xs{};
    for (int i = 0; i < static_cast<int>(xs.size()); ++i)
        xs[i] = Round(e * i);

    if (kind != haSaturation && kind != haValue && view.Gradation) {
        for (int j = 0; j < bins; ++j) {
            QRgb c;
            if (hue)
                c = FromColorValue(HueToColor(j));
            else if (kind == haRed)
                c = qRgb(j, 0, 0);
            else if (kind == haGreen)
                c = qRgb(0, j, 0);
            else if (kind == haBlue)
                c = qRgb(0, 0, j);
            else
                c = qRgb(j, j, j);
            const QRect cell = FromEdges(left + xs[j], base + 2, left + xs[j + 1], base + 10);
            if (!cell.isEmpty())
                s.FillRect(cell, c);
        }
    } else {
        static const char* const kNames[7] = {"Red", "Green", "Blue", "Brightness", "Saturation", "Value", "Hue"};
        const QString text = multi ? QStringLiteral("Multi") : QString::fromLatin1(kNames[kind]);
        s.SetFont(kLabelPointSize);
        const int textWidth = s.TextWidth(text);
        s.Text(Round(left + width / 2.0 - textWidth / 2.0), base + 2, text, kSilver);
        if (width - textWidth - 4 > 0) {
            DrawLine(s, left, base + 3, left, base + 6, kMarkGrey);
            DrawLine(s, left, base + 6, left + 3, base + 6, kMarkGrey);
            DrawLine(s, right, base + 3, right, base + 6, kMarkGrey);
            DrawLine(s, right, base + 6, right - 3, base + 6, kMarkGrey);
            const QString minText = QStringLiteral("Min");
            const QString maxText = QStringLiteral("Max");
            const int maxWidth = s.TextWidth(maxText);
            if (width - textWidth - s.TextWidth(minText) - maxWidth - 84 > 0) {
                s.Text(left + 6, base + 2, minText, kSilver);
                s.Text(right - maxWidth - 6, base + 2, maxText, kSilver);
            }
        }
    }

    const int gridEnd = right + Round(e);
    if (view.GridColor != 0) {
        const QRgb c = FromColorValue(view.GridColor);
        const int step = hue ? 90 : 25;
        for (int bin = 0; bin <= (hue ? 360 : 250); bin += step)
            DrawLine(s, left + xs[bin], top, left + xs[bin], base, c);
        DrawLine(s, gridEnd, top, gridEnd, base, c);
        for (int k = 0; k <= 4; ++k) {
            const int y = top + Round(h - k * h / 4.0);
            DrawLine(s, left, y, gridEnd, y, c);
        }
    }

    std::uint32_t peak = 0;
    if (view.Mode == 0) {
        int count = 0;
        for (int k = haRed; k <= haBrightness; ++k) {
            if (!selected(k))
                continue;
            ++count;
            if (channel == -1 || count == channel)
                peak = std::max(peak, data.Array(k)[kHistPeakSlot]);
        }
    } else if (hue) {
        peak = data.Array(haHue)[kHuePeakSlot];
    } else {
        for (int k = haSaturation; k <= haValue; ++k) {
            if (selected(k))
                peak = std::max(peak, data.Array(k)[kHistPeakSlot]);
        }
    }
    if (peak == 0)
        peak = 1;
    // Capped before rounding: a count far above a small peak would not fit an int.
    auto rise = [&](double v) { return Round(std::min<double>(h, v / peak * h)); };

    int drawType = view.DrawType;
    int count = 0;
    for (int k = haRed; k <= haHue; ++k) {
        if (!selected(k))
            continue;
        ++count;
        if (channel != -1 && count != channel)
            continue;
        // All four RGB-mode curves together: the brightness curve and any later one become lines, the
        // brightness line over a shadow so that it stands out from the filled colours.
        const bool shadow = channel == -1 && k == haBrightness && count == 4;
        if (shadow)
            drawType = 0;
        QRgb c = kWhite;
        if (k == haRed)
            c = kRed;
        else if (k == haGreen)
            c = kGreen;
        else if (k == haBlue)
            c = drawType == 0 ? s.LineBlue() : kBlue;
        const std::uint32_t* bin = data.Array(hue ? haHue : k);

        if (drawType == 0) {
            QPolygon points(bins);
            for (int i = 0; i < bins; ++i)
                points[i] = QPoint(left + xs[i], base - rise(bin[i]));
            if (shadow && !hue) {
                s.Polyline(points.translated(-1, 1), kBlack);
                s.Polyline(points.translated(-1, 2), kBlack);
            }
            s.Polyline(points, c);
        } else if (drawType == 1 || drawType == 2) {
            const bool smooth = drawType == 1;
            s.BeginCurve(QRect(left - 1, top - 1, xs[bins] + 3, h + 3), k, hue);
            for (int i = 0; i < bins; ++i) {
                const int from = xs[i];
                const int span = xs[i + 1] - from;
                // The RGB-mode arrays end at bin 255 (their next slot holds the peak).
                const std::uint32_t next = (!hue && k <= haBrightness && i == 255) ? bin[i] : bin[i + 1];
                const QRgb columnColour = hue ? FromColorValue(HueToColor(i)) : c;
                for (int m = from; m < from + span; ++m) {
                    double v = bin[i];
                    if (smooth) {
                        const double w = static_cast<double>(m - from) / span;
                        v = (1 - w) * bin[i] + w * next;
                    }
                    s.Column(left + m, base - rise(v), base, columnColour);
                }
            }
            QPolygonF outline;
            if (smooth && !hue && k <= haBrightness) {
                outline.resize(256);
                for (int i = 0; i < 256; ++i)
                    outline[i] = QPointF(left + e * i, base - std::min<double>(h, double(bin[i]) / peak * h));
            }
            s.EndCurve(outline, c);
        }
    }
}

void DrawMessage(TGraphSurface& s, const QRect& r, const QString& text)
{
    s.SetFont(kMessagePointSize);
    const int textWidth = s.TextWidth(text);
    const int textHeight = s.TextHeight();
    s.Text(r.x() + (r.width() - textWidth) / 2, r.y() + (r.height() - textHeight) / 2, text, kMessageGrey);
}

// The layout keeps to R: the label of a narrow graph and the wide graphs' right edge would otherwise
// spill into the neighbouring cells of the grid.
void DrawLayout(TGraphSurface& s, const QRect& r, const THistogramLayout& layout, const THistogramData* data)
{
    s.ClipTo(r);
    const int width = r.width();
    const int height = r.height();
    const int mode = layout.View.Mode;
    if (!data || (mode != 0 && mode != 1)) {
        if (width > 100)
            DrawMessage(s, r, data ? QStringLiteral("Not Support") : QStringLiteral("No Data"));
        return;
    }
    THistogramView view = layout.View;
    int n = 0;
    for (int k = 0; k < 7; ++k) {
        const bool ofMode = mode == 0 ? k <= haBrightness : k >= haSaturation;
        view.SetFlag(k, ofMode ? layout.Channels[k] : 0);
        if (view.Flag(k) == 1)
            ++n;
    }
    if (n == 0) {
        DrawMessage(s, r, QStringLiteral("Not Selected"));
        return;
    }
    const int left = r.x();
    const int top = r.y();
    const int right = left + width;
    const int bottom = top + height;
    if (mode == 0 && (n == 1 || layout.Style == 0)) {
        DrawGraph(s, FromEdges(left + 7, top + 5, right - 7, bottom - 3), -1, view, *data);
    } else if (layout.Style == 1) {
        const int e = Round(static_cast<double>(height) / n);
        for (int k = 1; k <= n; ++k)
            DrawGraph(s, FromEdges(left + 7, top + (k - 1) * e + 5, right - 7, top + k * e - 3), k, view, *data);
    } else {
        const int e = Round(static_cast<double>(width) / n);
        for (int k = 1; k <= n; ++k)
            DrawGraph(s, FromEdges(left + (k - 1) * e + 7, top + 5, left + k * e - 7, bottom - 3), k, view, *data);
    }
}

}  // namespace

std::uint8_t THistogramView::Flag(int k) const
{
    return k >= 0 && k < 7 ? this->*kFlags[k] : 0;
}

void THistogramView::SetFlag(int k, std::uint8_t v)
{
    if (k >= 0 && k < 7)
        this->*kFlags[k] = v;
}

void DrawHistogramGraph(QPainter& canvas, const QRect& r, int channel, const THistogramView& view,
                        const THistogramData& data)
{
    if (!canvas.isActive())
        return;
    TCanvasSurface s(canvas);
    DrawGraph(s, r, channel, view, data);
}

void DrawHistogramGraph32(QImage& bitmap, const QRect& r, int channel, const THistogramView& view,
                          const THistogramData& data)
{
    if (bitmap.isNull())
        return;
    TBitmapSurface s(bitmap);
    if (s.IsActive())
        DrawGraph(s, r, channel, view, data);
}

void DrawCenteredMessage(QPainter& canvas, const QRect& r, const QString& text)
{
    if (!canvas.isActive())
        return;
    TCanvasSurface s(canvas);
    DrawMessage(s, r, text);
}

void DrawCenteredMessage32(QImage& bitmap, const QRect& r, const QString& text)
{
    if (bitmap.isNull())
        return;
    TBitmapSurface s(bitmap);
    if (s.IsActive())
        DrawMessage(s, r, text);
}

void DrawHistogramCanvas(QPainter& canvas, const QRect& r, const THistogramLayout& layout, const THistogramData* data)
{
    if (!canvas.isActive())
        return;
    TCanvasSurface s(canvas);
    canvas.setBrush(Qt::black);
    DrawLayout(s, r, layout, data);
}

void DrawHistogramBitmap(QImage& bitmap, const QRect& r, const THistogramLayout& layout, const THistogramData* data)
{
    if (bitmap.isNull())
        return;
    TBitmapSurface s(bitmap);
    if (s.IsActive())
        DrawLayout(s, r, layout, data);
}
