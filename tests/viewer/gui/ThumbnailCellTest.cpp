// The grid's view styles and layout, the painting of one cell, and the detail list's rows.
#include "viewer/frames/FileListModel.h"
#include "viewer/frames/ThumbnailGrid.h"

#include <QApplication>
#include <QPainter>
#include <gtest/gtest.h>

namespace {
// The expected brush of a marked cell: BrushEdgeAndMarkDrawing wants it at (2, 40) whenever the
// entry is marked, in both thumbnail modes and whether or not the cell is current.
const QColor kOrange(0xFF, 0xD1, 0x86);
// The brush of an unmarked cell in thumbnail mode 0, and the colour left wherever nothing is
// drawn: gaps beside frames, an empty box, beside the kind label.
const QColor kPlain(0xEF, 0xEF, 0xEF);
// Grey for the placeholder square, the kind label of a cell that is not current, the frame round
// the turn glyph, the zoom bar, and the detail list's text for rows with ThumbDone 0.
const QColor kGrey(0x80, 0x80, 0x80);
// The dark side of the raised edge, checked on the cell's right column and bottom row.
const QColor kShadow(0xA0, 0xA0, 0xA0);

// The picture has one colour, so any point inside the rectangle FitRect gives for it must be
// exactly that colour. This holds wherever the scaled thumbnail lands, with no pixel-exact scaling
// to predict.
QImage Solid(int w, int h, const QColor& c)
{
    QImage image(w, h, QImage::Format_BGR888);
    image.fill(c);
    return image;
}

// Thresholds, not equality with (255, 0, 0), so near-red shades such as the edges of drawn text
// still count as red.
bool IsRed(const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; }
// Finds the black name of a cell that is not current and the shot information lines.
bool IsDark(const QColor& c) { return c.red() < 100 && c.green() < 100 && c.blue() < 100; }

// The bounding box of the pixels in Area that pass Test.
QRect Pixels(const QImage& image, const QRect& area, const std::function<bool(const QColor&)>& test)
{
    // A null QRect united with a pixel gives that pixel, so the box grows from the first hit; it
    // stays empty, which callers test with isEmpty(), when no pixel passes.
    QRect found;
    // Callers pass areas that may run past the image, such as the name strip down to the cell's
    // bottom, so clipping keeps every pixelColor call inside the image.
    const QRect a = area.intersected(image.rect());
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (test(image.pixelColor(x, y)))
                found |= QRect(x, y, 1, 1);
    return found;
}

// One row of kModes: the mode number handed to DrawThumbnailCell, the cell size, and the picture
// box as x, y, width, height from the cell's top-left. nameTop is the first row where the name may
// be drawn.
struct TModeCase {
    int mode;
    QSize cell;
    QRect box; // from the cell's corner
    int nameTop;
};
// The cell sizes of the view styles and the picture box and name of each mode.
const TModeCase kModes[] = {
    {1, {400, 141}, {7, 7, 135, 109}, 124}, {2, {260, 225}, {7, 7, 244, 194}, 206},
    {3, {150, 141}, {7, 7, 135, 109}, 124}, {4, {103, 94}, {5, 5, 92, 65}, 76},
    {5, {64, 62}, {4, 5, 55, 36}, 46},      {8, {154, 220}, {9, 11, 135, 93}, 199},
    {9, {154, 220}, {9, 11, 135, 93}, 199},
};

// Each test gets a fresh stream and context. Tests that need another stream or an image cache
// point m_ctx at their own before painting.
class ThumbnailCell : public ::testing::Test {
protected:
    // A thumbOffset of -1 gives an entry without a thumbnail, which every cell test uses to get
    // the grey placeholder square. Kind 1 is the default kind.
    TImageCache Entry(const QString& name, std::int64_t thumbOffset, int kind = 1)
    {
        TImageCache e;
        e.Path = QStringLiteral("/photos/") + name;
        e.Kind = static_cast<TFileKind>(kind);
        e.ThumbOffset = thumbOffset;
        return e;
    }
    // The bitmap starts empty and DrawThumbnailCell gives it the cell size; the first test asserts
    // this. The entry is passed by reference because painting writes back into it; NameWidth is
    // one field tested.
    QImage Paint(TImageCache& e, const TModeCase& m, bool selected)
    {
        QImage bitmap;
        DrawThumbnailCell(bitmap, m.cell, m.mode, selected, e, m_ctx);
        return bitmap;
    }
    // m_ctx only points at m_stream, so the stream must outlive every paint. Both are members of
    // the same fixture.
    void SetUp() override
    {
        m_ctx.Stream = &m_stream;
        m_ctx.Font = QApplication::font();
    }
    // Declared before m_ctx, so it exists before the context that points at it.
    TMemoryStream m_stream;
    TCellPaintContext m_ctx;
};
} // namespace

