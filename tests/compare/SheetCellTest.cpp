// A comparison-sheet cell drawn from its file: the JPEG decoded once as raw YCbCr gives, row by
// row, exactly the picture the compare pane shows, so the photo and the clipping view are those of
// the pane's picture; other files go through the pane's reader; an unreadable file shows as an empty
// pane.
#include "compare/core/PhotoCell.h"
#include "compare/frames/SheetCell.h"
#include "formats/JpegDecode.h"
#include "picture/ImageIO.h"
#include "tests/TestFile.h"
#include "tests/metadata/JpegEncode.h"

#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <vector>

namespace {

// A noisy picture with flat patches: colours all over the YCbCr cube, clipped ones included.
QImage Pattern(int w, int h)
{
    std::mt19937 rng(3);
    QImage image(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const bool flat = (x / 40 + y / 40) % 3 == 0;
            p[0] = flat ? 255 : uchar(rng());
            p[1] = flat ? 255 : uchar(rng());
            p[2] = flat ? uchar(x) : uchar(rng());
        }
    }
    return image;
}

class SheetCellTest : public TTempFolderTest {
protected:
    QString Jpeg(const QString& name, QSize size)
    {
        const QString path = Path(name);
        EXPECT_TRUE(SaveImageFile(path, Pattern(size.width(), size.height()), 90));
        return path;
    }
    const TSheetGeometry geometry{SheetFormat(0)};
};

} // namespace

TEST_F(SheetCellTest, YCbCrRowsTurnIntoThePanePicture)
{
    for (QSize size : {QSize(333, 211), QSize(64, 8), QSize(17, 1)}) {
        const QString path = Jpeg(QStringLiteral("p.jpg"), size);
        QImage pane, ycc;
        ASSERT_TRUE(LoadImageFile(path, pane));
        ASSERT_TRUE(LoadJpegYCbCrFile(path, ycc));
        ASSERT_EQ(pane.size(), ycc.size());
        const int w = size.width();
        std::vector<uchar> row(std::size_t(w) * 3);
        uchar* const planes[3] = {row.data(), row.data() + w, row.data() + 2 * w};
        for (int y = 0; y < size.height(); ++y) {
            YCbCrRowToPlanes(ycc.constScanLine(y), w, planes);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(planes[c][x], pane.constScanLine(y)[3 * x + c]) << w << " row " << y;
        }
    }
}

// Rows asked for as planes hold the very samples of the interleaved decode, Y, then Cb, then Cr,
// for a 4:2:0 and a progressive file; a CMYK file keeps its rows as they were.
TEST_F(SheetCellTest, PlanarRowsHoldTheSamples)
{
    const struct {
        const char* Name;
        int Width, Height, Components;
        bool Progressive;
        bool Planar;
    } cases[] = {{"4:2:0", 333, 211, 3, false, true}, {"progressive", 130, 67, 3, true, true},
                 {"CMYK", 61, 37, 4, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        exif_test::TPicture picture;
        picture.width = c.Width;
        picture.height = c.Height;
        picture.components = c.Components;
        picture.input = c.Components == 4 ? JCS_CMYK : JCS_RGB;
        picture.progressive = c.Progressive;
        std::mt19937 rng(unsigned(c.Width));
        std::vector<std::uint8_t> samples(std::size_t(c.Width) * c.Height * c.Components);
        for (std::uint8_t& v : samples)
            v = std::uint8_t(rng());
        const QString path = Write(QStringLiteral("planar.jpg"), exif_test::Encode(picture, samples));
        QImage ycc;
        ASSERT_TRUE(LoadJpegYCbCrFile(path, ycc));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        TJpegYCbCrReader reader(file);
        ASSERT_TRUE(reader.Start());
        ASSERT_EQ(reader.SetPlanar(), c.Planar);
        ASSERT_EQ(reader.Planar(), c.Planar);
        std::vector<uchar> row(std::size_t(c.Width) * 3);
        for (int y = 0; y < c.Height; ++y) {
            uchar* rows[1] = {row.data()};
            ASSERT_EQ(reader.Read(rows, 1), 1);
            for (int x = 0; x < c.Width; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(c.Planar ? row[std::size_t(k * c.Width + x)] : row[std::size_t(3 * x + k)],
                              ycc.constScanLine(y)[3 * x + k])
                        << x << "," << y << " " << k;
        }

        // Handed to a sink instead: every row once, in order, with the same samples, and the rows
        // given to Read stay as they were; read a few at a time, as the library hands out row groups.
        file.seek(0);
        TJpegYCbCrReader sunk(file);
        ASSERT_TRUE(sunk.Start());
        int next = 0;
        bool same = true;
        const bool taken = sunk.SetPlanar([&](const uchar* const* planes, int y) {
            same = same && y == next++;
            for (int x = 0; x < c.Width && same && y < c.Height; ++x)
                for (int k = 0; k < 3; ++k)
                    same = same && planes[k][x] == ycc.constScanLine(y)[3 * x + k];
        });
        ASSERT_EQ(taken, c.Planar);
        if (!c.Planar)
            continue;
        std::vector<uchar> untouched(std::size_t(c.Width) * 3 * 5, 0xA5);
        for (int y = 0; y < c.Height; y += 5) {
            uchar* rows[5];
            for (int k = 0; k < 5; ++k)
                rows[k] = untouched.data() + k * c.Width * 3;
            ASSERT_EQ(sunk.Read(rows, 5), std::min(5, c.Height - y));
            ASSERT_EQ(next, std::min(y + 5, c.Height));
        }
        EXPECT_TRUE(same);
        EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uchar v) { return v == 0xA5; }));
    }
}

