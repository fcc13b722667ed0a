#include "colour/CIEChart.h"

#include "colour/ChartText.h"
#include "colour/ColourConvert.h"
#include "metadata/NumText.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QPolygon>
#include <QPolygonF>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace {

const TSpectralSample kSpectralLocus[] = {
#include "colour/SpectralLocus.inc"
};
static_assert(std::size(kSpectralLocus) == kSpectralLast - kSpectralFirst + 1);

constexpr int kModeNormal = 0;
constexpr int kModeDirect = 1;
constexpr int kModeNone = 99;

constexpr QRgb kOutOfGamutLab = 0x88FFFFFF;
constexpr QRgb kOutOfGamutUV = 0xFFFFFFFF;

std::uint8_t SpaceCode(int space)
{
    return static_cast<std::uint8_t>(std::clamp(space, 0, 255));
}

QString Title(const char* kind, int space, int mode)
{
    QString title = QString::fromLatin1(kind) + ColourSpaceName(space);
    if (mode == kModeDirect)
        title += QStringLiteral("/YCbCr Direct");
    return title;
}

// What a chart is drawn from: a picture, or the samples gathered from one.
struct TChartSource {
    const QImage& Image;
    bool Gathered = false;     // Image holds the samples alone, Sampling.Columns x Sampling.Rows
    TChartSampling Sampling{}; // how they were taken
    const TChartSamples* Samples = nullptr; // their points' cache, when gathered
};

// One sampled pixel as the conversions take it: bytes 2, 1, 0.
struct TSample {
    std::uint8_t B2, B1, B0;
};

// Calls Plot(sample) for each sampled pixel and Progress(0, y) after each row (y the row in the
// picture). Rounding half to even keeps the last row and column inside the picture; the check
// stays as a guard.
template <typename TPlot>
void ForEachSample(const TChartSource& source, const TChartProgress& progress, TPlot plot)
{
    const QImage& image = source.Image;
    const TChartSampling sampling = source.Gathered ? source.Sampling : ChartSampling(image.width(), image.height());
    const int step = source.Gathered ? 1 : sampling.Step;
    for (int r = 0; r < sampling.Rows; ++r) {
        const int y = r * step;
        if (y >= image.height())
            break;
        const std::uint8_t* row = image.constScanLine(y);
        for (int c = 0; c < sampling.Columns; ++c) {
            const int x = c * step;
            if (x >= image.width())
                break;
            const std::uint8_t* p = row + 3 * x;
            plot(TSample{p[2], p[1], p[0]});
        }
        if (progress)
            progress(0, r * sampling.Step);
    }
}

// What both charts plot of one sample: its a*, b*, U and V, and the display colour of its a*, b*
// without alpha (none for a raw-YCbCr sample outside the RGB gamut).
struct TChartPoint {
    TChartColour At;
    QRgb Rgb = 0;
    bool OutOfGamut = false;
};

TChartPoint PointOf(const TSample& p, std::uint8_t space, int mode)
{
    TChartPoint point;
    if (mode == kModeNormal)
        RGBToChartPoint(p.B2 / 255.0, p.B1 / 255.0, p.B0 / 255.0, space, point.At);
    else {
        std::int32_t outOfGamut = 0;
        YCbCrToChartPoint(p.B2, p.B1, p.B0, space, point.At, outOfGamut);
        point.OutOfGamut = outOfGamut != 0;
    }
    if (!point.OutOfGamut)
        point.Rgb = LabDisplayColour(80, point.At.A, point.At.B, 0);
    return point;
}

