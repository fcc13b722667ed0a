// Stand-in for the analysis boxes until their drawing lands: every box is left black.
#include "compare/core/AnalysisCell.h"

#include <QPainter>

void DrawAnalysisCell(const QString&, const QImage&, QPainter& canvas, const QRect& r, TAnalysisKind, bool,
                      const TSheetLog&)
{
    canvas.fillRect(r, Qt::black);
}

void DrawAnalysisCell(const THistogramData&, QPainter& canvas, const QRect& r, const TSheetLog&)
{
    canvas.fillRect(r, Qt::black);
}

void DrawAnalysisCell(const QImage&, QPainter& canvas, const QRect& r, TAnalysisKind, bool, const TSheetLog&)
{
    canvas.fillRect(r, Qt::black);
}
