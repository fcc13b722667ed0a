#pragma once
// The thumbnail grid of the file area: the view styles with their cell sizes, the grid layout, the
// painting of one cell from the cache stream, a cache of thumbnails already scaled for their cell,
// the pictures of the main image list, and the grid widget itself.
#include "viewer/core/ImageCache.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QColor>
#include <QFont>
#include <QImage>
#include <functional>

class QKeyEvent;
class QPainter;

// ---- view styles and layout ----------------------------------------------------------------------

// One view style of the grid: view mode, row height, column width and the grid's colour.
struct TViewStyle {
    int Mode = -1;
    int RowHeight = 0;
    int ColWidth = 0;
    QColor Color = Qt::white;
};

// The style a view-style command's tag selects; the histogram list's column width follows the grid's
// width. False (and only the colour, white) for a tag outside the table.
bool ViewStyleOfTag(int tag, int gridWidth, TViewStyle& style);
// The command tag that selects a grid mode (-1 for the detail list, mode 0).
int TagOfViewMode(int mode);
// The view-style button's cycle: the tag of the style after Mode, -1 for the detail list, 0 to stay.
int NextStyleTag(int mode);

// Columns that fit a grid of that width: (width - 20) div column width (0 for a column width below 1).
int GridColumns(int gridWidth, int colWidth);

struct TGridSize {
    int Cols = 0;
    int Rows = 0;
};
// Full: the columns that fit, at least 1, and the rows the entries need, at least 1. Not full (after
// a listing): the columns that fit (none below 0) and the rows the entries need at the column count
// before the change (OldCols, taken as 1 when below).
TGridSize GridLayout(bool full, int gridWidth, int colWidth, int entries, int oldCols);

// Where the painter puts the picture box and the name in a cell of a mode, counted from the corner
// of the cell less its 1-pixel border.
struct TCellGeometry {
    int BoxLeft = 0;
    int BoxTop = 0;
    int BoxWidth = 0;
    int BoxHeight = 0;
    int NameTop = 0;
};
// False for a mode whose cells are not painted.
bool CellGeometry(int mode, TCellGeometry& g);

// ---- cell painting -------------------------------------------------------------------------------

// Pictures of the main image list by index: 0 turned, 7 metadata picture, 17 marked, 24 protected.
// A null image for other indices.
QImage MainImage(int index);

// Thumbnails already scaled to their place in a cell's picture box, so that painting a cell again
// does not read the cache stream again. One is known by the entry's path, its thumbnail offset and
// the size of the box.
struct TScaledThumbnail {
    QImage Image;  // the thumbnail at its target size
    QPoint Offset; // of the target rectangle in the box
};

class TCellImageCache {
public:
    explicit TCellImageCache(int maxKiB = 64 * 1024);
    const TScaledThumbnail* Find(const QString& path, std::int64_t offset, const QSize& box) const;
    void Insert(const QString& path, std::int64_t offset, const QSize& box, const TScaledThumbnail& thumb);
    // Forgets every thumbnail of that path (it was replaced or turned).
    void Remove(const QString& path);
    void Clear() { m_images.clear(); }
    int Count() const { return static_cast<int>(m_images.count()); }

private:
    static QString Key(const QString& path, std::int64_t offset, const QSize& box);
    QCache<QString, TScaledThumbnail> m_images;
};

struct TCellPaintContext {
    const TCacheStream* Stream = nullptr;
    int ThumbMode = 0;          // setup_thumbmode: white cells, edge only for marked entries
    bool MarkDrawMode = false;  // every marked cell is drawn as the current one
    QFont Font;
    TCellImageCache* Images = nullptr; // optional
    // Draws the histogram strip of the histogram list; Data is the entry's cached block, or empty.
    std::function<void(QPainter& p, const QRect& strip, const QByteArray& data)> DrawHistogram;
};

// Paints the cell of Entry into Bitmap (resized to Cell when its size differs), (0, 0) at the cell's
// corner. The caller holds the entry's lock. Modes without cell geometry paint nothing.
void DrawThumbnailCell(QImage& bitmap, const QSize& cell, int mode, bool selected, TImageCache& entry,
                       const TCellPaintContext& ctx);

// ---- the grid widget -----------------------------------------------------------------------------

// A grid of equal cells without grid lines, scrolled by whole rows, whose cells the owner paints.
// It keeps a current cell that the mouse and the arrow keys move; the owner may refuse a move. Qt
// composes every paint off screen, so resizing and relaying need no switch against erasing.
class TResizeDrawGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TResizeDrawGrid(QWidget* parent = nullptr);

    int ColCount() const { return m_cols; }
    int RowCount() const { return m_rows; }
    // Sets both counts (none below 0); the current cell is kept inside them.
    void SetColRow(int cols, int rows);
    int DefaultColWidth() const { return m_colWidth; }
    int DefaultRowHeight() const { return m_rowHeight; }
    void SetDefaultColWidth(int w);
    void SetDefaultRowHeight(int h);
    QColor Color() const { return m_color; }
    void SetColor(const QColor& c);

    int Col() const { return m_col; }
    int Row() const { return m_row; }
    // Makes a cell current and scrolls it into view. With Notify, OnSelectCell is asked first. False
    // when the cell is outside the grid or the move was refused.
    bool MoveCurrent(int col, int row, bool notify);

    int TopRow() const;
    // Rows wholly inside the client area (at least 1).
    int VisibleRowCount() const;
    // The cell's rectangle in viewport coordinates; empty when it lies outside the client area.
    QRect CellRect(int col, int row) const;
    bool MouseToCell(const QPoint& pos, int& col, int& row) const;
    void InvalidateCell(int col, int row);
    void UpdateScrollRange();

    // 0 normal; 1 resize handling off; 2 busy (cell painting, selection and resize handling off).
    int Tag = 0;
    // Paints a cell of the grid; Selected for the current cell.
    std::function<void(QPainter& p, int col, int row, const QRect& rect, bool selected)> OnDrawCell;
    // Asked before a cell becomes current; false refuses.
    std::function<bool(int col, int row)> OnSelectCell;

signals:
    // After a size change: the new client height and width, in that order.
    void Resized(int clientHeight, int clientWidth);
    // After the grid's own key handling, which has already moved the current cell.
    void KeyDownBefore(QKeyEvent* e);
    // A left double click on a cell (it is current already).
    void DblClick();
    // The mouse, after the grid's own handling: a press on a cell has made it current.
    void MouseDown(QMouseEvent* e);
    void MouseUp(QMouseEvent* e);
    void MouseMove(QMouseEvent* e);
    // The menu key asks for the context menu, at the current cell (screen coordinates). A right click
    // asks nothing here: its menu follows the release (MouseUp), so that a right-button drag can start.
    void KeyContextMenu(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    int m_cols = 0;
    int m_rows = 0;
    int m_colWidth = 64;
    int m_rowHeight = 24;
    int m_col = 0;
    int m_row = 0;
    QColor m_color = Qt::white;
};
