#pragma once
// Scatter charts of a picture's colours on a 32-bit bitmap or a plain canvas: the CIE a*b* plane and
// the CIE 1976 u'v' chromaticity plane, with reference circles or grid, the chosen RGB gamut's edges,
// a ring of saturated hues and (u'v') the spectral locus of the CIE 1964 10° observer. A source
// decoded as raw YCbCr is charted without clipping to the RGB gamut, so out-of-gamut colours show.
#include <QImage>
#include <functional>
#include <memory>
#include <vector>

// Called after each sampled source row with (0, row index in the source).
using TChartProgress = std::function<void(int, int)>;

// Mode: 0 RGB source, 1 raw-YCbCr source ("/YCbCr Direct" in the title), 99 nothing selected; other
// values act as 1 without the title suffix. Source is Format_BGR888 (anything else draws the frame
// and "Not Supported"). Dest is Format_ARGB32 of Width × Height; the chart draws over what is there
// and never outside the bitmap: a point's 2 × 2 square is clipped to it.
void DrawLabChart(const QImage& source, int width, int height, QImage& dest, int space, int mode,
                  const TChartProgress& progress = {});
void DrawUVChart(const QImage& source, int width, int height, QImage& dest, int space, int mode,
                 const TChartProgress& progress = {});

// The same charts on a plain canvas, for pages that are printed or saved: the same samples, points,
// lines, texts and placeholders at the same places, but drawn without anti-aliasing or alpha. The
// frame is grey 0x808080 (the a*b* circles are grey rings filled black, so they hide what was
// there), points are opaque and a raw-YCbCr sample outside the RGB gamut is white in both charts,
// the hue ring and the loci are drawn once with a pen two pixels wide, lines join whole-pixel
// points. Every u'v' point is drawn, clipped by the canvas. Canvas is Format_RGB32 (other formats
// are converted to it) of at least Width × Height.
void DrawLabChartCanvas(const QImage& source, int width, int height, QImage& canvas, int space, int mode,
                        const TChartProgress& progress = {});
void DrawUVChartCanvas(const QImage& source, int width, int height, QImage& canvas, int space, int mode,
                       const TChartProgress& progress = {});

// The pixels a chart takes of a picture: every Step-th row and column from the top-left corner,
// about 200 rows whatever the picture's height, Rows x Columns of them inside the picture.
struct TChartSampling {
    int Step = 1, Rows = 0, Columns = 0;
};
TChartSampling ChartSampling(int width, int height);
// Those pixels alone, gathered while a picture's rows go by (so that the picture need not be kept):
// pixel (c, r) of Pixels (Format_BGR888, Columns x Rows) is the picture's (c x Step, r x Step). The
// chart of the samples is the chart of the picture, point for point and in the same order. Pixels
// is at least 1 x 1 (a picture may have no sample across); null stands for no picture.
struct TChartPoints;
struct TChartSamples {
    QImage Pixels;
    TChartSampling Sampling;
    // What both charts plot of each sample (its a*, b*, u', v' and colour), worked out by the first
    // chart of the samples and taken over by the other chart of the same space and mode.
    mutable std::shared_ptr<const TChartPoints> Points;
};
void DrawLabChartSamples(const TChartSamples& samples, int width, int height, QImage& canvas, int space, int mode);
void DrawUVChartSamples(const TChartSamples& samples, int width, int height, QImage& canvas, int space, int mode);

// The CIE 1964 10° colour-matching functions, 400..700 nm in 1 nm steps.
struct TSpectralSample {
    double X, Y, Z;
};
constexpr int kSpectralFirst = 400, kSpectralLast = 700;
const TSpectralSample* SpectralLocus(); // kSpectralLast - kSpectralFirst + 1 samples
