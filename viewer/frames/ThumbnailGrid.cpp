/*
 * Gathers the thumbnail grid's parts: a table that turns view-style tags into modes and cell
 * sizes, fixed cell geometry per mode, small glyphs built on demand, a cache of scaled thumbnails
 * bounded by size, a painter that renders one entry into an RGB32 bitmap, and the scrolling grid
 * widget. The grid draws only empty cells itself; it calls OnDrawCell for each occupied cell in
 * the repaint region and asks OnSelectCell before the current cell moves. Callers size it from
 * ViewStyleOfTag and GridLayout through SetDefaultColWidth, SetDefaultRowHeight and SetColRow.
 */
#include "viewer/frames/ThumbnailGrid.h"

#include "metadata/LensTable.h"
#include "metadata/NumText.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <array>

// ---- view styles and layout ----------------------------------------------------------------------

namespace {
// One view style: the tag callers pick it by, the mode it switches to, and its cell size.
struct TStyleRow {
    int Tag;
    int Mode;
    int RowHeight;
    int ColWidth; // 0: the grid's width less 20
};
// Tags and modes are each unique, so a lookup finds at most one row; modes 0, 6 and 7 have no row,
// and TagOfViewMode gives -1 for them.
constexpr TStyleRow kStyles[] = {
    {10, 1, 141, 0},  {4, 2, 225, 260}, {3, 3, 141, 150}, {2, 4, 94, 103},
    {1, 5, 62, 64},   {6, 8, 220, 154}, {5, 9, 220, 154},
};
} // namespace

bool ViewStyleOfTag(int tag, int gridWidth, TViewStyle& style)
{
    // Set before the lookup, so a tag with no row still leaves white, with the other fields
    // untouched.
    style.Color = Qt::white;
    for (const TStyleRow& r : kStyles) {
        if (r.Tag != tag)
            continue;
        style.Mode = r.Mode;
        style.RowHeight = r.RowHeight;
        // Example: tag 10 at grid width 500 gives a 480-pixel column, and GridColumns then yields
        // (500-20)/480 = 1.
        style.ColWidth = r.ColWidth > 0 ? r.ColWidth : gridWidth - 20;
        if (r.Mode == 1)
            style.Color = Qt::black;
        return true;
    }
    return false;
}

int TagOfViewMode(int mode)
{
    for (const TStyleRow& r : kStyles)
        if (r.Mode == mode)
            return r.Tag;
    return -1;
}

// Steps through the cycle 5, 4, 3, 2, 9 (modes 0 and 1 enter at 5); after 9 it gives -1, and any
// other mode gives 0.
int NextStyleTag(int mode)
{
    switch (mode) {
    case 0:
    case 1: return TagOfViewMode(5);
    case 5: return TagOfViewMode(4);
    case 4: return TagOfViewMode(3);
    case 3: return TagOfViewMode(2);
    case 2: return TagOfViewMode(9);
    case 9: return -1;
    default: return 0;
    }
}

// Example: width 560 and column width 150 give (560-20)/150 = 3 columns; a width of 0 or less
// gives 0.
int GridColumns(int gridWidth, int colWidth) { return colWidth > 0 ? (gridWidth - 20) / colWidth : 0; }

// A full layout takes its columns from the width, at least one, and at least one row; otherwise
// rows are counted by OldCols and the column count may be 0. Example: full, width 560, column 150,
// 10 entries: 3 columns and (10+2)/3 = 4 rows.
TGridSize GridLayout(bool full, int gridWidth, int colWidth, int entries, int oldCols)
{
    const int fit = GridColumns(gridWidth, colWidth);
    entries = std::max(entries, 0);
    if (full) {
        const int cols = std::max(fit, 1);
        return {cols, std::max((entries + cols - 1) / cols, 1)};
    }
    const int by = std::max(oldCols, 1);
    return {std::max(fit, 0), (entries + by - 1) / by};
}

