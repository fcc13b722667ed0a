// The analysis boxes of a sheet cell, drawn on a page of a colour no box uses, so that what a box
// covers and what it leaves shows.
#include "compare/core/AnalysisCell.h"

#include "colour/CIEChart.h"
#include "formats/JpegDecode.h"
#include "formats/TiffWriter.h"
#include "tests/TestFile.h"

#include <QBuffer>
#include <QPainter>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr QRgb kPage = 0xFF123456;
const QRect kBox(20, 30, 240, 162); // a quarter of 162 is 40.5: the bands are 40 high

class AnalysisCell : public TTempFolderTest {
protected:
    // A page with one box drawn on it; the log lines go to Log.
    QImage Page(const QString& fileName, const QImage& source, TAnalysisKind kind, bool adobe)
    {
        QImage page(300, 220, QImage::Format_RGB32);
        page.fill(kPage);
        QPainter painter(&page);
        DrawAnalysisCell(fileName, source, painter, kBox, kind, adobe, [this](const QString& line) { Log << line; });
        return page;
    }

    // Six saturated bars over a grey ramp.
    static QImage Saturated()
    {
        QImage image(96, 64, QImage::Format_RGB32);
        const QRgb bars[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, y < 48 ? bars[x / 16] : qRgb(x * 2, x * 2, x * 2));
        return image;
    }

    QString SavedAs(const QString& name, const QImage& image, const char* format)
    {
        const QString path = Path(name);
        EXPECT_TRUE(image.save(path, format, 100));
        return path;
    }

    QString SavedAsTiff(const QString& name, const QImage& image)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        TTiffParams params;
        TDecodeProgress progress;
        EXPECT_EQ(WriteTiffStream(buffer, false, image.convertToFormat(QImage::Format_BGR888), params, progress), 1);
        return Write(name, buffer.data());
    }

    QStringList Log;
};

// Pixels of Area in Page that are not Colour.
int CountOther(const QImage& page, const QRect& area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += page.pixel(x, y) != colour;
    return n;
}

// The page outside the box is untouched.
void ExpectOnlyTheBox(const QImage& page)
{
    int changed = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            changed += !kBox.contains(x, y) && page.pixel(x, y) != kPage;
    EXPECT_EQ(changed, 0);
}

// Black with the red, green, blue and brightness graphs top to bottom, each in its band: from 5
// pixels below the band's top to 3 above its end, 7 pixels in from either side, the last 10 rows
// for the label.
TEST_F(AnalysisCell, HistogramBoxHoldsTheFourGraphsInTheirBands)
{
    QImage source(256, 64, QImage::Format_BGR888);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            std::uint8_t* p = source.scanLine(y) + 3 * x;
            p[2] = std::uint8_t(x), p[1] = std::uint8_t(x * 7 + y), p[0] = std::uint8_t(255 - x);
        }
    const QImage page = Page(QString(), source, TAnalysisKind::Histogram, false);
    EXPECT_EQ(Log, QStringList{QStringLiteral("ヒストグラム計算中..")});
    ExpectOnlyTheBox(page);
    EXPECT_EQ(CountOther(page, kBox, kPage), kBox.width() * kBox.height());
    EXPECT_EQ(CountOther(page, {kBox.left(), kBox.top(), 6, kBox.height()}, 0xFF000000), 0);

    const QRgb curves[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QRect graph(kBox.left() + 7, kBox.top() + 5 + 40 * i, kBox.width() - 14, 32);
        QRect drawn;
        for (int y = kBox.top(); y <= kBox.bottom(); ++y)
            for (int x = kBox.left(); x <= kBox.right(); ++x)
                if (page.pixel(x, y) == curves[i])
                    drawn |= QRect(x, y, 1, 1);
        // The peak reaches the graph's top, every column ends on its baseline.
        EXPECT_EQ(drawn.top(), graph.top());
        EXPECT_EQ(drawn.bottom(), graph.top() + graph.height() - 10 - 1);
        EXPECT_GE(drawn.left(), graph.left() - 1);
        EXPECT_LE(drawn.right(), graph.right() + 1);
        EXPECT_GT(drawn.width(), graph.width() / 2);
    }
}

