#pragma once
// The picture parts of a comparison-sheet cell: the photo fitted into its box, and the clipping view
// ("飛び画像"), a reduced copy in which every pixel with a channel at 255 shows in colour and every
// other one as grey. Both are resized with the Lanczos-3 filter.
#include "compare/core/AnalysisCell.h" // TSheetLog
#include "viewer/core/Resampler.h"

#include <QImage>
#include <QSize>

#include <array>
#include <vector>

class QPainter;

// The size of a Source picture fitted into Box: scaled by the side that reaches the box first (a
// picture smaller than the box is enlarged), rounded halves to even, at least 1 x 1.
QSize FitPhotoSize(QSize source, QSize box);

// The clipping view's colours for one row of Width pixels given as three planes (blue, green,
// red), from In into Out (which may be In); Y is the row's number from 0 at the top (two-channel
// clipping shows on odd rows only, as stripes); Brightness (0..255) lightens the grey of the
// pixels without clipping. True when no pixel of the row has a channel at 255: its three planes
// then came out alike.
class TClippingMarks {
public:
    explicit TClippingMarks(int brightness);
    bool MarkRow(const uchar* const* in, uchar* const* out, int width, int y) const;

private:
    std::array<uchar, 256> m_grey{}; // by luminance 0..253
};

// One of the two, made as the picture's rows arrive (from a decoder or a bitmap), each row used
// once: the photo, or the clipping view (Brightness as for TClippingMarks).
class TPhotoRows {
public:
    // Target and At: the resized picture goes straight into Target with its top-left corner at At,
    // as for TRowResampler.
    TPhotoRows(QSize source, QSize box, bool clipping, int brightness, QImage* target = nullptr, QPoint at = QPoint());

    QSize Size() const { return m_size; }
    // Row Y of the source as three planes (blue, green, red); rows come top-down, each once.
    void AddRow(int y, const uchar* const* planes);
    // Rows Y .. Y + Count - 1 at once, row R of plane C at Planes[C] + R * Stride.
    void AddRows(int y, const uchar* const* planes, qsizetype stride, int count);
    // The resized picture (Format_BGR888) once every row has come; null when it went into a target.
    QImage Result() { return m_resampler.Result(); }
    bool Done() const { return m_resampler.Done(); }

private:
    QSize m_size;
    bool m_clipping;
    TClippingMarks m_marks;
    TRowResampler m_resampler;
    std::vector<uchar> m_marked; // a batch of rows' clipping colours, three planes
};

// The line the sheet's log gets for a photo or clipping view of Size.
QString PhotoCellLogLine(QSize size);

// Draws Source (Format_BGR888) fitted into the box of BoxWidth x BoxHeight whose top-left corner is
// (X, Y) on Canvas, as the photo or (Clipping) as the clipping view; the rest of the box is left as
// it is. Logs the size it resizes to.
void DrawPhotoCell(const QImage& source, QPainter& canvas, int x, int y, int boxWidth, int boxHeight, bool clipping,
                   int brightness, const TSheetLog& log);