// Where a chart's points go: the 2 × 2 square of a point from (X − 1, Y − 1), right and bottom
// exclusive, written unblended into a 32-bit bitmap, with Alpha or-ed into its colour; the part
// outside the bitmap is dropped.
class TSquares {
public:
    TSquares(QImage& dest, QRgb alpha)
        : m_bits(reinterpret_cast<QRgb*>(dest.bits())), m_stride(dest.bytesPerLine() / qsizetype(sizeof(QRgb))),
          m_width(dest.width()), m_height(dest.height()), m_alpha(alpha)
    {
    }
    void Fill(int x, int y, QRgb colour) const
    {
        colour |= m_alpha;
        for (int py = std::max(y - 1, 0); py <= y && py < m_height; ++py) {
            QRgb* line = m_bits + py * m_stride;
            for (int px = std::max(x - 1, 0); px <= x && px < m_width; ++px)
                line[px] = colour;
        }
    }

private:
    QRgb* m_bits;
    qsizetype m_stride;
    int m_width, m_height;
    QRgb m_alpha;
};

// The six edges of the RGB gamut, from a primary or secondary colour to white: the channels marked
// as ramp run from 0 to just past 1, the others stay 1.
struct TGamutEdge {
    QRgb Pen;
    bool RampR, RampG, RampB;
};
const TGamutEdge kGamutEdges[6] = {
    {0xFF0000FF, true, true, false},  // blue
    {0xFF00FF00, true, false, true},  // green
    {0xFFFF0000, false, true, true},  // red
    {0xFFFFFF00, false, false, true}, // yellow
    {0xFF00FFFF, true, false, false}, // cyan
    {0xFFFF00FF, false, true, false}, // magenta
};

void EdgeInput(const TGamutEdge& edge, double g, double& r, double& gr, double& b)
{
    r = edge.RampR ? g : 1.0;
    gr = edge.RampG ? g : 1.0;
    b = edge.RampB ? g : 1.0;
}

void SetLinePen(QPainter& painter, QRgb colour)
{
    QPen pen(QColor::fromRgba(colour));
    pen.setWidth(1);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
}

// A line drawn bold: through Points, segment i (from point i - 1 to point i) in SegmentColours[i]
// when they are given, else the whole line in Colour.
struct TBoldLine {
    QPolygonF Points;
    std::vector<QRgb> SegmentColours;
    QRgb Colour = 0;
    // Where the 32-bit chart draws it: once at each of these offsets from the points.
    std::vector<QPointF> Passes;
};

// Which lines over the points: those of the u'v' chart or of the a*b* chart, of a chart of Width ×
// Height in colour space Space, on a canvas of Canvas (the surface's own).
struct TLinesKey {
    bool UV = false;
    int Width = 0, Height = 0, Space = 0;
    QSize Canvas;
    bool operator==(const TLinesKey&) const = default;
};

// What the lines over the points left on a canvas: each pixel they cover (its index in the canvas's
// 32-bit words) with its colour.
struct TLinePixel {
    qsizetype At;
    QRgb Colour;
};
using TLinePixels = std::vector<TLinePixel>;

// The lines each thread drew last, a few kinds of chart of them.
class TKeptLines {
public:
    static TKeptLines& OfThread()
    {
        thread_local TKeptLines kept;
        return kept;
    }
    const TLinePixels* Find(const TLinesKey& key) const
    {
        for (const auto& [k, pixels] : m_kept)
            if (k == key)
                return &pixels;
        return nullptr;
    }
    void Keep(const TLinesKey& key, TLinePixels pixels)
    {
        if (m_kept.size() >= kKinds)
            m_kept.erase(m_kept.begin());
        m_kept.emplace_back(key, std::move(pixels));
    }

private:
    static constexpr std::size_t kKinds = 8;
    std::vector<std::pair<TLinesKey, TLinePixels>> m_kept;
};

