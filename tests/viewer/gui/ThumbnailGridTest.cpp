// The main window's thumbnail grid over a small folder: each layout as the screen shows it, the
// current entry across view switches and resizes, keyboard and mouse moves, and repaints.
#include "viewer/form/MainForm.h"

#include "tests/metadata/JpegEncode.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>
#include <functional>
#include "tests/viewer/TestPictures.h"

#include <gtest/gtest.h>

namespace {
const QColor kOrange(0xFF, 0xD1, 0x86);
const QColor kGrey(0x80, 0x80, 0x80);

// A loose test for the frame drawn round the current cell's picture: any strongly red pixel
// counts, so the frame's exact shade does not matter.
bool IsRed(const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }

// The 160x120 size must match the source size the tests pass to FitRect when they work out where a
// thumbnail is drawn; another size would move every sampled point.
QImage Solid(const QColor& c)
{
    QImage image(160, 120, QImage::Format_BGR888);
    image.fill(c);
    return image;
}

// The entries of the folder, in their order: the thumbnail colour (none: no thumbnail), whether the
// entry is marked, and its kind.
struct TEntryCase {
    const char* name;
    QColor thumb;
    bool marked;
    int kind;
};
// Only a2 is marked, a3 has an invalid colour and so gets no thumbnail, and kind 4 is the one the
// tests expect to carry the TIFF label.
const TEntryCase kEntries[] = {
    {"a1.jpg", QColor(0, 0, 255), false, 3},   {"a2.jpg", QColor(0, 160, 0), true, 3},
    {"a3.jpg", QColor(), false, 3},            {"a4.jpg", QColor(255, 0, 255), false, 3},
    {"a5.tif", QColor(0, 255, 255), false, 4},
};

class ThumbnailGridTest : public ::testing::Test {
protected:
    // Points the settings at a temporary folder and writes the same small grey JPEG under each
    // name. The .tif entry holds JPEG bytes too; its kind, mark and thumbnail are set later by
    // Open.
    void SetUp() override
    {
        TRegistry::SetSettingsFolder(m_config.path());
        std::vector<std::uint8_t> rgb(64 * 48 * 3, 0x80);
        exif_test::TPicture picture;
        picture.width = 64;
        picture.height = 48;
        const QByteArray jpeg = exif_test::Encode(picture, rgb);
        for (const TEntryCase& e : kEntries) {
            QFile f(m_dir.path() + QLatin1Char('/') + QLatin1String(e.name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(jpeg);
        }
    }
    // Clears the settings folder so that no later test keeps using this fixture's temporary one.
    void TearDown() override { TRegistry::SetSettingsFolder(QString()); }

    static bool WaitFor(const std::function<bool()>& done) { return viewer_test::SpinUntil(done); }
    // A fixed number of event rounds rather than a wait condition, so that posted layout and paint
    // events have run before anything is checked.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // Opens the folder, lets the thumbnail pass end, then gives the entries known thumbnails.
    void Open(TForm1& f)
    {
        // The window is made large so every layout's cells lie inside the grabbed grid; the test
        // asserts this for each cell.
        f.resize(1600, 1300);
        f.show();
        // The thumbnail pass must have finished before the known thumbnails are written below, and
        // all five entries must be listed.
        ASSERT_TRUE(WaitFor([&] { return !f.ThumbnailPassRunning() && f.GetFileCount() == 5; }));
        for (int i = 0; i < 5; ++i) {
            TEntryLock e = LockEntry(f.FileList(), i);
            ASSERT_TRUE(e);
            // The grid order must match kEntries, because every index the tests use refers to that
            // table.
            ASSERT_EQ(FileNameOf(e->Path), QLatin1String(kEntries[i].name));
            const QColor thumb = kEntries[i].thumb;
            // An offset of -1 stands for no thumbnail, and the grid then paints that picture area
            // grey.
            e->ThumbOffset = thumb.isValid() ? WriteCachedThumbnail(*f.CacheStream(), Solid(thumb)) : -1;
            e->Marked = kEntries[i].marked ? 1 : 0;
            e->Kind = static_cast<TFileKind>(kEntries[i].kind);
            e->Rotation = 0;
            e->ReadOnly = 0;
            e->Exif.reset();
            // Each entry is repainted after its data changes; RepaintsOfEntriesAndMarkDrawing
            // shows that a plain viewport update does not pick up a changed thumbnail.
            f.RepaintItem(i);
        }
        Settle();
    }
    static QImage Grab(TForm1& f)
    {
        Settle();
        // Converting to RGB32 makes every pixel opaque, so pixelColor compares exactly with the
        // opaque QColor constants.
        return f.DrawGrid()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    static void SendKey(QWidget* w, int key)
    {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void Click(TResizeDrawGrid* grid, int col, int row)
    {
        // The point is the cell centre in viewport coordinates; the press goes to the viewport,
        // with the global position mapped from it.
        const QPointF at = QRectF(grid->CellRect(col, row)).center();
        QMouseEvent e(QEvent::MouseButtonPress, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &e);
    }

    QTemporaryDir m_config;
    QTemporaryDir m_dir;
};

struct TLayoutCase {
    // tag is what ChangeThumnailMode takes and mode is what ViewMode reports afterwards. For
    // example, tag 10 gives mode 1 with one column as wide as the grid less 20.
    int tag, mode, rowHeight, colWidth; // colWidth 0: the grid's width less 20
    QRect box;                          // picture box from the cell's corner
    QColor gridColour;
};
const TLayoutCase kLayouts[] = {
    {10, 1, 141, 0, {7, 7, 135, 109}, Qt::black},    {4, 2, 225, 260, {7, 7, 244, 194}, Qt::white},
    {3, 3, 141, 150, {7, 7, 135, 109}, Qt::white},   {2, 4, 94, 103, {5, 5, 92, 65}, Qt::white},
    {1, 5, 62, 64, {4, 5, 55, 36}, Qt::white},       {6, 8, 220, 154, {9, 11, 135, 93}, Qt::white},
    {5, 9, 220, 154, {9, 11, 135, 93}, Qt::white},
};
} // namespace

TEST_F(ThumbnailGridTest, EveryLayoutAsShown)
{
    TForm1 f({m_dir.path()});
    Open(f);
    TResizeDrawGrid* grid = f.DrawGrid();
    ASSERT_EQ(f.GetCurrentIndex(), 0); // a new folder starts on its first cell
    for (const TLayoutCase& l : kLayouts) {
        SCOPED_TRACE(l.mode);
        f.ChangeThumnailMode(l.tag);
        EXPECT_EQ(f.ViewMode(), l.mode);
        EXPECT_TRUE(grid->isVisible());
        EXPECT_FALSE(f.ListView()->isVisible());
        // For example, with tag 3 at the grid width of 500 used later, (500 - 20) / 150 gives 3
        // columns, and (5 + 2) / 3 gives 2 rows.
        const int colWidth = l.colWidth > 0 ? l.colWidth : grid->width() - 20;
        EXPECT_EQ(grid->DefaultColWidth(), colWidth);
        EXPECT_EQ(grid->DefaultRowHeight(), l.rowHeight);
        // max(1, ...) keeps one column when the grid is narrower than a cell, and the row count
        // rounds up so a part-filled last row still counts.
        const int cols = std::max(1, (grid->width() - 20) / colWidth);
        ASSERT_EQ(grid->ColCount(), cols);
        EXPECT_EQ(grid->RowCount(), (5 + cols - 1) / cols);
        EXPECT_EQ(f.GetCurrentIndex(), 0);
        const QImage shot = Grab(f);

        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            const QRect cell = grid->CellRect(i % cols, i / cols);
            ASSERT_EQ(cell.size(), QSize(colWidth, l.rowHeight));
            ASSERT_TRUE(shot.rect().contains(cell));
            const TEntryCase& e = kEntries[i];
            // With no thumbnail, the grey area checked is the box's fit of a 1x1 source instead of
            // a 160x120 one.
            const QSize source = e.thumb.isValid() ? QSize(160, 120) : QSize(1, 1);
            const QRect picture =
                FitRect(source.width(), source.height(), l.box.width(), l.box.height(), l.box.left(), l.box.top())
                    .translated(cell.topLeft());
            if (e.thumb.isValid()) {
                // (The kind label covers the top-left corner.)
                EXPECT_EQ(shot.pixelColor(picture.center()), e.thumb);
                EXPECT_EQ(shot.pixelColor(picture.topRight()), e.thumb);
                EXPECT_EQ(shot.pixelColor(picture.bottomLeft()), e.thumb);
                EXPECT_EQ(shot.pixelColor(picture.bottomRight()), e.thumb);
            } else {
                EXPECT_EQ(shot.pixelColor(picture.topLeft()), kGrey);
                EXPECT_EQ(shot.pixelColor(picture.bottomRight()), kGrey);
            }
            // Red frames round the current cell's picture only.
            EXPECT_EQ(IsRed(shot.pixelColor(picture.left() - 3, picture.center().y())), i == 0);
            EXPECT_EQ(IsRed(shot.pixelColor(picture.center().x(), picture.bottom() + 4)), i == 0);
            // A marked entry shows orange 2 pixels in from the cell's left edge, at half the row
            // height.
            EXPECT_EQ(shot.pixelColor(cell.topLeft() + QPoint(2, l.rowHeight / 2)) == kOrange, e.marked);
            // The kind label of the TIFF entry.
            EXPECT_EQ(shot.pixelColor(cell.topLeft() + QPoint(0, 13)) == kGrey, e.kind == 4);
            EXPECT_EQ(shot.pixelColor(cell.topLeft() + QPoint(34, 13)) == kGrey, e.kind == 4);
        }
        // Beyond the cells: the grid's colour.
        if (cols * colWidth + 2 < grid->viewport()->width()) {
            EXPECT_EQ(shot.pixelColor(cols * colWidth + 1, 5), l.gridColour);
        }
        // An empty trailing cell exists only when 5 is not a multiple of cols. For example, with 2
        // columns, cell (1, 2) is empty, and 4 / cols is the last row.
        if (cols > 1 && 5 % cols != 0) {
            EXPECT_EQ(shot.pixelColor(grid->CellRect(cols - 1, 4 / cols).center()), l.gridColour);
        }
    }
}

TEST_F(ThumbnailGridTest, SwitchingViewsKeepsTheCurrentEntry)
{
    TForm1 f({m_dir.path()});
    Open(f);
    TResizeDrawGrid* grid = f.DrawGrid();
    f.ChangeListMode();
    EXPECT_EQ(f.ViewMode(), 0);
    EXPECT_TRUE(f.ListView()->isVisible());
    EXPECT_FALSE(grid->isVisible());
    EXPECT_TRUE(f.FindAction(QStringLiteral("N7"))->isChecked());
    f.SelectIndex(3);
    ASSERT_EQ(f.GetCurrentIndex(), 3);

    // The grid takes the focus, and the current entry keeps its index, so its cell is at column 3
    // % ColCount and row 3 / ColCount.
    f.ChangeThumnailMode(3); // large
    EXPECT_TRUE(grid->isVisible());
    EXPECT_FALSE(f.ListView()->isVisible());
    EXPECT_EQ(f.focusWidget(), grid);
    EXPECT_TRUE(f.FindAction(QStringLiteral("simple001"))->isChecked());
    EXPECT_EQ(f.GetCurrentIndex(), 3);
    EXPECT_EQ(grid->Col(), 3 % grid->ColCount());
    EXPECT_EQ(grid->Row(), 3 / grid->ColCount());

    // From grid to grid, and through the view-style button from small to the detail list.
    f.ChangeThumnailMode(1);
    EXPECT_EQ(f.GetCurrentIndex(), 3);
    // Starting from mode 1, the button steps through 4, 3, 2 and 9, then to the list (mode 0), and
    // from the list to mode 5.
    for (int mode : {4, 3, 2, 9}) {
        f.StyleTogle();
        EXPECT_EQ(f.ViewMode(), mode);
        EXPECT_EQ(f.GetCurrentIndex(), 3) << mode;
    }
    f.StyleTogle();
    EXPECT_EQ(f.ViewMode(), 0);
    EXPECT_TRUE(f.ListView()->isVisible());
    f.SelectIndex(2);
    f.StyleTogle();
    EXPECT_EQ(f.ViewMode(), 5);
    EXPECT_EQ(f.GetCurrentIndex(), 2);
}

TEST_F(ThumbnailGridTest, LayoutFollowsTheGridsWidth)
{
    TForm1 f({m_dir.path()});
    Open(f);
    TResizeDrawGrid* grid = f.DrawGrid();
    f.ChangeThumnailMode(2); // medium
    f.SelectIndex(4);
    const struct {
        int width, cols, rows, col, row;
    } widths[] = {
        {280, 2, 3, 0, 2}, // (280 - 20) div 103
        {122, 1, 5, 0, 4}, // under 123 pixels: still one column
        {400, 3, 2, 1, 1},
        {900, 8, 1, 4, 0},
    };
    // Each case works out as (width - 20) / 103, with entry 4 at column 4 % cols and row 4 / cols.
    // 400 gives 3 columns with the entry at (1, 1), 900 gives 8 columns with it at (4, 0), and 122
    // gives 102 / 103 = 0, raised to 1.
    for (const auto& w : widths) {
        SCOPED_TRACE(w.width);
        grid->resize(w.width, 700);
        Settle();
        EXPECT_EQ(grid->ColCount(), w.cols);
        EXPECT_EQ(grid->RowCount(), w.rows);
        EXPECT_EQ(grid->Col(), w.col);
        EXPECT_EQ(grid->Row(), w.row);
        EXPECT_EQ(f.GetCurrentIndex(), 4);
    }

    // The histogram list: one column whose width follows the grid; nothing is laid out again.
    f.ChangeThumnailMode(10);
    f.SelectIndex(3);
    ASSERT_EQ(grid->ColCount(), 1);
    for (int width : {500, 300, 25}) {
        grid->resize(width, 700);
        Settle();
        // The column width is the grid width less 20, but never under 10; at width 25 it stays 10.
        EXPECT_EQ(grid->DefaultColWidth(), std::max(width - 20, 10)) << width;
        EXPECT_EQ(grid->ColCount(), 1);
        EXPECT_EQ(grid->RowCount(), 5);
        EXPECT_EQ(f.GetCurrentIndex(), 3);
    }
}

TEST_F(ThumbnailGridTest, KeysAndClicksMoveTheCurrentCell)
{
    TForm1 f({m_dir.path()});
    Open(f);
    TResizeDrawGrid* grid = f.DrawGrid();
    f.ChangeThumnailMode(2);
    grid->resize(280, 700); // 2 columns, 3 rows, the last row half full
    Settle();
    ASSERT_EQ(grid->ColCount(), 2);
    std::vector<QPoint> seen; // where the current cell was when the key reached the window
    // The recorded cell must equal the cell after each key (checked below), so the signal reports
    // the position once the move has been made.
    QObject::connect(grid, &TResizeDrawGrid::KeyDownBefore, grid,
                     [&](QKeyEvent*) { seen.emplace_back(grid->Col(), grid->Row()); });
    f.SelectIndex(3);
    const struct {
        int key;
        int current;
    } keys[] = {
        {Qt::Key_Down, 4},  // the cell past the last entry is refused: the last entry instead
        {Qt::Key_Up, 2},    {Qt::Key_Right, 3}, {Qt::Key_Right, 3}, // no wrapping
        {Qt::Key_Home, 2},  {Qt::Key_PageUp, 0}, {Qt::Key_End, 1},
    };
    // The moves trace from entry 3 at (1, 1). Down aims at the empty (1, 2) and lands on entry 4
    // at (0, 2). Up gives 2, Right gives 3, a second Right stays on 3, Home gives the row start 2,
    // PageUp gives 0, and End gives 1.
    for (const auto& k : keys) {
        SendKey(grid, k.key);
        EXPECT_EQ(f.GetCurrentIndex(), k.current) << k.key;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), QPoint(grid->Col(), grid->Row()));
    }
    // The status text begins with a space and the current entry's name; after End the current
    // entry is a2, index 1.
    EXPECT_TRUE(f.StatusText().startsWith(QStringLiteral(" a2.jpg")));