// Modes without a case return false, and DrawThumbnailCell then paints nothing.
bool CellGeometry(int mode, TCellGeometry& g)
{
    switch (mode) {
    case 1:
    case 3: g = {6, 6, 135, 109, 123}; return true;
    case 2: g = {6, 6, 244, 194, 205}; return true;
    case 4: g = {4, 4, 92, 65, 75}; return true;
    case 5: g = {3, 4, 55, 36, 45}; return true;
    case 8:
    case 9: g = {8, 10, 135, 93, 198}; return true;
    default: return false;
    }
}

// ---- main image list -----------------------------------------------------------------------------

namespace {
// A 16x16 three-quarter circle with an arrowhead at its top, drawn for entries with a rotation.
QImage TurnedGlyph()
{
    QImage pm(16, 16, QImage::Format_ARGB32_Premultiplied);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x40, 0xA0), 2));
    p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, 270 * 16);
    QPainterPath head;
    head.moveTo(8, 0.5);
    head.lineTo(12.5, 3.5);
    head.lineTo(8, 6.5);
    head.closeSubpath();
    p.fillPath(head, QColor(0x20, 0x40, 0xA0));
    return pm;
}

// A 16x16 padlock, an arc with two legs over a filled body, drawn for read-only entries.
QImage LockGlyph()
{
    QImage pm(16, 16, QImage::Format_ARGB32_Premultiplied);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
    p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
    p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xE0, 0xB0, 0x20));
    p.drawRect(QRectF(2.5, 7.5, 11, 7));
    return pm;
}
} // namespace

namespace {
QImage StyleImage(QStyle::StandardPixmap which)
{
    return QApplication::style()->standardIcon(which).pixmap(16, 16).toImage();
}
} // namespace

// Images are built on first request and kept in a static array. Only slots 0, 7, 17 and 24 are
// ever filled; every other index, in range or not, returns a null image. Slots 7 and 17 need the
// application's style, so they must be asked for after QApplication exists.
QImage MainImage(int index)
{
    static std::array<QImage, 25> images;
    if (index < 0 || index >= static_cast<int>(images.size()))
        return {};
    QImage& image = images[static_cast<size_t>(index)];
    if (image.isNull()) {
        switch (index) {
        case 0: image = TurnedGlyph(); break;
        case 7: image = StyleImage(QStyle::SP_FileDialogInfoView); break;
        case 17: image = StyleImage(QStyle::SP_DialogApplyButton); break;
        case 24: image = LockGlyph(); break;
        default: break;
        }
    }
    return image;
}

// ---- scaled thumbnails ---------------------------------------------------------------------------

TCellImageCache::TCellImageCache(int maxKiB) : m_images(maxKiB) {}

// Path, offset and box size joined by newlines, so one file can hold several scaled sizes; Remove
// relies on the path coming first.
QString TCellImageCache::Key(const QString& path, std::int64_t offset, const QSize& box)
{
    return path + QLatin1Char('\n') + QString::number(offset) + QLatin1Char('\n') + QString::number(box.width())
        + QLatin1Char('x') + QString::number(box.height());
}

// The pointer belongs to the cache and a later Insert may evict it, so callers copy from it at
// once.
const TScaledThumbnail* TCellImageCache::Find(const QString& path, std::int64_t offset, const QSize& box) const
{
    return m_images.object(Key(path, offset, box));
}

void TCellImageCache::Insert(const QString& path, std::int64_t offset, const QSize& box, const TScaledThumbnail& thumb)
{
    // The cost is the image size in KiB, at least 1, against the limit in KiB given to the
    // constructor. Example: a 135x109 RGB32 image is 58860 bytes, cost 57.
    const qsizetype kib = std::max<qsizetype>(1, thumb.Image.sizeInBytes() / 1024);
    m_images.insert(Key(path, offset, box), new TScaledThumbnail(thumb), kib);
}

void TCellImageCache::Remove(const QString& path)
{
    // The newline keeps a path from matching a longer one that merely starts with it, such as
    // a.jpg and a.jpg2.
    const QString prefix = path + QLatin1Char('\n');
    // keys() returns a copy, so removing entries does not disturb the loop.
    for (const QString& k : m_images.keys())
        if (k.startsWith(prefix))
            m_images.remove(k);
}