// What a chart needs of what it is drawn on. Coordinates are pixels; lines, rings and points are
// placed alike on every surface, and differ in how they are drawn.
class TChartSurface {
public:
    virtual ~TChartSurface() = default;
    // A placeholder text centred on Width × Height.
    virtual void Message(const QString& text, int width, int height) = 0;
    // An a*b* reference circle whose outline covers Bounds' pixels.
    virtual void Circle(const QRect& bounds) = 0;
    virtual void Line(int x1, int y1, int x2, int y2, QRgb colour, Qt::PenStyle style) = 0;
    virtual void Text(int x, int y, const QString& text, int pointSize, QRgb colour) = 0;
    virtual int TextWidth(const QString& text, int pointSize) = 0;
    // Where the points go, each in the 32-bit chart's colour of the point; nothing else is drawn
    // while they are written.
    virtual TSquares Squares() = 0;
    // Whether u'v' points touching column 0 or row 0 are drawn (clipped) rather than left out.
    virtual bool DrawsEdgePoints() const = 0;
    // A gamut edge: a thin line through Points.
    virtual void Polyline(const QPolygonF& points, QRgb colour) = 0;
    virtual void Bold(const TBoldLine& line) = 0;
    // The lines a chart draws over its points, which are the same for every picture of a chart of
    // one kind, size and space: a surface that keeps what they left on such a chart (Key) writes it
    // again and says true; otherwise false, and the lines drawn between BeginLines and
    // EndLines(Key) may be kept.
    virtual bool RepeatLines(const TLinesKey&) { return false; }
    virtual void BeginLines() {}
    virtual void EndLines(const TLinesKey&) {}
};

// The histogram panel's 32-bit bitmap: a point's colour is written unblended with its alpha; lines
// through sub-pixel points are anti-aliased, whole coordinates being pixel centres; text is
// anti-aliased.
class TBitmapSurface final : public TChartSurface {
public:
    explicit TBitmapSurface(QImage& dest) : m_dest(dest) {}

    void Message(const QString& text, int width, int height) override
    {
        End();
        DrawChartMessage(m_dest, text, width, height);
    }
    void Circle(const QRect& bounds) override
    {
        QPainter& p = Painter(false);
        p.setPen(QColor(96, 96, 96));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(bounds);
    }
    void Line(int x1, int y1, int x2, int y2, QRgb colour, Qt::PenStyle style) override
    {
        QPen pen{QColor::fromRgba(colour)};
        pen.setStyle(style);
        QPainter& p = Painter(false);
        p.setPen(pen);
        p.drawLine(x1, y1, x2, y2);
    }
    void Text(int x, int y, const QString& text, int pointSize, QRgb colour) override
    {
        DrawText(Painter(false), x, y, text, pointSize, colour);
    }
    int TextWidth(const QString& text, int pointSize) override { return ::TextWidth(m_dest, text, pointSize); }
    TSquares Squares() override
    {
        End();
        return TSquares(m_dest, 0);
    }
    bool DrawsEdgePoints() const override { return false; }
    void Polyline(const QPolygonF& points, QRgb colour) override
    {
        QPainter& p = Painter(true);
        SetLinePen(p, colour);
        p.drawPolyline(points);
    }
    // Drawn once per pass, so the line reads as a band.
    void Bold(const TBoldLine& line) override
    {
        QPainter& p = Painter(true);
        for (const QPointF& offset : line.Passes) {
            if (line.SegmentColours.empty()) {
                SetLinePen(p, line.Colour);
                p.drawPolyline(line.Points.translated(offset));
                continue;
            }
            for (qsizetype i = 1; i < line.Points.size(); ++i) {
                SetLinePen(p, line.SegmentColours[i]);
                p.drawLine(line.Points[i - 1] + offset, line.Points[i] + offset);
            }
        }
    }

private:
    // The painter, anti-aliased at sub-pixel positions or not; ended while points are written.
    QPainter& Painter(bool subPixel)
    {
        if (m_painter.isActive() && m_subPixel != subPixel)
            End();
        if (!m_painter.isActive()) {
            m_painter.begin(&m_dest);
            m_subPixel = subPixel;
            if (subPixel) {
                m_painter.setRenderHint(QPainter::Antialiasing, true);
                m_painter.translate(0.5, 0.5);
            }
        }
        return m_painter;
    }
    void End()
    {
        if (m_painter.isActive())
            m_painter.end();
    }