// Worked rows: full, 280 wide, 103 per column: (280 − 20) / 103 = 2 columns, 5 entries in 3 rows.
// 122 wide gives 0 columns, raised to 1. Without full, rows come from oldCols: 5 over 4 columns is
// 2 rows, while Cols is still computed from the width and may be 0.
TEST(GridLayout, ColumnsAndRows)
{
    // cols and rows are what GridLayout must return for the inputs before them.
    const struct {
        bool full;
        int width, colWidth, entries, oldCols;
        int cols, rows;
    } cases[] = {
        {true, 280, 103, 5, 1, 2, 3},   // medium: (280 - 20) div 103
        {true, 122, 103, 5, 2, 1, 5},   // too narrow for one column: still one
        {true, 280, 103, 0, 2, 2, 1},   // no entries: one row
        {true, 500, 0, 3, 2, 1, 3},     // no column width
        {false, 280, 103, 5, 1, 2, 5},  // after a listing: rows by the columns before
        {false, 280, 103, 5, 4, 2, 2},
        {false, 100, 103, 5, 1, 0, 5},  // no minimum
        {false, 10, 103, 0, 0, 0, 0},
    };
    // The stream output names the failing case, since the loop has no SCOPED_TRACE.
    for (const auto& c : cases) {
        const TGridSize g = GridLayout(c.full, c.width, c.colWidth, c.entries, c.oldCols);
        EXPECT_EQ(g.Cols, c.cols) << c.full << " " << c.width << " " << c.entries;
        EXPECT_EQ(g.Rows, c.rows) << c.full << " " << c.width << " " << c.entries;
    }
}

