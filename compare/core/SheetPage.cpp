/*
 * Lays out and draws the pages of a comparison sheet. TSheetGeometry takes a format's page size
 * and its column and row counts and derives each cell's width and half-height, from which the cell
 * slots, the chart boxes inside a cell and the footer position follow. NewSheetPage makes a white
 * page, DrawSheetRow copies each cell's finished drawing into its slot and then writes its text
 * lines, and DrawSheetFooter writes the page label below the last row. Pages and cell drawings are
 * copied three bytes per pixel, so both must be Format_BGR888.
 */
#include "compare/core/SheetPage.h"

#include "formats/BitmapHelpers.h"
#include "metadata/NumText.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// Indexed by SheetFormat, whose index 1 picks the second entry; kSheetFormatCount must match the
// entries given.
const TSheetFormat kFormats[kSheetFormatCount] = {
    {QStringLiteral("5列縦"), 3150, 4455, 5, 4},
    {QStringLiteral("8列横"), 4455, 3150, 8, 3},
};

int Round(double v) { return int(RoundHalfEven(v)); }

QFont SheetFont(int pixels)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixels);
    return font;
}

// At least three digits with leading zeros: page 7 gives "007", while page 1234 keeps all four
// digits.
QString PageNumber(int page) { return QStringLiteral("%1").arg(page, 3, 10, QLatin1Char('0')); }

// Copies Cell onto Page with its top-left corner at Origin, cut to the page.
void PlaceCell(QImage& page, const QImage& cell, QPoint origin)
{
    // A cell reaching past the page, or starting before it, has only the overlap copied; the
    // source column is shifted by how far the overlap starts right of Origin.
    const QRect target = QRect(origin, cell.size()).intersected(page.rect());
    if (target.isEmpty())
        return;
    const qsizetype bytes = qsizetype(target.width()) * 3;
    for (int y = target.top(); y <= target.bottom(); ++y)
        std::memcpy(page.scanLine(y) + qsizetype(target.left()) * 3,
                    cell.constScanLine(y - origin.y()) + qsizetype(target.left() - origin.x()) * 3, size_t(bytes));
}

} // namespace

// Any index other than 1, out-of-range ones included, gives the first format.
const TSheetFormat& SheetFormat(int index) { return kFormats[index == 1 ? 1 : 0]; }

// For example, a width of 3150 over 5 columns gives Round(630) - 10 = 620; the height per row,
// less 50 pixels of gap, is halved into the cell's two halves and reduced by 50.
TSheetGeometry::TSheetGeometry(const TSheetFormat& format)
    : m_format(format), m_cw(Round(double(format.Width) / format.Columns) - 10),
      m_ch(Round((double(format.Height) / format.Rows - 50) / 2) - 50)
{
}

QPoint TSheetGeometry::CellOrigin(int column, int row) const
{
    // Each slot is a cell width plus 10 pixels wide and two half-heights plus 50 tall; the 40 at
    // the top leaves room for the headers of the first row.
    return QPoint((m_cw + 10) * column, (2 * m_ch + 50) * row + 40);
}

// The charts share the lower half of the cell; the right-hand boxes take m_cw - m_cw / 2 so an odd
// width loses no column, and each box stops 10 pixels short.
QRect TSheetGeometry::HistogramRect() const { return QRect(m_cw / 2, m_ch, m_cw - m_cw / 2, m_ch / 2 - 10); }

QRect TSheetGeometry::LabChartRect() const { return QRect(0, m_ch + m_ch / 2, m_cw / 2, m_ch - m_ch / 2 - 10); }

QRect TSheetGeometry::UVChartRect() const
{
    return QRect(m_cw / 2, m_ch + m_ch / 2, m_cw - m_cw / 2, m_ch - m_ch / 2 - 10);
}

QPoint TSheetGeometry::FooterOrigin() const { return QPoint(10, m_format.Rows * (2 * m_ch + 50) + 40); }

QString SheetPageFileName(const QString& folder, const QString& prefix, int page)
{
    // Folder is joined with no separator added, so it must end in one.
    return folder + prefix + PageNumber(page) + QStringLiteral(".jpg");
}

QImage NewSheetPage(const TSheetGeometry& geometry)
{
    QImage page = NewBitmap(geometry.Format().Width, geometry.Format().Height, QImage::Format_BGR888);
    // NewBitmap may give a null image, which is returned as it is for the caller to check.
    if (!page.isNull())
        page.fill(Qt::white);
    return page;
}

void DrawSheetText(QPainter& painter, int x, int y, const QString& text, int pixels)
{
    const QFont font = SheetFont(pixels);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText places the baseline, so adding the ascent makes Y the top of the text.
    painter.drawText(QPoint(x, y + QFontMetrics(font).ascent()), text);
}

void DrawSheetRow(QImage& page, const TSheetGeometry& geometry, int row, const std::vector<TSheetCell>& cells)
{
    // Cells beyond the format's column count are left out.
    const int columns = std::min<int>(int(cells.size()), geometry.Format().Columns);
    for (int c = 0; c < columns; ++c)
        if (!cells[std::size_t(c)].Drawing.isNull())
            PlaceCell(page, cells[std::size_t(c)].Drawing, geometry.CellOrigin(c, row));
    // The painter is opened only after every drawing has been copied in, so the text is painted
    // over the copied pictures.
    QPainter painter(&page);
    for (int c = 0; c < columns; ++c) {
        const TSheetCell& cell = cells[std::size_t(c)];
        if (cell.Path.isEmpty())
            continue;
        const QPoint o = geometry.CellOrigin(c, row);
        const QString lines[3] = {QFileInfo(cell.Path).fileName() + QStringLiteral(" ") + cell.Texts.A, cell.Texts.B,
                                  cell.Texts.C};
        for (int k = 0; k < 3; ++k)
            DrawSheetText(painter, o.x(), o.y() + geometry.TextLineTop(k), lines[k], kSheetLinePixels);
        // The header goes at the top of the page, in the 40 pixels above the first row.
        if (row == 0)
            DrawSheetText(painter, o.x(), 0, cell.Texts.Header, kSheetHeaderPixels);
    }
}

void DrawSheetFooter(QImage& page, const TSheetGeometry& geometry, const QString& prefix, int number)
{
    QPainter painter(&page);
    const QPoint at = geometry.FooterOrigin();
    DrawSheetText(painter, at.x(), at.y(), QStringLiteral("[") + prefix + PageNumber(number) + QStringLiteral("]"),
                  kSheetLinePixels);
}