    QImage& m_dest;
    QPainter m_painter;
    bool m_subPixel = false;
};

// A plain canvas: no anti-aliasing, no alpha; lines join whole-pixel points, the frame is grey on
// black, points are opaque and a bold line is one line two pixels wide.
class TCanvasSurface final : public TChartSurface {
public:
    explicit TCanvasSurface(QImage& canvas) : m_canvas(canvas), m_p(&canvas)
    {
        m_p.setRenderHint(QPainter::Antialiasing, false);
        m_p.setRenderHint(QPainter::TextAntialiasing, false);
        m_p.setPen(QColor::fromRgb(kCanvasGrey));
        m_p.setBrush(Qt::black);
    }

    void Message(const QString& text, int width, int height) override
    {
        DrawChartMessage(m_p, text, width, height, true);
    }
    // Filled black, so circles drawn largest first show as rings.
    void Circle(const QRect& bounds) override
    {
        m_p.setPen(QColor::fromRgb(kCanvasGrey));
        m_p.setBrush(Qt::black);
        m_p.drawEllipse(bounds);
    }
    void Line(int x1, int y1, int x2, int y2, QRgb colour, Qt::PenStyle style) override
    {
        QPen pen{QColor::fromRgb(colour)};
        pen.setStyle(style);
        m_p.setPen(pen);
        m_p.drawLine(x1, y1, x2, y2);
    }
    void Text(int x, int y, const QString& text, int pointSize, QRgb colour) override
    {
        DrawText(m_p, x, y, text, pointSize, colour, true);
    }
    int TextWidth(const QString& text, int pointSize) override { return ::TextWidth(m_canvas, text, pointSize, true); }
    // Opaque squares written straight into the canvas, as the painter would fill them (nothing is
    // clipped or blended here), without a brush for each of thousands of points.
    TSquares Squares() override { return TSquares(m_canvas, 0xFF000000u); }
    bool DrawsEdgePoints() const override { return true; }
    void Polyline(const QPolygonF& points, QRgb colour) override
    {
        QPainter& p = LinePainter();
        SetLinePen(p, colour | 0xFF000000u);
        p.drawPolyline(Rounded(points));
    }
    void Bold(const TBoldLine& line) override
    {
        QPainter& p = LinePainter();
        QPen pen(QColor::fromRgb(line.Colour), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        const QPolygon points = Rounded(line.Points);
        if (line.SegmentColours.empty()) {
            p.setPen(pen);
            p.drawPolyline(points);
            return;
        }
        for (qsizetype i = 1; i < points.size(); ++i) {
            pen.setColor(QColor::fromRgb(line.SegmentColours[i]));
            p.setPen(pen);
            p.drawLine(points[i - 1], points[i]);
        }
    }
    // The lines are opaque and drawn without anti-aliasing, so each pixel they touch takes their
    // colour whatever lies under it: drawn once on a clear layer as on the canvas, the pixels they
    // cover are kept and written again.
    bool RepeatLines(const TLinesKey& key) override
    {
        const TLinePixels* pixels = TKeptLines::OfThread().Find(OnCanvas(key));
        if (pixels)
            Write(*pixels);
        return pixels != nullptr;
    }
    void BeginLines() override
    {
        m_lines = QImage(m_canvas.size(), QImage::Format_ARGB32_Premultiplied);
        if (m_lines.isNull())
            return; // drawn straight on the canvas, and not kept
        m_lines.fill(0);
        m_linePainter.begin(&m_lines);
        m_linePainter.setRenderHint(QPainter::Antialiasing, false);
        m_linePainter.setRenderHint(QPainter::TextAntialiasing, false);
    }
    void EndLines(const TLinesKey& key) override
    {
        if (!m_linePainter.isActive())
            return;
        m_linePainter.end();
        TLinePixels pixels;
        const qsizetype stride = m_canvas.bytesPerLine() / qsizetype(sizeof(QRgb));
        for (int y = 0; y < m_lines.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(m_lines.constScanLine(y));
            for (int x = 0; x < m_lines.width(); ++x)
                if (qAlpha(line[x]) != 0)
                    pixels.push_back({y * stride + x, line[x] | 0xFF000000u});
        }
        m_lines = QImage();
        Write(pixels);
        TKeptLines::OfThread().Keep(OnCanvas(key), std::move(pixels));
    }

private:
    static constexpr QRgb kCanvasGrey = 0xFF808080;

    static QPolygon Rounded(const QPolygonF& points)
    {
        QPolygon rounded;
        rounded.reserve(points.size());
        for (const QPointF& p : points)
            rounded << QPoint(RoundInt(p.x()), RoundInt(p.y()));
        return rounded;
    }

    TLinesKey OnCanvas(TLinesKey key) const
    {
        key.Canvas = m_canvas.size();
        return key;
    }
    // Where the lines go: the layer between BeginLines and EndLines, else the canvas.
    QPainter& LinePainter() { return m_linePainter.isActive() ? m_linePainter : m_p; }
    void Write(const TLinePixels& pixels)
    {
        QRgb* bits = reinterpret_cast<QRgb*>(m_canvas.bits());
        for (const TLinePixel& pixel : pixels)
            bits[pixel.At] = pixel.Colour;
    }

    QImage& m_canvas;
    QPainter m_p;
    QImage m_lines;
    QPainter m_linePainter;
};

// Dest in Format (converted when it is another), false for a null image.
bool PrepareDest(QImage& dest, QImage::Format format)
{
    if (dest.isNull())
        return false;
    if (dest.format() != format)
        dest.convertTo(format);
    return true;
}

} // namespace