// A cell is what the routines of its parts draw from the pane's picture and the file: the photo
// and the clipping view from DrawPhotoCell, the histogram and the charts from DrawAnalysisCell (the
// whole picture, decoded again), for JPEGs (decoded once, as YCbCr, keeping only the charts'
// samples: every 4th, 5th or 6th row and column, the last ones rounded, none across in the narrowest),
// a PNG (the pane's reader, charts black) and a file that cannot be read (the empty pane's black
// square, and a line in the log); the log says the same in the same order.
TEST_F(SheetCellTest, PartsAreThoseOfThePanePicture)
{
    const QString jpeg = Jpeg(QStringLiteral("a.jpg"), QSize(1200, 800));
    const QString odd = Jpeg(QStringLiteral("odd.jpg"), QSize(1003, 1099));
    const QString narrow = Jpeg(QStringLiteral("narrow.jpg"), QSize(3, 1000));
    const QString thread = Jpeg(QStringLiteral("thread.jpg"), QSize(1, 1000));
    const QString png = Path(QStringLiteral("b.png"));
    ASSERT_TRUE(SaveImageFile(png, Pattern(300, 450)));
    const QString broken = Write(QStringLiteral("c.jpg"), QByteArray("not a picture"));
    QImage black(100, 100, QImage::Format_BGR888);
    black.fill(Qt::black);
    const struct {
        QString Path;
        QString Unreadable; // the log line for it
    } cases[] = {{jpeg, {}},   {odd, {}}, {narrow, {}}, {thread, {}},
                 {png, {}},    {broken, QStringLiteral("c.jpg: 画像を読み込めません")}};
    for (const auto& c : cases) {
        QImage pane = black;
        if (c.Unreadable.isEmpty())
            ASSERT_TRUE(LoadImageFile(c.Path, pane));
        QImage expected(geometry.CellSize(), QImage::Format_BGR888);
        expected.fill(Qt::white);
        std::vector<QString> expectedLog;
        if (!c.Unreadable.isEmpty())
            expectedLog.push_back(c.Unreadable);
        {
            QPainter painter(&expected);
            const auto note = [&](const QString& line) { expectedLog.push_back(line); };
            DrawPhotoCell(pane, painter, 0, 0, geometry.PhotoBox().width(), geometry.PhotoBox().height(), false, 80, note);
            const QRect clip = geometry.ClippingBox();
            DrawPhotoCell(pane, painter, clip.x(), clip.y(), clip.width(), clip.height(), true, 80, note);
            DrawAnalysisCell(c.Path, pane, painter, geometry.HistogramRect(), TAnalysisKind::Histogram, true, note);
            DrawAnalysisCell(c.Path, pane, painter, geometry.LabChartRect(), TAnalysisKind::LabChart, true, note);
            DrawAnalysisCell(c.Path, pane, painter, geometry.UVChartRect(), TAnalysisKind::UVChart, true, note);
        }

        std::vector<QString> log;
        TSheetCellOptions options;
        options.Brightness = 80;
        options.Adobe = true;
        const TSheetCell cell = RenderSheetCell(c.Path, geometry, options, [&](const QString& l) { log.push_back(l); });
        ASSERT_EQ(cell.Drawing.size(), geometry.CellSize());
        EXPECT_EQ(cell.Drawing, expected) << c.Path.toStdString();
        EXPECT_EQ(log, expectedLog) << c.Path.toStdString();
        EXPECT_EQ(cell.Path, c.Path);
    }
}

TEST_F(SheetCellTest, AbortedCellHasNoDrawing)
{
    const QString jpeg = Jpeg(QStringLiteral("a.jpg"), QSize(300, 200));
    std::atomic<bool> abort{true};
    TSheetCellOptions options;
    options.Abort = &abort;
    EXPECT_TRUE(RenderSheetCell(jpeg, geometry, options, {}).Drawing.isNull());
}
