#pragma once
// The analysis boxes of a comparison-sheet cell: the histogram of the cell's picture, and the a*b* and
// u'v' charts of its JPEG file's raw Y, Cb, Cr values.
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;
struct TChartSamples;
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

// The raw Y, Cb, Cr decode of FileName (opened read-only) that the charts are drawn from, null when
// the file is not a JPEG of YCbCr or CMYK samples or fails to decode. It is the picture's full size:
// a cell that shows both charts decodes once, draws both and lets it go.
QImage DecodeChartSource(const QString& fileName);
// Chart box R of Kind (LabChart or UVChart; Histogram draws nothing) from such a decode: black, with
// the chart over it unless Decoded is null.
void DrawAnalysisChart(const QImage& decoded, QPainter& canvas, const QRect& r, TAnalysisKind kind, bool adobe,
                       const TSheetLog& log);
// The same from the samples the charts take of such a decode, gathered while its rows went by; a
// null Samples.Pixels stands for no decode.
void DrawAnalysisChart(const TChartSamples& samples, QPainter& canvas, const QRect& r, TAnalysisKind kind, bool adobe,
                       const TSheetLog& log);
// Histogram box R from a block already counted (a cell that counts its picture's rows as they are
// decoded, without keeping the picture): the red, green, blue and brightness arrays, the ones the box
// shows, are drawn.
void DrawAnalysisHistogram(const THistogramData& data, QPainter& canvas, const QRect& r, const TSheetLog& log);