namespace {
// The memory of the last points let go on this thread, for the next picture's points: up to this
// many bytes are kept.
constexpr std::size_t kSparePointBytes = std::size_t(8) << 20;
std::vector<TChartPoint>& SparePoints()
{
    thread_local std::vector<TChartPoint> spare;
    return spare;
}
} // namespace

// The points of a chart source's samples for a space and mode, in the order the charts take them.
struct TChartPoints {
    int Space = -1, Mode = -1;
    std::vector<TChartPoint> Points;

    TChartPoints() { Points.swap(SparePoints()); }
    ~TChartPoints()
    {
        std::vector<TChartPoint>& spare = SparePoints();
        if (Points.capacity() > spare.capacity() && Points.capacity() * sizeof(TChartPoint) <= kSparePointBytes)
            spare.swap(Points);
    }
    TChartPoints(const TChartPoints&) = delete;
    TChartPoints& operator=(const TChartPoints&) = delete;
};

namespace {

// The points of Source's samples, from its samples' cache when they have them for Space and Mode
// (else worked out, and left there). Hold keeps them alive.
const std::vector<TChartPoint>& PointsOf(const TChartSource& source, std::uint8_t space, int mode,
                                         const TChartProgress& progress, std::shared_ptr<const TChartPoints>& hold)
{
    if (source.Samples && source.Samples->Points && source.Samples->Points->Space == space
        && source.Samples->Points->Mode == mode) {
        hold = source.Samples->Points;
        return hold->Points;
    }
    auto points = std::make_shared<TChartPoints>();
    points->Space = space;
    points->Mode = mode;
    const TChartSampling sampling =
        source.Gathered ? source.Sampling : ChartSampling(source.Image.width(), source.Image.height());
    points->Points.clear();
    points->Points.reserve(std::size_t(std::max(0, sampling.Rows)) * std::size_t(std::max(0, sampling.Columns)));
    ForEachSample(source, progress, [&](const TSample& p) { points->Points.push_back(PointOf(p, space, mode)); });
    if (source.Samples)
        source.Samples->Points = points;
    hold = std::move(points);
    return hold->Points;
}

} // namespace

