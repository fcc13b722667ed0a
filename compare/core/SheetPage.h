#pragma once
// The pages of a comparison sheet: the two page formats, where each part of a cell sits, the page
// files' names, and the drawing of a row of cells with their texts, the column headers and the
// footer. A page is a white 24-bit bitmap (Format_BGR888); each column shows one pane's picture.
#include "compare/core/ShotInfo.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

class QPainter;

struct TSheetFormat {
    QString Name;   // as the sheet window lists it
    int Width;      // the page in pixels
    int Height;
    int Columns;
    int Rows;
};

// 0 "5列縦" (3150 x 4455, 5 columns, 4 rows), 1 "8列横" (4455 x 3150, 8 columns, 3 rows).
constexpr int kSheetFormatCount = 2;
// Any other index gives the first format.
const TSheetFormat& SheetFormat(int index);

// The places on a page of one format. Rectangles are relative to the cell's top-left corner; right
// and bottom edges are exclusive.
class TSheetGeometry {
public:
    explicit TSheetGeometry(const TSheetFormat& format);

    const TSheetFormat& Format() const { return m_format; }
    int CellWidth() const { return m_cw; }   // Round(W / C) - 10
    int CellHeight() const { return m_ch; }  // Round((H / R - 50) / 2) - 50

    // The top-left corner of the cell in Column and Row (of the page).
    QPoint CellOrigin(int column, int row) const;
    // A cell's drawing: the parts below and the gap to the next column (CellWidth + 10 by
    // 2 x CellHeight), laid on the page at the cell's origin.
    QSize CellSize() const { return QSize(m_cw + 10, 2 * m_ch); }

    QRect PhotoBox() const { return QRect(0, 0, m_cw, m_ch); }
    QRect ClippingBox() const { return QRect(0, m_ch, m_cw / 2 - 10, m_ch / 2 - 10); }
    QRect HistogramRect() const;
    QRect LabChartRect() const;
    QRect UVChartRect() const;
    // The top of text line 0, 1 or 2, below the cell's parts.
    int TextLineTop(int line) const { return 2 * m_ch + 10 * line; }
    // Where the footer's text starts: (10, Rows x (2 x CellHeight + 50) + 40).
    QPoint FooterOrigin() const;

private:
    TSheetFormat m_format;
    int m_cw, m_ch;
};

// The page file of page number Page (from 1): Folder (ending with "/") + Prefix + the number with at
// least three digits ("001", ..., "1000") + ".jpg".
QString SheetPageFileName(const QString& folder, const QString& prefix, int page);

// What a column of a row shows.
struct TSheetCell {
    QString Path;           // the picture's file; empty for a blank column
    QImage Drawing;         // its parts (CellSize, Format_BGR888); null for a blank column
    TSheetShotInfo Texts;
};

// A white page of the format, null when there is not the memory for it.
QImage NewSheetPage(const TSheetGeometry& geometry);

// Draws Row of the page: each cell's drawing at its place, then in column order its three text lines
// (the file name without its folder + " " + A; B; C) and, in row 0, its column header. Blank cells
// leave their column white. Cells beyond the format's columns are left out.
void DrawSheetRow(QImage& page, const TSheetGeometry& geometry, int row, const std::vector<TSheetCell>& cells);

// The footer "[" + Prefix + page Number as in the file name + "]".
void DrawSheetFooter(QImage& page, const TSheetGeometry& geometry, const QString& prefix, int number);

// The texts' fonts: the line font is 11 pixels high (8 points on a 96-dpi screen), the header's 24
// (18 points); both show Japanese.
constexpr int kSheetLinePixels = 11;
constexpr int kSheetHeaderPixels = 24;
// Draws Text in black with its top-left corner at (X, Y) in a font of Pixels.
void DrawSheetText(QPainter& painter, int x, int y, const QString& text, int pixels);