    Click(grid, 0, 1);
    EXPECT_EQ(f.GetCurrentIndex(), 2);
    EXPECT_TRUE(f.StatusText().startsWith(QStringLiteral(" a3.jpg")));
    // A click on the empty cell makes the last entry current.
    Click(grid, 1, 2); // no entry there
    EXPECT_EQ(f.GetCurrentIndex(), 4);
    EXPECT_TRUE(f.StatusText().startsWith(QStringLiteral(" a5.tif")));
}

TEST_F(ThumbnailGridTest, RepaintsOfEntriesAndMarkDrawing)
{
    TForm1 f({m_dir.path()});
    Open(f);
    TResizeDrawGrid* grid = f.DrawGrid();
    f.ChangeThumnailMode(3);
    grid->resize(500, 700); // 3 columns
    Settle();
    ASSERT_EQ(grid->ColCount(), 3);
    // This is the picture box of the large layout (tag 3), as in kLayouts.
    const QRect box(7, 7, 135, 109);
    const QRect picture = FitRect(160, 120, box.width(), box.height(), box.left(), box.top());
    auto pictureOf = [&](int i) { return picture.translated(grid->CellRect(i % 3, i / 3).topLeft()); };
    ASSERT_EQ(Grab(f).pixelColor(pictureOf(3).center()), kEntries[3].thumb);

    // Entry 3's thumbnail rewritten in place shows once the entry is repainted.
    std::int64_t at = -1;
    {
        // The lock lives only in this block, so it is released before the cache stream is written
        // and the entry repainted.
        TEntryLock e = LockEntry(f.FileList(), 3);
        at = e->ThumbOffset;
    }
    TMemoryStream scratch;
    WriteCachedThumbnail(scratch, Solid(Qt::yellow));
    QByteArray bytes(static_cast<qsizetype>(scratch.Size()), '\0');
    ASSERT_TRUE(scratch.ReadAt(0, bytes.data(), bytes.size()));
    // Entry 3's cached thumbnail bytes are overwritten at the same offset, so the entry still
    // points at them.
    ASSERT_TRUE(f.CacheStream()->WriteAt(at, bytes.constData(), bytes.size()));
    grid->viewport()->update();
    // A viewport update alone still shows the old colour; only RepaintItem makes the rewritten
    // thumbnail show.
    EXPECT_EQ(Grab(f).pixelColor(pictureOf(3).center()), kEntries[3].thumb);
    f.RepaintItem(3);
    EXPECT_EQ(Grab(f).pixelColor(pictureOf(3).center()), QColor(Qt::yellow));

    // While marks are drawn as current, the marked entry has the frames and the current one not.
    auto framed = [&](const QImage& shot, int i) {
        const QRect p = pictureOf(i);
        return IsRed(shot.pixelColor(p.left() - 3, p.center().y()));
    };
    ASSERT_EQ(f.GetCurrentIndex(), 0);
    QImage shot = Grab(f);
    EXPECT_TRUE(framed(shot, 0));
    EXPECT_FALSE(framed(shot, 1));
    // In mark drawing mode the frames go to the marked entry (a2, index 1) instead of the current
    // one; switching the mode off restores them.
    f.SetMarkDrawMode(true);
    shot = Grab(f);
    EXPECT_FALSE(framed(shot, 0));
    EXPECT_TRUE(framed(shot, 1));
    f.SetMarkDrawMode(false);
    shot = Grab(f);
    EXPECT_TRUE(framed(shot, 0));
    EXPECT_FALSE(framed(shot, 1));
}