const TSpectralSample* SpectralLocus()
{
    return kSpectralLocus;
}

TChartSampling ChartSampling(int width, int height)
{
    const int step = std::max(1, static_cast<int>(TruncToInt(height / 200.0)));
    const int rows = RoundInt(static_cast<double>(height) / step);
    const int columns = RoundInt(static_cast<double>(width) / step);
    // Only the samples that lie inside the picture.
    const auto inside = [step](int count, int side) { return std::max(0, std::min(count, (side + step - 1) / step)); };
    return {step, inside(rows, height), inside(columns, width)};
}

namespace {

constexpr QRgb kAxisGrey = 0xFF808080;

// The six edges of the gamut, each a thin line through Count + 1 points, the ramped channels at
// 0, Step / 255, 2 Step / 255, ..., each point placed by At(r, g, b).
template <typename TAt>
void GamutEdges(TChartSurface& surface, int count, double step, TAt at)
{
    for (const TGamutEdge& edge : kGamutEdges) {
        QPolygonF line;
        for (int j = 0; j <= count; ++j) {
            double r, g, b;
            EdgeInput(edge, step * j / 255.0, r, g, b);
            line << at(r, g, b);
        }
        surface.Polyline(line, edge.Pen);
    }
}

// A line through the hues 0, Step, 2 Step, ... 360, each placed by At(r, g, b) of its colour on the
// six-sector ramp, each segment in the colour of the hue it ends at; drawn at each of Passes.
template <typename TAt>
TBoldLine HueLine(int step, std::vector<QPointF> passes, TAt at)
{
    TBoldLine line;
    line.Passes = std::move(passes);
    for (int i = 0; i <= 360; i += step) {
        std::uint8_t r, g, b;
        HueToRGB(i, r, g, b);
        line.Points << at(r, g, b);
        line.SegmentColours.push_back(qRgb(r, g, b));
    }
    return line;
}

// The lines over a chart's points, drawn by Draw or written again as the surface kept them.
template <typename TDraw>
void LinesOverPoints(TChartSurface& surface, const TLinesKey& key, TDraw draw)
{
    if (surface.RepeatLines(key))
        return;
    surface.BeginLines();
    draw();
    surface.EndLines(key);
}

void LabChart(TChartSurface& surface, const TChartSource& source, int width, int height, int space, int mode,
              const TChartProgress& progress)
{
    const std::uint8_t code = SpaceCode(space);
    const int cx = RoundInt(width / 2.0);
    const int cy = RoundInt(height / 2.0);
    const double s = std::min(width, height) / 200.0;
    if (mode == kModeNone) {
        surface.Message(QStringLiteral("Not Selected"), width, height);
        return;
    }

    for (int k = 4; k >= 0; --k) {
        const int d = RoundInt((20 * k + 10) * s);
        if (d > 0)
            surface.Circle(QRect(cx - d, cy - d, 2 * d - 1, 2 * d - 1));
    }
    surface.Line(cx, 0, cx, height, kAxisGrey, Qt::SolidLine);
    surface.Line(0, cy, width, cy, kAxisGrey, Qt::SolidLine);
    surface.Text(cx - 5, RoundInt(cy - 90 * s - 5), QStringLiteral("+b*"), 9, 0xFFFFFFFF);
    surface.Text(cx - 5, RoundInt(cy + 90 * s - 5), QStringLiteral("-b*"), 9, 0xFFFFFFFF);
    surface.Text(RoundInt(cx - 90 * s - 5), cy - 5, QStringLiteral("-a*"), 9, 0xFFFFFFFF);
    surface.Text(RoundInt(cx + 90 * s - 5), cy - 5, QStringLiteral("+a*"), 9, 0xFFFFFFFF);
    surface.Text(5, 5, Title("CIE L*a*b* Color distribution ", space, mode), 8, 0xFFC0C0C0);
    if (source.Image.format() != QImage::Format_BGR888) {
        surface.Message(QStringLiteral("Not Supported"), width, height);
        return;
    }

    std::shared_ptr<const TChartPoints> hold;
    const TSquares squares = surface.Squares();
    for (const TChartPoint& point : PointsOf(source, code, mode, progress, hold)) {
        const QRgb colour = point.OutOfGamut ? kOutOfGamutLab : point.Rgb | 0x88000000u;
        squares.Fill(RoundInt(point.At.A / 127 * 90 * s) + cx, RoundInt(-point.At.B / 127 * 90 * s) + cy, colour);
    }

    LinesOverPoints(surface, {false, width, height, code, {}}, [&] {
        GamutEdges(surface, 32, 8.0, [&](double r, double g, double b) {
            double L, ea, eb;
            RGBToLab(r, g, b, code, L, ea, eb);
            return QPointF(ea / 127 * 90 * s + cx, -eb / 127 * 90 * s + cy);
        });
        // The hue ring: a point every second hue; the bitmap draws it twice, the second time one pixel
        // to the right.
        surface.Bold(HueLine(2, {{0, 0}, {1, 0}}, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            double L, a, bb;
            RGBToLab(r / 255.0, g / 255.0, b / 255.0, code, L, a, bb);
            return QPointF(a / 127 * 90 * s + cx, -bb / 127 * 90 * s + cy);
        }));
    });
}