// Width 600 is passed to every tag. Only mode 1 is expected to take a column width from it: 580,
// 20 under 600. The other styles expect fixed widths.
TEST(GridLayout, ViewStylesAndTheirCycle)
{
    const struct {
        int tag, mode, rowHeight, colWidth;
        QColor color;
    } styles[] = {
        {10, 1, 141, 580, Qt::black}, {4, 2, 225, 260, Qt::white}, {3, 3, 141, 150, Qt::white},
        {2, 4, 94, 103, Qt::white},   {1, 5, 62, 64, Qt::white},   {6, 8, 220, 154, Qt::white},
        {5, 9, 220, 154, Qt::white},
    };
    for (const auto& s : styles) {
        TViewStyle v;
        // The loop also checks TagOfViewMode as the inverse of ViewStyleOfTag for every listed
        // style.
        ASSERT_TRUE(ViewStyleOfTag(s.tag, 600, v)) << s.tag;
        EXPECT_EQ(v.Mode, s.mode) << s.tag;
        EXPECT_EQ(v.RowHeight, s.rowHeight) << s.tag;
        EXPECT_EQ(v.ColWidth, s.colWidth) << s.tag;
        EXPECT_EQ(v.Color, s.color) << s.tag;
        EXPECT_EQ(TagOfViewMode(s.mode), s.tag);
    }
    // Starts black so the check below can see that a failed lookup still writes its defaults:
    // white and mode -1.
    TViewStyle v;
    v.Color = Qt::black;
    EXPECT_FALSE(ViewStyleOfTag(7, 600, v));
    EXPECT_EQ(v.Color, QColor(Qt::white));
    EXPECT_EQ(v.Mode, -1);

    // The view-style button: list and histogram list to small, then ever larger, then the shot
    // information with thumbnail and back to the list; the shot information alone stays.
    const struct {
        // nextTag is what NextStyleTag must return for from; 9 gives -1, which the comment above
        // calls staying.
        int from, nextTag;
    } cycle[] = {{0, 1}, {1, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {9, -1}, {8, 0}};
    for (const auto& c : cycle)
        EXPECT_EQ(NextStyleTag(c.from), c.nextTag) << c.from;
}

// A 160×120 blue thumbnail goes into the fixture's stream once. Every mode is then painted with
// and without it, as the current cell and not. The expected picture rectangle comes from FitRect,
// the same fitting the cell uses for its box.
TEST_F(ThumbnailCell, PictureBoxFramesAndNameInEveryMode)
{
    const QColor blue(0, 0, 255);
    // at is the thumbnail's offset in the stream; a negative result would mean the write failed.
    const std::int64_t at = WriteCachedThumbnail(m_stream, Solid(160, 120, blue));
    ASSERT_GE(at, 0);
    for (const TModeCase& m : kModes) {
        SCOPED_TRACE(m.mode);
        for (bool withThumb : {true, false}) {
            SCOPED_TRACE(withThumb);
            TImageCache e = Entry(QStringLiteral("a.jpg"), withThumb ? at : -1);
            const QImage on = Paint(e, m, true);
            ASSERT_EQ(on.size(), m.cell);
            const QImage off = Paint(e, m, false);
            const QRect picture = withThumb
                ? FitRect(160, 120, m.box.width(), m.box.height(), m.box.left(), m.box.top())
                : FitRect(1, 1, m.box.width(), m.box.height(), m.box.left(), m.box.top());
            // Frames are sampled up to 4 pixels outside the picture, so the picture must lie
            // inside the box.
            ASSERT_TRUE(m.box.contains(picture));
            if (withThumb) {
                for (const QPoint& p : {picture.topLeft(), picture.bottomRight(), picture.center()})
                    EXPECT_EQ(on.pixelColor(p), blue) << p.x() << "," << p.y();
            } else {
                // A square of the box height (a pixel wider where the centring rounds so) with its
                // outline and one diagonal in grey.
                EXPECT_EQ(picture.height(), m.box.height());
                // Example, mode 4: the box is 92×65, so the square is 65 high and 65 or 66 wide,
                // depending on how centring rounds.
                EXPECT_LE(std::abs(picture.width() - m.box.height()), 1);
                // side is taken from the height, which is exact, not the width, which may be a
                // pixel wider.
                const int side = picture.height();
                EXPECT_EQ(on.pixelColor(picture.topLeft()), kGrey);
                EXPECT_EQ(on.pixelColor(picture.bottomRight()), kGrey);
                EXPECT_EQ(on.pixelColor(picture.topRight()), kGrey);
                // The midpoint of the top-left to bottom-right diagonal. Rounding can put the line
                // one pixel to the right, so either pixel may hold the grey.
                const QPoint mid = picture.topLeft() + QPoint(side / 2, side / 2);
                EXPECT_TRUE(on.pixelColor(mid) == kGrey || on.pixelColor(mid + QPoint(1, 0)) == kGrey);
                // (3/4, 1/4) of the side lies on the other diagonal only. A plain pixel there
                // shows that just one diagonal is drawn.
                EXPECT_EQ(on.pixelColor(picture.left() + side * 3 / 4, picture.top() + side / 4), kPlain);
            }
            // Three red frames 2, 3 and 4 pixels outside the picture for the current cell only.
            const int midX = picture.center().x(), midY = picture.center().y();
            // All three frames are probed at four points each, level with the picture's centre.
            // The same points must not be red in the cell that is not current.
            for (int n : {2, 3, 4}) {
                for (const QPoint& p : {QPoint(picture.left() - n, midY), QPoint(picture.right() + n, midY),
                                        QPoint(midX, picture.top() - n), QPoint(midX, picture.bottom() + n)}) {
                    EXPECT_TRUE(IsRed(on.pixelColor(p))) << n << " at " << p.x() << "," << p.y();
                    EXPECT_FALSE(IsRed(off.pixelColor(p))) << n << " at " << p.x() << "," << p.y();
                }
            }
            // One pixel outside the picture stays plain: the first frame starts 2 pixels out.
            EXPECT_EQ(on.pixelColor(picture.left() - 1, midY), kPlain);
            // Brush and raised edge.
            EXPECT_EQ(on.pixelColor(2, m.cell.height() / 2), kPlain);
            // Column 0 is the light side of the raised edge, white; column 2 is already the brush.
            EXPECT_EQ(on.pixelColor(0, m.cell.height() / 2), QColor(Qt::white));
            // In mode 1 the 400-wide row ends its thumbnail part at x = 150. The rest belongs to
            // the histogram strip tested below.
            const int edgeRight = m.mode == 1 ? 150 : m.cell.width() - 1;
            EXPECT_EQ(on.pixelColor(edgeRight, m.cell.height() / 2), kShadow);
            EXPECT_EQ(on.pixelColor(edgeRight - 1, m.cell.height() - 1), kShadow);

            // The name below the box, centred on it: red for the current cell, else black.
            const int nameRight = m.mode == 1 ? 145 : m.cell.width() - 2 - (m.box.left() - 1);
            const QRect nameArea(QPoint(0, m.nameTop), QPoint(nameRight, m.cell.height() - 1));
            const QRect red = Pixels(on, nameArea, IsRed);
            ASSERT_FALSE(red.isEmpty());
            EXPECT_GE(red.top(), m.nameTop);
            EXPECT_LE(red.bottom(), m.cell.height() - 2);
            EXPECT_LE(red.right(), nameRight);
            // Centred within 3 pixels of the box's centre, to allow for text metrics.
            EXPECT_NEAR(red.center().x(), m.box.center().x(), 3);
            EXPECT_TRUE(Pixels(off, nameArea, IsRed).isEmpty());
            EXPECT_FALSE(Pixels(off, nameArea, IsDark).isEmpty());
        }
    }
}

TEST_F(ThumbnailCell, LongNamesStartAtTheLeftAndAreClipped)
{
    // Index 4 is mode 5, whose box is only 55 wide, so the long name cannot fit.
    const TModeCase& m = kModes[4]; // small
    TImageCache e = Entry(QStringLiteral("a_very_long_file_name_of_a_picture.jpg"), -1);
    const QImage cell = Paint(e, m, true);
    // Painting measured the name and stored its width in the entry.
    EXPECT_GT(e.NameWidth, m.box.width()); // measured and kept
    const QRect red = Pixels(cell, QRect(0, m.nameTop, m.cell.width(), m.cell.height() - m.nameTop), IsRed);
    ASSERT_FALSE(red.isEmpty());
    // A name too wide for the box starts at its left edge instead of being centred, and is clipped
    // at the same right limit as in the other test: 64 − 2 − 3 = 59.
    EXPECT_LE(red.left(), m.box.left() + 1);
    EXPECT_LE(red.right(), m.cell.width() - 2 - (m.box.left() - 1));
}

// Medium mode 4. (2, 40) samples the brush, column 102 the right edge, and 3 pixels left of the
// placeholder square the middle frame.
TEST_F(ThumbnailCell, BrushEdgeAndMarkDrawing)
{
    const TModeCase& m = kModes[3]; // medium
    // Rows show that with MarkDrawMode, marked cells get the frames and the current cell loses
    // them. Thumb mode 1 paints unmarked cells white without a raised edge.
    const struct {
        int thumbMode;
        bool marked, markDrawMode, selected;
        QColor brush, rightEdge;
        bool frames;
    } cases[] = {
        {0, false, false, true, kPlain, kShadow, true},
        {0, true, false, false, kOrange, kShadow, false},
        {0, true, false, true, kOrange, kShadow, true},     // a marked current cell: orange and framed
        {1, false, false, false, Qt::white, Qt::white, false}, // white cells, edge for marked ones only
        {1, true, false, false, kOrange, kShadow, false},
        {0, true, true, false, kOrange, kShadow, true},      // marks drawn as current
        {0, false, true, true, kPlain, kShadow, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.thumbMode << c.marked << c.markDrawMode << c.selected);
        // The context outlives the loop, so every case sets both fields rather than inheriting the
        // last case's.
        m_ctx.ThumbMode = c.thumbMode;
        m_ctx.MarkDrawMode = c.markDrawMode;
        TImageCache e = Entry(QStringLiteral("b.jpg"), -1);
        e.Marked = c.marked ? 1 : 0;
        const QImage cell = Paint(e, m, c.selected);
        EXPECT_EQ(cell.pixelColor(2, 40), c.brush);
        EXPECT_EQ(cell.pixelColor(m.cell.width() - 1, 40), c.rightEdge);
        const QRect square = FitRect(1, 1, m.box.width(), m.box.height(), m.box.left(), m.box.top());
        EXPECT_EQ(IsRed(cell.pixelColor(square.left() - 3, square.center().y())), c.frames);
    }
}

TEST_F(ThumbnailCell, KindLabelTurnAndProtectionMarks)
{
    // Index 2 is mode 3, the large style.
    const TModeCase& m = kModes[2]; // large
    const struct {
        int kind;
        bool selected;
        QColor label; // invalid: no label
    } cases[] = {
        {1, false, {}}, {3, true, {}}, {4, false, kGrey}, {4, true, QColor(255, 0, 0)}, {12, false, kGrey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << c.selected);
        TImageCache e = Entry(QStringLiteral("c.tif"), -1, c.kind);
        const QImage cell = Paint(e, m, c.selected);
        // The label area; its corners (0, 13) and (34, 0) carry the label colour, and white pixels
        // inside it are the label text.
        const QRect box(0, 0, 35, 14);
        if (c.label.isValid()) {
            EXPECT_EQ(cell.pixelColor(0, 13), c.label);
            EXPECT_EQ(cell.pixelColor(34, 0), c.label);
            EXPECT_FALSE(Pixels(cell, box, [](const QColor& p) { return p == QColor(Qt::white); }).isEmpty());
        } else {
            EXPECT_EQ(cell.pixelColor(34, 12), kPlain);
        }
        // Column 36, just right of the label area, stays plain whether or not a label is drawn.
        EXPECT_EQ(cell.pixelColor(36, 12), kPlain);
    }

    // One entry painted twice, before and after setting Rotation and ReadOnly, so any difference
    // comes from those two fields.
    TImageCache e = Entry(QStringLiteral("d.jpg"), -1);
    const QImage plain = Paint(e, m, false);
    e.Rotation = 1;
    e.ReadOnly = 1;
    const QImage marked = Paint(e, m, false);
    // These points sit just outside the turn glyph's area (3..16, 17..30), at three of its
    // corners, where a grey frame is expected.
    for (const QPoint& p : {QPoint(2, 16), QPoint(17, 31), QPoint(2, 31)})
        EXPECT_EQ(marked.pixelColor(p), kGrey) << p.x() << "," << p.y();
    // The turn glyph is blue, the lock yellow.
    const auto bluish = [](const QColor& p) { return p.blue() > p.red() + 60; };
    const auto yellowish = [](const QColor& p) { return p.red() > 150 && p.green() > 100 && p.blue() < 100; };
    // The lock is looked for 23 pixels in from the cell's right edge, near the top.
    const QRect turnGlyph(3, 17, 14, 14), lock(m.cell.width() - 23, 2, 16, 16);
    EXPECT_TRUE(Pixels(plain, turnGlyph, bluish).isEmpty());
    EXPECT_FALSE(Pixels(marked, turnGlyph, bluish).isEmpty());
    EXPECT_TRUE(Pixels(plain, lock, yellowish).isEmpty());
    EXPECT_FALSE(Pixels(marked, lock, yellowish).isEmpty());
}

TEST_F(ThumbnailCell, HistogramListStrip)
{
    // Index 0 is mode 1, the only mode with a histogram strip.
    const TModeCase& histogram = kModes[0];
    // A 10136-byte block with a varying pattern, so a read from a wrong offset would not match.
    // The 3-byte pad keeps its offset from being 0.
    QByteArray block(10136, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    m_stream.Append("pad", 3);
    const std::int64_t blockAt = m_stream.Append(block.constData(), block.size());
    struct Call {
        QRect strip;
        QByteArray data;
    };
    std::vector<Call> calls;
    // Records each strip request instead of drawing, so the test sees the rectangle and bytes
    // handed over.
    m_ctx.DrawHistogram = [&](QPainter&, const QRect& strip, const QByteArray& data) {
        calls.push_back({strip, data});
    };

    TImageCache e = Entry(QStringLiteral("e.jpg"), -1);
    // HistCached is still 0 here; the strip is still requested, but with empty data.
    const QImage cell = Paint(e, histogram, false);
    EXPECT_EQ(cell.pixelColor(151, 0), QColor(Qt::black));
    EXPECT_EQ(cell.pixelColor(histogram.cell.width() - 5, 70), QColor(Qt::black));
    EXPECT_EQ(cell.pixelColor(149, 70), kPlain);
    e.HistCached = 10;
    e.HistOffset = blockAt;
    Paint(e, histogram, false);
    e.HistOffset = m_stream.Size() - 100; // a block that runs past the stream's end
    Paint(e, histogram, false);
    ASSERT_EQ(calls.size(), 3u);
    // The strip runs from x = 160 to 11 pixels short of the right edge (389 in a 400-wide cell),
    // over the full height.
    EXPECT_EQ(calls[0].strip, QRect(QPoint(160, 0), QPoint(histogram.cell.width() - 11, histogram.cell.height() - 1)));
    EXPECT_TRUE(calls[0].data.isEmpty());
    EXPECT_EQ(calls[1].data, block);
    // A block that would run past the end gives empty data, not a partial block.
    EXPECT_TRUE(calls[2].data.isEmpty());

    // The large mode must not call DrawHistogram, so the count stays at 3.
    Paint(e, kModes[2], false); // no strip in the other modes
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(ThumbnailCell, ShotInformationLinesAndZoomBar)
{
    // AddItem advances count for each tag; the IFD's Count is then set to it.
    auto exif = std::make_shared<TExifData>();
    int count = 0;
    for (const auto& [key, value] : std::initializer_list<std::pair<int, const char*>>{
             {37377, "1/250秒"}, {37378, "F2.8"}, {37380, "+0.3EV"}, {37385, "Fired (auto)"},
             {34850, "Manual"}, {36867, "2004:01:02 03:04:05"}, {37386, "35mm"}})
        AddItem(exif->ExifIFD.Items, count, key, QString(), QString::fromUtf8(value));
    exif->ExifIFD.Count = count;
    exif->ExifIFD.FocalLength = 35;
    // Worked through: 35 / 18 − 1 = 0.944, 55 / 18 − 1 = 2.055, 58 / 2.055 × 0.944 ≈ 26.6, and 77
    // + 26.6 rounds to the marker column 104.
    exif->Maker.MinFocal = 18; // zoom position 0.944 of 2.055
    exif->Maker.MaxFocal = 55;

    const TModeCase& info = kModes[6];
    const struct {
        int kind;
        bool lines;
    } cases[] = {{1, true}, {2, true}, {19, true}, {3, false}, {9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TImageCache e = Entry(QStringLiteral("f.jpg"), -1, c.kind);
        e.Exif = exif;
        const QImage cell = Paint(e, info, false);
        // Five 14-pixel rows, 15 apart, from y = 118; each must hold dark text starting at x 15 or
        // later.
        for (int top : {118, 133, 148, 163, 178}) {
            const QRect text = Pixels(cell, QRect(0, top, info.cell.width(), 14), IsDark);
            EXPECT_EQ(!text.isEmpty(), c.lines) << top;
            if (!text.isEmpty()) {
                EXPECT_GE(text.left(), 15) << top;
            }
        }
        // The marker at 77 + 58 / 2.055 x 0.944, rounded.
        EXPECT_EQ(cell.pixelColor(104, 181) == QColor(0, 128, 0), c.lines);
        EXPECT_EQ(cell.pixelColor(108, 186) == QColor(0, 128, 0), c.lines);
        // The pixel at (103, 183), next to the marker's column, must not be the marker green.
        EXPECT_NE(cell.pixelColor(103, 183), QColor(0, 128, 0));
        // The grey bar spans 80..134 on row 183; row 184 below it is not grey.
        EXPECT_EQ(cell.pixelColor(80, 183) == kGrey, c.lines);
        EXPECT_EQ(cell.pixelColor(134, 183) == kGrey, c.lines);
        EXPECT_NE(cell.pixelColor(80, 184), kGrey);
    }
    // Without a lens range and a model the table does not know, there is no bar.
    exif->Maker.MinFocal = 0;
    exif->IFD0.Model = QStringLiteral("No Such Camera");
    TImageCache e = Entry(QStringLiteral("f.jpg"), -1, 1);
    e.Exif = exif;
    const QImage cell = Paint(e, info, false);
    EXPECT_EQ(cell.pixelColor(80, 183), kPlain);
}

namespace {
// A stream that counts its reads.
class TCountingStream : public TMemoryStream {
public:
    // ReadAt is const, so the counter is mutable; every read, successful or not, is counted before
    // delegating.
    bool ReadAt(std::int64_t pos, void* data, std::int64_t length) const override
    {
        ++Reads;
        return TMemoryStream::ReadAt(pos, data, length);
    }
    mutable int Reads = 0;
};
} // namespace

// Scaled images are kept per entry and box size. A repaint at the same size, current or not, must
// not read the stream, while a new box size must. The stream-read counts prove it.
TEST_F(ThumbnailCell, ScaledThumbnailsAreKeptUntilTheirEntryIsRepainted)
{
    TCountingStream stream;
    const std::int64_t at = WriteCachedThumbnail(stream, Solid(80, 60, Qt::green));
    TCellImageCache images;
    m_ctx.Stream = &stream;
    m_ctx.Images = &images;
    TImageCache e = Entry(QStringLiteral("g.jpg"), at);
    const TModeCase& m = kModes[3];
    const QImage first = Paint(e, m, false);
    const int reads = stream.Reads;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(images.Count(), 1);
    EXPECT_EQ(Paint(e, m, true).pixelColor(m.box.center()), QColor(Qt::green));
    EXPECT_EQ(Paint(e, kModes[5], false).pixelColor(kModes[5].box.center()), QColor(Qt::green)); // another box size
    // Two sizes, two reads of the thumbnail: exactly twice the first paint's reads, and two cached
    // images.
    EXPECT_EQ(stream.Reads, 2 * reads);
    EXPECT_EQ(images.Count(), 2);
    Paint(e, m, false);
    Paint(e, kModes[5], false);
    EXPECT_EQ(stream.Reads, 2 * reads);

    // The thumbnail rewritten in place is seen once its entry's images are forgotten.
    const QImage red = Solid(80, 60, Qt::red);
    TMemoryStream scratch;
    WriteCachedThumbnail(scratch, red);
    // The red thumbnail's bytes overwrite the green one at the same offset in the counting stream.
    QByteArray bytes(static_cast<qsizetype>(scratch.Size()), '\0');
    ASSERT_TRUE(scratch.ReadAt(0, bytes.data(), bytes.size()));
    ASSERT_TRUE(stream.WriteAt(at, bytes.constData(), bytes.size()));
    // The cache still holds the green image, so the rewrite is not seen yet.
    EXPECT_EQ(Paint(e, m, false).pixelColor(m.box.center()), QColor(Qt::green));
    // Removing a path with no images changes nothing; removing the entry's own path drops both of
    // its sizes.
    images.Remove(QStringLiteral("/photos/other.jpg"));
    EXPECT_EQ(images.Count(), 2);
    images.Remove(e.Path);
    EXPECT_EQ(images.Count(), 0);
    EXPECT_EQ(Paint(e, m, false).pixelColor(m.box.center()), QColor(Qt::red));

    // A thumbnail that cannot be read leaves the box empty; its frames go round the box.
    TImageCache bad = Entry(QStringLiteral("h.jpg"), at + 1);
    const QImage cell = Paint(bad, m, true);
    EXPECT_EQ(cell.pixelColor(m.box.center()), kPlain);
    EXPECT_TRUE(IsRed(cell.pixelColor(m.box.left() - 3, m.box.center().y())));
}

// Columns checked: 0 for the mark image, 1 for the state image, 2 for the text colour and name, 3
// for the row background. Image numbers are MainImage indices.
TEST(DetailList, RowImagesAndColours)
{
    TFileList list;
    TListConfigs columns;
    DefaultColumns(columns);
    auto exif = std::make_shared<TExifData>();
    const struct {
        int marked, readOnly, thumbDone, kind;
        bool exif;
        int markImage, stateImage; // -1: none
        QColor text;               // invalid: the list's own
    } rows[] = {
        {0, 0, 0, 1, true, -1, -1, kGrey},         // not seen by the pass yet
        {1, 1, 0, 1, true, 17, -1, Qt::red},
        {0, 1, 10, 1, true, -1, 24, {}},           // protected
        {1, 0, 10, 2, true, 17, 7, Qt::red},       // TIFF with metadata
        {0, 0, 10, 3, true, -1, -1, {}},           // JPEG without Exif
        {0, 0, 10, 1, false, -1, -1, {}},
    };
    for (const auto& r : rows) {
        auto e = std::make_unique<TImageCache>();
        e->Path = QStringLiteral("/p/x.jpg");
        e->Marked = static_cast<std::uint8_t>(r.marked);
        e->ReadOnly = r.readOnly;
        e->ThumbDone = static_cast<std::uint8_t>(r.thumbDone);
        e->Kind = static_cast<TFileKind>(r.kind);
        if (r.exif)
            e->Exif = exif;
        list.Items.push_back(std::move(e));
    }
    TFileListModel model(list, columns);
    // The model shows only as many rows as SetCount gives, so it is set to the list's size after
    // filling.
    model.SetCount(list.Count());
    // An invalid variant becomes a null image, which compares equal to QImage() for rows expecting
    // none.
    auto imageOf = [](const QVariant& v) {
        return v.isValid() ? v.value<QImage>() : QImage();
    };
    for (int i = 0; i < list.Count(); ++i) {
        SCOPED_TRACE(i);
        const auto& r = rows[i];
        const QImage mark = imageOf(model.data(model.index(i, 0), Qt::DecorationRole));
        const QImage state = imageOf(model.data(model.index(i, 1), Qt::DecorationRole));
        EXPECT_EQ(mark, r.markImage < 0 ? QImage() : MainImage(r.markImage));
        EXPECT_EQ(state, r.stateImage < 0 ? QImage() : MainImage(r.stateImage));
        const QVariant fg = model.data(model.index(i, 2), Qt::ForegroundRole);
        EXPECT_EQ(fg.isValid() ? fg.value<QBrush>().color() : QColor(), r.text);
        const QVariant bg = model.data(model.index(i, 3), Qt::BackgroundRole);
        // Even rows get a 0xEEEEEE background; odd rows return no background, compared as an
        // invalid colour.
        const QColor even = i % 2 == 0 ? QColor(0xEE, 0xEE, 0xEE) : QColor();
        EXPECT_EQ(bg.isValid() ? bg.value<QBrush>().color() : QColor(), even);
        // The display text is the file name without its folder.
        EXPECT_EQ(model.data(model.index(i, 2), Qt::DisplayRole).toString(), QStringLiteral("x.jpg"));
    }
    // Every image number the rows expect exists in MainImage.
    for (int image : {0, 7, 17, 24})
        EXPECT_FALSE(MainImage(image).isNull()) << image;
}
