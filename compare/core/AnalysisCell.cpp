/*
 * Draws the analysis boxes of a sheet cell. A histogram box counts the cell's picture, from a
 * BGR888 copy when needed, and DrawAnalysisHistogram stacks four graphs in it. A chart box decodes
 * the file again through DecodeChartSource. Both DrawAnalysisChart overloads go through
 * DrawChartBox, which prepares a black image of the box's size, logs, lets a lambda draw the Lab
 * or u'v' chart in direct mode and copies the result onto the canvas.
 */
#include "compare/core/AnalysisCell.h"

#include "colour/CIEChart.h"
#include "colour/Histogram.h"
#include "colour/HistogramGraph.h"
#include "formats/JpegDecode.h"
#include "metadata/NumText.h"

#include <QPainter>

namespace {

constexpr int kDirectMode = 1; // the charts' mode for a raw-YCbCr source

void Log(const TSheetLog& log, const QString& line)
{
    // An empty std::function would throw when called, so an unset log is skipped.
    if (log)
        log(line);
}

// Red, green, blue and brightness, smooth, without grid or gradation strip.
THistogramView SheetHistogramView()
{
    THistogramView view;
    view.DrawType = 1;
    view.GridColor = 0;
    view.ShowRed = view.ShowGreen = view.ShowBlue = view.ShowBrightness = 1;
    view.Gradation = false;
    view.Mode = 0;
    return view;
}

} // namespace

QImage DecodeChartSource(const QString& fileName)
{
    QImage decoded;
    // A failed decode yields a null image, which the chart drawing treats as no decode and leaves
    // black.
    if (!LoadJpegYCbCrFile(fileName, decoded))
        return {};
    return decoded;
}

namespace {

// Chart box R of Kind: black, with the chart that Draw(chart, space) makes over it when Decoded.
template <class TDraw>
void DrawChartBox(bool decoded, QPainter& canvas, const QRect& r, TAnalysisKind kind, bool adobe, const TSheetLog& log,
                  TDraw draw)
{
    // The Histogram kind returns here without touching the canvas.
    if (kind != TAnalysisKind::LabChart && kind != TAnalysisKind::UVChart)
        return;
    QImage chart(r.width(), r.height(), QImage::Format_RGB32);
    // A zero-sized box gives a null image, and then nothing is drawn.
    if (chart.isNull())
        return;
    chart.fill(Qt::black);
    if (decoded) {
        Log(log, kind == TAnalysisKind::LabChart ? QStringLiteral("Lab計算中..") : QStringLiteral("Luv計算中.."));
        // Space 1 is passed for Adobe RGB, 0 for sRGB.
        draw(chart, adobe ? 1 : 0);
    }
    canvas.drawImage(r.topLeft(), chart);
}

} // namespace

void DrawAnalysisChart(const QImage& decoded, QPainter& canvas, const QRect& r, TAnalysisKind kind, bool adobe,
                       const TSheetLog& log)
{
    const int w = r.width(), h = r.height();
    // Width and height are captured so the chart is laid out for the box, not the source.
    DrawChartBox(!decoded.isNull(), canvas, r, kind, adobe, log, [&](QImage& chart, int space) {
        if (kind == TAnalysisKind::LabChart)
            DrawLabChartCanvas(decoded, w, h, chart, space, kDirectMode);
        else
            DrawUVChartCanvas(decoded, w, h, chart, space, kDirectMode);
    });
}

void DrawAnalysisChart(const TChartSamples& samples, QPainter& canvas, const QRect& r, TAnalysisKind kind, bool adobe,
                       const TSheetLog& log)
{
    const int w = r.width(), h = r.height();
    DrawChartBox(!samples.Pixels.isNull(), canvas, r, kind, adobe, log, [&](QImage& chart, int space) {
        if (kind == TAnalysisKind::LabChart)
            DrawLabChartSamples(samples, w, h, chart, space, kDirectMode);
        else
            DrawUVChartSamples(samples, w, h, chart, space, kDirectMode);
    });
}

void DrawAnalysisHistogram(const THistogramData& data, QPainter& canvas, const QRect& r, const TSheetLog& log)
{
    Log(log, QStringLiteral("ヒストグラム計算中.."));
    canvas.fillRect(r, Qt::black);
    const THistogramView view = SheetHistogramView();
    // For a box 400 px high, band = 100 and each graph is band - 8 = 92 px high. The graphs are
    // inset 7 px left and right, so each is the box width minus 14.
    const int band = static_cast<int>(RoundHalfEven(r.height() / 4.0));
    const int right = r.left() + r.width() - 7;
    for (int i = 0; i < 4; ++i) {
        const int top = r.top() + 5 + band * i;
        const int bottom = r.top() + band * (i + 1) - 3;
        DrawHistogramGraph(canvas, QRect(r.left() + 7, top, right - (r.left() + 7), bottom - top), i + 1, view, data);
    }
}

void DrawAnalysisCell(const QString& fileName, const QImage& source, QPainter& canvas, const QRect& r,
                      TAnalysisKind kind, bool adobe, const TSheetLog& log)
{
    if (kind == TAnalysisKind::Histogram) {
        // Counting takes 24-bit pictures; another layout is counted from a 24-bit copy.
        THistogramData data;
        // A null picture is counted as it is, without conversion.
        if (source.format() == QImage::Format_BGR888 || source.isNull())
            CalcHistogram(source, data);
        else
            CalcHistogram(source.convertToFormat(QImage::Format_BGR888), data);
        DrawAnalysisHistogram(data, canvas, r, log);
        return;
    }
    // Once the histogram case has returned, only the two chart kinds go on, and only when the file
    // is named.
    if (fileName.isEmpty() || (kind != TAnalysisKind::LabChart && kind != TAnalysisKind::UVChart))
        return;
    DrawAnalysisChart(DecodeChartSource(fileName), canvas, r, kind, adobe, log);
}