void UVChart(TChartSurface& surface, const TChartSource& source, int width, int height, int space, int mode,
             const TChartProgress& progress)
{
    const std::uint8_t code = SpaceCode(space);
    constexpr int x0 = 20;
    const int y0 = height - 15;
    const double s = std::min(width, height) / 50.0;
    if (mode == kModeNone) {
        surface.Message(QStringLiteral("Not Selected"), width, height);
        return;
    }

    surface.Line(x0, 0, x0, y0, kAxisGrey, Qt::SolidLine);
    surface.Line(x0, y0, width, y0, kAxisGrey, Qt::SolidLine);
    for (int i = 0; i <= 6; ++i) {
        const QString label = FloatToStr(i * 0.1);
        const int labelWidth = surface.TextWidth(label, 8);
        const double t = i * 10;
        const int y = RoundInt(y0 - t * s / 127 * 90);
        surface.Text(x0 - 1 - labelWidth, y - 5, label, 8, 0xFFDDDDDD);
        if (i >= 1) {
            const int x = RoundInt(t * s / 127 * 90 + 20);
            surface.Line(x0, y, width, y, kAxisGrey, Qt::DotLine);
            surface.Line(x, 0, x, y0, kAxisGrey, Qt::DotLine);
            surface.Text(RoundInt(x - labelWidth / 2.0), y0 + 4, label, 8, 0xFFDDDDDD);
        }
    }
    if (source.Image.format() != QImage::Format_BGR888) {
        surface.Message(QStringLiteral("Not Supported"), width, height);
        return;
    }

    const bool edgePoints = surface.DrawsEdgePoints();
    std::shared_ptr<const TChartPoints> hold;
    const TSquares squares = surface.Squares();
    for (const TChartPoint& point : PointsOf(source, code, mode, progress, hold)) {
        if (!(point.At.U > 0 && point.At.V > 0))
            continue;
        const int x = RoundInt(point.At.U / 127 * 90 * s) + x0;
        const int y = RoundInt(-point.At.V / 127 * 90 * s) + y0;
        if (edgePoints || (x - 1 > 0 && y - 1 > 0))
            squares.Fill(x, y, point.OutOfGamut ? kOutOfGamutUV : point.Rgb | 0xFF000000u);
    }

    LinesOverPoints(surface, {true, width, height, code, {}}, [&] {
        GamutEdges(surface, 64, 4.0, [&](double r, double g, double b) {
            double L, U, V;
            RGBToLuv(r, g, b, code, L, U, V);
            return QPointF(RoundInt(U / 127 * 90 * s) + x0, RoundInt(-V / 127 * 90 * s) + y0);
        });
        // Hue locus and spectral locus; the bitmap draws each three times half a pixel apart, for a
        // smooth, bold line.
        const std::vector<QPointF> passes = {{0.5, 0.5}, {-0.0, -0.0}, {-0.5, -0.5}};
        surface.Bold(HueLine(1, passes, [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            double L, U, V;
            RGBToLuv(r / 255.0, g / 255.0, b / 255.0, code, L, U, V);
            return QPointF(U / 127 * 90 * s + x0, -V / 127 * 90 * s + y0);
        }));
        TBoldLine locus;
        locus.Passes = passes;
        locus.Colour = qRgb(190, 190, 190);
        for (const TSpectralSample& m : kSpectralLocus) {
            double L, U, V;
            XYZToLuv(m.X, m.Y, m.Z, L, U, V);
            locus.Points << QPointF(U / 127 * 90 * s + x0, -V / 127 * 90 * s + y0);
        }
        locus.Points << locus.Points.front(); // the line of purples
        surface.Bold(locus);
    });
    surface.Text(5, 17, QStringLiteral(" u' "), 9, 0xFFFFFFFF);
    surface.Text(width - 30, y0 + 4, QStringLiteral(" v' "), 9, 0xFFFFFFFF);
    surface.Text(5, 5, Title("CIE u' v' Color distribution ", space, mode), 8, 0xFFC0C0C0);
}

} // namespace

