#pragma once
// The analysis boxes of a comparison-sheet cell: the histogram of the cell's picture, and the a*b* and
// u'v' charts of its JPEG file's raw Y, Cb, Cr values.
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;
struct THistogramData;

// A line for the sheet run's log.
using TSheetLog = std::function<void(const QString&)>;

enum class TAnalysisKind { Histogram = 0, LabChart = 1, UVChart = 2 };

// Draws box R on Canvas (a painter on the page bitmap). Histogram: the four graphs red, green, blue
// and brightness of Source (the cell's picture, Format_BGR888) stacked on black. Charts: FileName is
// decoded again as raw YCbCr and charted in Adobe RGB when Adobe, else sRGB; a file that is not a
// JPEG or fails to decode leaves the box black (or partly drawn); an empty FileName draws nothing.
void DrawAnalysisCell(const QString& fileName, const QImage& source, QPainter& canvas, const QRect& r,
                      TAnalysisKind kind, bool adobe, const TSheetLog& log);

// The same boxes from what the sheet has already made of the cell's picture while decoding it once:
// the histogram box from its counted block (the red, green, blue and brightness arrays, the ones the
// box shows; the others may be 0), a chart box (kind LabChart or UVChart) from the file's
// raw Y, Cb, Cr as LoadJpegYCbCr decodes them, one decode for both charts; a null YCbCr bitmap (a
// file that is not a JPEG or failed to decode) leaves the chart box black.
void DrawAnalysisCell(const THistogramData& histogram, QPainter& canvas, const QRect& r, const TSheetLog& log);
void DrawAnalysisCell(const QImage& ycbcr, QPainter& canvas, const QRect& r, TAnalysisKind kind, bool adobe,
                      const TSheetLog& log);
