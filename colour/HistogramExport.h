#pragma once
// What the histogram panel exports: the counts of a block as CSV text, and the panel's drawing
// rendered at a size of the user's choosing (histograms, or the a*b* and u'v' charts of a decoded
// picture). No widgets: the panel's menu and dialogs call these.
#include "colour/Histogram.h"
#include "colour/HistogramGraph.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

enum class THistogramCsvLayout {
    Vertical,   // "Data,R,G,B,Bright,S,V", then one line per level 0..255
    Hue,        // "Data,H", then one line per hue 0..359
    Horizontal, // "Filename,Item,0..360", then one line per channel R, G, B, Bright, H, S, V
};

// One CSV field: quoted (quotes doubled) when it holds a comma, a quote, CR or LF, else as it is.
QString CsvField(const QString& text);

// The counts of Data as CSV in Layout: UTF-8 with a byte-order mark, lines ended by CR LF. Name is
// the entry's file name without its folder (the horizontal layout's first column). The saturation
// count of 256 and the peak slots are never written.
QByteArray HistogramCsv(const THistogramData& data, THistogramCsvLayout layout, const QString& name);

// The panel's histograms drawn at Size (Format_ARGB32 cleared to 0, graphs laid out as Layout says;
// Data null draws "No Data"). An empty size gives a null image.
QImage RenderHistogramImage(const QSize& size, const THistogramLayout& layout, const THistogramData* data);

// The a*b* (Kind 0) or u'v' (Kind 1) chart of the decoded picture Source at Size, in colour space
// Space, Source decoded normally (Mode 0), as raw YCbCr (1) or not at all (99: the empty chart).
QImage RenderChartImage(const QSize& size, int kind, const QImage& source, int space, int mode);