// A chart box is the canvas chart of the file's raw Y, Cb, Cr values, in Adobe RGB or sRGB, drawn
// over black; a file that cannot be decoded so leaves the box black, and without a file name the
// box is not drawn at all. Decoding once for both charts draws the same.
TEST_F(AnalysisCell, ChartBoxes)
{
    const QImage picture = Saturated();
    const QString jpeg = SavedAs("saturated.jpg", picture, "JPG");
    const QString png = SavedAs("saturated.png", picture, "PNG");
    const QString tiff = SavedAsTiff("saturated.tif", picture);
    const QString grey = SavedAs("grey.jpg", picture.convertToFormat(QImage::Format_Grayscale8), "JPG");
    const QString notJpeg = Write("text.jpg", QByteArray("not a picture at all"));
    const QImage source = picture.convertToFormat(QImage::Format_BGR888);

    QImage decoded;
    ASSERT_TRUE(LoadJpegYCbCrFile(jpeg, decoded));
    auto chart = [&](TAnalysisKind kind, int space) {
        QImage expected(kBox.size(), QImage::Format_RGB32);
        expected.fill(0xFF000000);
        (kind == TAnalysisKind::LabChart ? DrawLabChartCanvas : DrawUVChartCanvas)(
            decoded, kBox.width(), kBox.height(), expected, space, 1, {});
        return expected;
    };

    const QString lab = QStringLiteral("Lab計算中.."), luv = QStringLiteral("Luv計算中..");
    struct TCase {
        const char* Name;
        QString File;
        TAnalysisKind Kind;
        bool Adobe;
        bool Charted;
        QString LogLine;
    } cases[] = {
        {"a*b* in sRGB", jpeg, TAnalysisKind::LabChart, false, true, lab},
        {"a*b* in Adobe RGB", jpeg, TAnalysisKind::LabChart, true, true, lab},
        {"u'v' in sRGB", jpeg, TAnalysisKind::UVChart, false, true, luv},
        {"u'v' in Adobe RGB", jpeg, TAnalysisKind::UVChart, true, true, luv},
        {"PNG", png, TAnalysisKind::LabChart, false, false, {}},
        {"TIFF", tiff, TAnalysisKind::UVChart, true, false, {}},
        {"grey JPEG", grey, TAnalysisKind::LabChart, false, false, {}},
        {"not a JPEG", notJpeg, TAnalysisKind::UVChart, false, false, {}},
        {"missing file", Path("missing.jpg"), TAnalysisKind::LabChart, false, false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Log.clear();
        const QImage page = Page(c.File, source, c.Kind, c.Adobe);
        ExpectOnlyTheBox(page);
        EXPECT_EQ(Log, c.LogLine.isEmpty() ? QStringList() : QStringList{c.LogLine});
        const QImage box = page.copy(kBox);
        if (!c.Charted) {
            EXPECT_EQ(CountOther(box, box.rect(), 0xFF000000), 0);
            continue;
        }
        EXPECT_EQ(box, chart(c.Kind, c.Adobe ? 1 : 0));

        QImage once(page.size(), QImage::Format_RGB32);
        once.fill(kPage);
        QPainter painter(&once);
        DrawAnalysisChart(DecodeChartSource(c.File), painter, kBox, c.Kind, c.Adobe, {});
        painter.end();
        EXPECT_EQ(once, page);
    }

    // The Adobe flag changes where the colours fall, not only the title.
    for (const TAnalysisKind kind : {TAnalysisKind::LabChart, TAnalysisKind::UVChart}) {
        const QRect plot(0, 20, kBox.width(), kBox.height() - 20);
        EXPECT_NE(chart(kind, 0).copy(plot), chart(kind, 1).copy(plot));
    }

    Log.clear();
    for (const TAnalysisKind kind : {TAnalysisKind::LabChart, TAnalysisKind::UVChart})
        EXPECT_EQ(CountOther(Page(QString(), source, kind, false), QRect(0, 0, 300, 220), kPage), 0);
    EXPECT_TRUE(Log.isEmpty());
}

} // namespace