// ---- cell painting -------------------------------------------------------------------------------

namespace {
const QColor kGrey(0x80, 0x80, 0x80);
const QColor kHighlight(0xFF, 0xFF, 0xFF);
const QColor kShadow(0xA0, 0xA0, 0xA0);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);

// A raised inner edge: light along the top and left, shadow along the right and bottom.
void RaisedInnerEdge(QPainter& p, const QRect& r)
{
    // right() and bottom() are the last pixels inside R, so the whole edge stays within R.
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), kHighlight);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), kHighlight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), kShadow);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kShadow);
}

// The one-pixel ring N pixels outside R.
void Ring(QPainter& p, const QRect& r, int n, const QColor& c)
{
    // Example: R at (10,10), 20x20, with N 2 gives a ring on the 24x24 square from (8,8).
    const QRect o = r.adjusted(-n, -n, n, n);
    p.fillRect(QRect(o.left(), o.top(), o.width(), 1), c);
    p.fillRect(QRect(o.left(), o.bottom(), o.width(), 1), c);
    p.fillRect(QRect(o.left(), o.top(), 1, o.height()), c);
    p.fillRect(QRect(o.right(), o.top(), 1, o.height()), c);
}

// The thumbnail scaled into its place in Box, with its target rectangle; false when it cannot be read.
bool ScaledThumbnail(const TImageCache& e, const QRect& box, const TCellPaintContext& ctx, QImage& scaled,
                     QRect& target)
{
    // A hit needs no stream: the stored offset places the stored image within Box.
    if (ctx.Images)
        if (const TScaledThumbnail* hit = ctx.Images->Find(e.Path, e.ThumbOffset, box.size())) {
            scaled = hit->Image;
            target = QRect(box.topLeft() + hit->Offset, scaled.size());
            return true;
        }
    QImage thumb;
    if (!ctx.Stream || !ReadCachedThumbnail(*ctx.Stream, e.ThumbOffset, thumb))
        return false;
    target = FitRect(thumb.width(), thumb.height(), box.width(), box.height(), box.left(), box.top());
    if (target.isEmpty())
        return false;
    // Scaled to exactly the target size, then made RGB32 like the cell bitmap.
    scaled = thumb.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_RGB32);
    // The offset is kept relative to Box, so a hit places correctly wherever a box of that size
    // sits.
    if (ctx.Images)
        ctx.Images->Insert(e.Path, e.ThumbOffset, box.size(), {scaled, target.topLeft() - box.topLeft()});
    return true;
}

// The first non-empty text among Keys, in order, or empty when none has one.
QString FirstExifText(const TExifData& x, std::initializer_list<int> keys)
{
    for (int k : keys) {
        QString s = GetExifText(k, x);
        if (!s.isEmpty())
            return s;
    }
    return {};
}

// Entries without Exif data never qualify; kind 9 qualifies only with a non-zero ExifOffset in
// IFD0.
bool HasShotInfo(const TImageCache& e)
{
    if (!e.Exif)
        return false;
    switch (e.Kind) {
    case 1:
    case 2:
    case 10:
    case 11:
    case 12:
    case 17:
    case 19: return true;
    case 9: return e.Exif->IFD0.ExifOffset != 0;
    default: return false;
    }
}

