#pragma once
// One cell of a comparison sheet made from its picture file, off screen and on any thread. The file
// is read as the compare pane reads it; a JPEG is decoded only once, a strip of rows at a time, as
// raw Y, Cb, Cr: the charts keep the samples they take, and each row is turned into the pane's RGB as
// it comes (the library's own conversion, to the bit) for the histogram, the photo and the clipping
// view, so that no copy of the whole picture is ever held.
#include "compare/core/AnalysisCell.h"
#include "compare/core/SheetPage.h"

#include <QImage>
#include <QString>

#include <atomic>

struct TSheetCellOptions {
    bool Adobe = false;                       // the charts in Adobe RGB, else sRGB
    int Brightness = 50;                      // the clipping view's grey lightened by 0..255
    const std::atomic<bool>* Abort = nullptr; // read between rows
};

// Path's cell for Geometry: the photo, the clipping view, the histogram, the a*b* and u'v' charts
// (TSheetCell::Drawing) and the texts. A picture that cannot be read shows as an empty pane does
// (a black square) and its charts stay black; Log is then told so. Log gets the cell's lines in
// order. Once Abort is set the cell comes back without a drawing.
TSheetCell RenderSheetCell(const QString& path, const TSheetGeometry& geometry, const TSheetCellOptions& options,
                           const TSheetLog& log);