void DrawLabChart(const QImage& source, int width, int height, QImage& dest, int space, int mode,
                  const TChartProgress& progress)
{
    if (!PrepareDest(dest, QImage::Format_ARGB32))
        return;
    TBitmapSurface surface(dest);
    LabChart(surface, TChartSource{source}, width, height, space, mode, progress);
}

void DrawUVChart(const QImage& source, int width, int height, QImage& dest, int space, int mode,
                 const TChartProgress& progress)
{
    if (!PrepareDest(dest, QImage::Format_ARGB32))
        return;
    TBitmapSurface surface(dest);
    UVChart(surface, TChartSource{source}, width, height, space, mode, progress);
}

void DrawLabChartCanvas(const QImage& source, int width, int height, QImage& canvas, int space, int mode,
                        const TChartProgress& progress)
{
    if (!PrepareDest(canvas, QImage::Format_RGB32))
        return;
    TCanvasSurface surface(canvas);
    LabChart(surface, TChartSource{source}, width, height, space, mode, progress);
}

void DrawUVChartCanvas(const QImage& source, int width, int height, QImage& canvas, int space, int mode,
                       const TChartProgress& progress)
{
    if (!PrepareDest(canvas, QImage::Format_RGB32))
        return;
    TCanvasSurface surface(canvas);
    UVChart(surface, TChartSource{source}, width, height, space, mode, progress);
}

void DrawLabChartSamples(const TChartSamples& samples, int width, int height, QImage& canvas, int space, int mode)
{
    if (!PrepareDest(canvas, QImage::Format_RGB32))
        return;
    TCanvasSurface surface(canvas);
    LabChart(surface, TChartSource{samples.Pixels, true, samples.Sampling, &samples}, width, height, space, mode, {});
}

void DrawUVChartSamples(const TChartSamples& samples, int width, int height, QImage& canvas, int space, int mode)
{
    if (!PrepareDest(canvas, QImage::Format_RGB32))
        return;
    TCanvasSurface surface(canvas);
    UVChart(surface, TChartSource{samples.Pixels, true, samples.Sampling, &samples}, width, height, space, mode, {});
}