// The five lines of shot information and the zoom bar of the shot-information modes.
void DrawShotInfo(QPainter& p, const TExifData& x, const QFont& font)
{
    QString exposure = FirstExifText(x, {37377, 33434});
    if (exposure.isEmpty())
        exposure = QStringLiteral("--/--秒");
    QString aperture = FirstExifText(x, {37378, 33437});
    if (aperture.isEmpty())
        aperture = QStringLiteral("F--");
    const QString line1 = exposure + QLatin1Char(' ') + aperture + QLatin1Char(' ') + GetExifText(37380, x);

    QString wb = GetWhiteBalanceText(x);
    if (wb.isEmpty())
        wb = QStringLiteral("---");
    QString flash = GetExifText(37385, x);
    // Drops everything from the first parenthesis on; with no such text the maker note is asked
    // instead.
    if (!flash.isEmpty()) {
        const qsizetype open = flash.indexOf(QLatin1Char('('));
        if (open >= 0)
            flash.truncate(open);
    } else {
        flash = GetMakerText(0x91001C, x.Maker);
    }
    if (flash.isEmpty())
        flash = QStringLiteral("---");
    const QString line2 = QStringLiteral("W/B:") + wb + QStringLiteral(" Fla:") + flash;
    const QString line3 = FirstExifText(x, {34850, 0x910014});
    QString line4 = GetExifText(36867, x);
    if (line4.isEmpty())
        line4 = GetMakerText(0x91F002, x.Maker);
    QString line5 = GetExifText(41989, x);
    const bool underlined = !line5.isEmpty();
    if (!underlined) {
        line5 = GetExifText(37386, x);
        if (line5.isEmpty())
            line5 = GetMakerText(2232361, x.Maker);
    }

    // Lines sit at fixed offsets 15 pixels apart from y 118, and no clip is set.
    const int ascent = p.fontMetrics().ascent();
    p.drawText(15, 118 + ascent, line1);
    p.drawText(15, 133 + ascent, line2);
    p.drawText(15, 148 + ascent, line3);
    p.drawText(15, 163 + ascent, line4);
    if (underlined) {
        QFont u = font;
        u.setUnderline(true);
        p.setFont(u);
    }
    p.drawText(15, 178 + ascent, line5);
    // Restores the plain font for the layers DrawThumbnailCell paints next.
    p.setFont(font);

    // -1 means no position; a maker pair of differing minimum and maximum focal lengths overrides
    // the model's result.
    double position = -1, range = 0;
    GetZoomPosition(x.IFD0.Model, position, range, x.ExifIFD.FocalLength);
    if (x.Maker.MinFocal > 0 && x.Maker.MinFocal != x.Maker.MaxFocal) {
        range = x.Maker.MaxFocal;
        GetZoomPositionFromRange(position, range, x.ExifIFD.FocalLength, x.Maker.MinFocal);
    }
    // Example: range 100 and position 50 put the marker at 77 + 58/100*50 = 106 on the 58-pixel
    // bar.
    if (position != -1 && range > 0) {
        p.fillRect(QRect(77, 183, 58, 1), kGrey);
        const int at = 77 + static_cast<int>(RoundHalfEven(58.0 / range * position));
        p.fillRect(QRect(at, 181, 5, 6), kGreen);
    }
}
} // namespace

// Paints one entry into Bitmap, which is reallocated only when its size or format differs. Layers
// go background, picture, rings, name, shot information, kind badge, glyphs and, in mode 1, the
// histogram; it may write e.NameWidth.
void DrawThumbnailCell(QImage& bitmap, const QSize& cell, int mode, bool selected, TImageCache& e,
                       const TCellPaintContext& ctx)
{
    TCellGeometry g;
    // An unknown mode or an empty cell leaves Bitmap untouched.
    if (!CellGeometry(mode, g) || cell.isEmpty())
        return;
    if (bitmap.size() != cell || bitmap.format() != QImage::Format_RGB32)
        bitmap = QImage(cell, QImage::Format_RGB32);
    const int w = cell.width(), h = cell.height();
    QPainter p(&bitmap);
    p.setFont(ctx.Font);

    // Background: the cell brush inside a raised edge (with setup_thumbmode the edge marks the marked
    // entries only; the others take the brush up to the cell's border).
    const bool marked = e.Marked == 1;
    // Only Marked equal to 1 counts as marked.
    const QColor brush = marked ? QColor(0xFF, 0xD1, 0x86) : ctx.ThumbMode != 0 ? Qt::white : QColor(0xEF, 0xEF, 0xEF);
    const bool edge = ctx.ThumbMode == 0 || marked;
    // In mode 1 the card is the first 151 pixels; the rest of the cell is black, behind the
    // histogram.
    const QRect framed = mode == 1 ? QRect(0, 0, 151, h) : QRect(0, 0, w, h);
    if (mode == 1)
        p.fillRect(QRect(151, 0, w - 151, h), Qt::black);
    // With an edge the brush stops one pixel short, so RaisedInnerEdge draws the border.
    p.fillRect(edge ? framed.adjusted(1, 1, -1, -1) : framed, brush);
    if (edge)
        RaisedInnerEdge(p, framed);

    // Picture box.
    const QRect box(1 + g.BoxLeft, 1 + g.BoxTop, g.BoxWidth, g.BoxHeight);
    QRect picture = box;
    // An offset of -1 means no thumbnail: a grey box with one diagonal, fitted from a 1x1 source,
    // takes its place.
    if (e.ThumbOffset == -1) {
        picture = FitRect(1, 1, box.width(), box.height(), box.left(), box.top());
        p.setPen(kGrey);
        p.setBrush(Qt::NoBrush);
        // Shrunk by one pixel because a pen-drawn QRect covers one pixel past its width and
        // height.
        p.drawRect(picture.adjusted(0, 0, -1, -1));
        p.drawLine(picture.topLeft(), picture.bottomRight());
    } else {
        QImage scaled;
        QRect target;
        if (ScaledThumbnail(e, box, ctx, scaled, target)) {
            p.drawImage(target.topLeft(), scaled);
            // Rings follow the drawn picture; when reading fails they surround the whole box.
            picture = target;
        }
    }

    // Frames of the current cell (or of every marked cell while marks are drawn as current).
    const bool current = ctx.MarkDrawMode ? marked : selected;
    if (current)
        for (int n : {2, 3, 4})
            Ring(p, picture, n, kRed);
    // This pen colours the name: red in the current cell, black otherwise.
    p.setPen(current ? kRed : QColor(Qt::black));

    // Name, centred on the box when it fits.
    const QString name = FileNameOf(e.Path);
    const QFontMetrics fm = p.fontMetrics();
    // Zero means not yet measured; a stored width is reused as is, even after a font change.
    if (e.NameWidth == 0)
        e.NameWidth = fm.horizontalAdvance(name);
    const QPoint nameTopLeft(1 + g.BoxLeft, 1 + g.NameTop);
    const QRect nameClip(nameTopLeft, QPoint(mode == 1 ? 145 : w - 2 - g.BoxLeft, h - 2));
    // Example: box left 6, width 135, name 60 wide: 135/2 + 7 - 30 = 44; names as wide as the box
    // or wider start at the clip's left and are cut at its right.
    const int nameX = e.NameWidth < g.BoxWidth ? g.BoxWidth / 2 + (1 + g.BoxLeft) - e.NameWidth / 2 : nameClip.left();
    p.setClipRect(nameClip);
    p.drawText(nameX, nameClip.top() + fm.ascent(), name);
    p.setClipping(false);

    if ((mode == 8 || mode == 9) && HasShotInfo(e))
        DrawShotInfo(p, *e.Exif, ctx.Font);

    const QString tag = KindTag(e.Kind);
    if (!tag.isEmpty()) {
        // The badge turns red on selection alone, even while MarkDrawMode decides the rings.
        p.fillRect(QRect(0, 0, 35, 14), selected ? kRed : kGrey);
        p.setPen(Qt::white);
        p.drawText(5, 1 + fm.ascent(), tag);
    }
    if (e.Rotation != 0) {
        p.setPen(kGrey);
        p.setBrush(Qt::white);
        p.drawRect(2, 16, 15, 15);
        p.drawImage(2, 16, MainImage(0));
    }
    if (e.ReadOnly)
        p.drawImage(w - 23, 2, MainImage(24));

    // The block is passed as raw bytes; with no stream or no cached histogram the callback still
    // runs, given an empty array.
    if (mode == 1 && ctx.DrawHistogram) {
        QByteArray data;
        THistogramData block;
        if (ctx.Stream && ReadCachedHistogram(*ctx.Stream, e, block))
            data = QByteArray(reinterpret_cast<const char*>(&block), sizeof block);
        ctx.DrawHistogram(p, QRect(QPoint(160, 0), QPoint(w - 11, h - 1)), data);
    }
}

// ---- the grid widget -----------------------------------------------------------------------------

TResizeDrawGrid::TResizeDrawGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One scroll step is one row: TopRow reads the bar's value as a row index.
    verticalScrollBar()->setSingleStep(1);
    SetColor(m_color);
}

// The current cell is clamped into the new bounds without asking OnSelectCell; with no columns or
// rows it rests at 0,0.
void TResizeDrawGrid::SetColRow(int cols, int rows)
{
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    if (cols == m_cols && rows == m_rows)
        return;
    m_cols = cols;
    m_rows = rows;
    m_col = std::clamp(m_col, 0, std::max(cols - 1, 0));
    m_row = std::clamp(m_row, 0, std::max(rows - 1, 0));
    UpdateScrollRange();
    viewport()->update();
}

void TResizeDrawGrid::SetDefaultColWidth(int w)
{
    // Kept at least 1, since MouseToCell, VisibleRowCount and paintEvent divide or step by these
    // sizes.
    w = std::max(w, 1);
    if (w != m_colWidth) {
        m_colWidth = w;
        // Only a repaint: the scroll range counts rows, not columns.
        viewport()->update();
    }
}

void TResizeDrawGrid::SetDefaultRowHeight(int h)
{
    h = std::max(h, 1);
    if (h != m_rowHeight) {
        m_rowHeight = h;
        UpdateScrollRange();
        viewport()->update();
    }
}

void TResizeDrawGrid::SetColor(const QColor& c)
{
    m_color = c;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Base, c);
    viewport()->setPalette(pal);
    viewport()->update();
}

int TResizeDrawGrid::TopRow() const { return verticalScrollBar()->value(); }

// At least one, so a viewport shorter than a row still scrolls and pages by one row.
int TResizeDrawGrid::VisibleRowCount() const { return std::max(1, viewport()->height() / m_rowHeight); }

void TResizeDrawGrid::UpdateScrollRange()
{
    const int visible = VisibleRowCount();
    QScrollBar* v = verticalScrollBar();
    v->setPageStep(visible);
    // Example: 30 rows with 7 in sight give a range of 0 to 23, the top row that shows the last
    // row at the bottom.
    v->setRange(0, std::max(0, m_rows - visible));
}

QRect TResizeDrawGrid::CellRect(int col, int row) const
{
    const QRect r(col * m_colWidth, (row - TopRow()) * m_rowHeight, m_colWidth, m_rowHeight);
    // Empty for a cell out of sight, which InvalidateCell and contextMenuEvent test for.
    return r.intersects(viewport()->rect()) ? r : QRect();
}

bool TResizeDrawGrid::MouseToCell(const QPoint& pos, int& col, int& row) const
{
    if (!viewport()->rect().contains(pos))
        return false;
    col = pos.x() / m_colWidth;
    row = TopRow() + pos.y() / m_rowHeight;
    // A point right of the last column or below the last row is in the viewport but on no cell;
    // col and row are written even then.
    return col < m_cols && row < m_rows;
}

void TResizeDrawGrid::InvalidateCell(int col, int row)
{
    const QRect r = CellRect(col, row);
    if (!r.isEmpty())
        viewport()->update(r);
}

// Out-of-range targets and a veto from OnSelectCell leave cell and scroll untouched; otherwise
// both cells repaint and the grid scrolls just enough.
bool TResizeDrawGrid::MoveCurrent(int col, int row, bool notify)
{
    if (col < 0 || col >= m_cols || row < 0 || row >= m_rows)
        return false;
    if (notify && OnSelectCell && !OnSelectCell(col, row))
        return false;
    InvalidateCell(m_col, m_row);
    m_col = col;
    m_row = row;
    const int top = TopRow(), visible = VisibleRowCount();
    // Example: top 10, 7 rows in sight, moving to row 20 sets the top to 14, making row 20 the
    // last in sight.
    if (row < top)
        verticalScrollBar()->setValue(row);
    else if (row >= top + visible)
        verticalScrollBar()->setValue(row - visible + 1);
    // Invalidated after scrolling, so its rect is taken at the new top row.
    InvalidateCell(m_col, m_row);
    return true;
}

void TResizeDrawGrid::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    const int top = TopRow();
    // Cells beyond the last column or row are filled with the background; only cells touching the
    // update region are drawn.
    for (int y = 0, row = top; y < area.height(); y += m_rowHeight, ++row)
        for (int x = 0, col = 0; x < area.width(); x += m_colWidth, ++col) {
            const QRect r(x, y, m_colWidth, m_rowHeight);
            if (!e->region().intersects(r))
                continue;
            if (col < m_cols && row < m_rows && OnDrawCell)
                OnDrawCell(p, col, row, r, col == m_col && row == m_row);
            else
                p.fillRect(r, m_color);
        }
}

void TResizeDrawGrid::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollRange();
    // Height comes before width in Resized.
    emit Resized(viewport()->height(), viewport()->width());
}

// Repaints everything rather than shifting pixels, since every cell position comes from TopRow.
void TResizeDrawGrid::scrollContentsBy(int, int) { viewport()->update(); }

void TResizeDrawGrid::keyPressEvent(QKeyEvent* e)
{
    int col = m_col, row = m_row;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    bool navigation = true;
    switch (e->key()) {
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_PageUp: row -= VisibleRowCount(); break;
    case Qt::Key_PageDown: row += VisibleRowCount(); break;
    // Ctrl moves Home and End along rows; without it they move along columns.
    case Qt::Key_Home:
        if (ctrl)
            row = 0;
        else
            col = 0;
        break;
    case Qt::Key_End:
        if (ctrl)
            row = m_rows - 1;
        else
            col = m_cols - 1;
        break;
    default: navigation = false; break;
    }
    // Targets are clamped, so a move past an edge stops at it; an unchanged cell never reaches
    // MoveCurrent or OnSelectCell.
    if (navigation && m_cols > 0 && m_rows > 0) {
        col = std::clamp(col, 0, m_cols - 1);
        row = std::clamp(row, 0, m_rows - 1);
        if (col != m_col || row != m_row)
            MoveCurrent(col, row, true);
    }
    // Only navigation keys are accepted, and KeyDownBefore follows for every key, so listeners can
    // tell whether the grid took it.
    e->setAccepted(navigation);
    emit KeyDownBefore(e);
}

void TResizeDrawGrid::mouseDoubleClickEvent(QMouseEvent* e)
{
    int col = 0, row = 0;
    // Only a left double-click on a cell emits DblClick; the event is accepted either way.
    if (e->button() == Qt::LeftButton && MouseToCell(e->position().toPoint(), col, row))
        emit DblClick();
    e->accept();
}

// Any button makes the pressed cell current, so that the middle button's mark and the right
// button's menu and drag act on the entry under the pointer.
void TResizeDrawGrid::mousePressEvent(QMouseEvent* e)
{
    int col = 0, row = 0;
    if (MouseToCell(e->position().toPoint(), col, row))
        MoveCurrent(col, row, true);
    e->accept();
    // Emitted after the current cell has moved, so listeners see the pressed entry as current.
    emit MouseDown(e);
}

void TResizeDrawGrid::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    emit MouseUp(e);
}

void TResizeDrawGrid::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    emit MouseMove(e);
}

void TResizeDrawGrid::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    // A menu opened by the mouse emits nothing; from the keyboard it opens at the current cell's
    // centre, or at the viewport's top-left when that cell is out of sight.
    if (e->reason() == QContextMenuEvent::Mouse)
        return;
    const QRect cell = CellRect(m_col, m_row);
    emit KeyContextMenu(viewport()->mapToGlobal(cell.isEmpty() ? QPoint(0, 0) : cell.center()));
}
