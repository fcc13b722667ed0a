// The photo and the clipping view of a comparison-sheet cell: the fitted size, the clipping colours
// and where the drawing lands.
#include "compare/core/PhotoCell.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

TEST(PhotoCell, FitTakesTheSideThatFillsTheBoxFirst)
{
    const struct {
        QSize Source, Box, Fitted;
    } cases[] = {
        {{6000, 4000}, {620, 482}, {620, 413}},   // s = 9.677...
        {{3000, 4500}, {620, 482}, {321, 482}},   // s = 9.336...
        {{6000, 4000}, {300, 231}, {300, 200}},   // the clipping view's box
        {{100, 100}, {300, 231}, {231, 231}},     // enlarged
        {{4455, 3150}, {547, 450}, {547, 387}},   // 386.76...
        {{1, 10000}, {620, 482}, {1, 482}},       // never narrower than a pixel
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitPhotoSize(c.Source, c.Box), c.Fitted) << c.Source.width() << "x" << c.Source.height();
}

TEST(PhotoCell, ClippingColours)
{
    struct TRgb {
        int R, G, B;
        bool operator==(const TRgb&) const = default;
    };
    const struct {
        TRgb In;
        int Row, Brightness;
        TRgb Out;
    } cases[] = {
        {{100, 100, 100}, 0, 50, {207, 207, 207}}, // Y 99: Round(99^1.1) + 50 = 157 + 50
        {{200, 200, 200}, 1, 0, {255, 255, 255}},  // Y 198: capped
        {{0, 0, 0}, 0, 50, {0, 0, 0}},             // black stays black
        {{0, 0, 1}, 0, 50, {50, 50, 50}},          // Y 0 but not black
        {{255, 10, 10}, 0, 50, {255, 0, 0}},
        {{10, 255, 10}, 1, 50, {0, 255, 0}},
        {{10, 10, 255}, 0, 50, {0, 0, 255}},
        {{255, 255, 255}, 0, 50, {234, 248, 139}},
        {{255, 255, 10}, 1, 50, {255, 255, 0}},    // two channels: stripes on odd rows
        {{255, 255, 10}, 2, 50, {255, 255, 10}},
        {{255, 10, 255}, 3, 50, {255, 10, 0}},
        {{10, 255, 255}, 5, 50, {0, 255, 255}},
        {{10, 255, 255}, 4, 50, {10, 255, 255}},
    };
    for (const auto& c : cases) {
        uchar b = uchar(c.In.B), g = uchar(c.In.G), r = uchar(c.In.R);
        uchar* const px[3] = {&b, &g, &r};
        TClippingMarks(c.Brightness).MarkRow(px, px, 1, c.Row);
        EXPECT_EQ((TRgb{r, g, b}), c.Out) << c.In.R << "," << c.In.G << "," << c.In.B << " row " << c.Row;
    }

    // Every colour, in rows long enough for the wide steps, marks as its pixels do one by one, each
    // followed by a white pixel, which sends the steps that would take it to the pixel-by-pixel rule.
    const TClippingMarks marks(30);
    constexpr int n = 65536;
    std::vector<uchar> row(3 * n), whole(row.size()), single(row.size());
    const auto planes = [](std::vector<uchar>& v, int at) {
        return std::array<uchar*, 3>{&v[std::size_t(at)], &v[std::size_t(n + at)], &v[std::size_t(2 * n + at)]};
    };
    for (int r = 0; r < 256; ++r) {
        for (int i = 0; i < n; ++i) {
            row[std::size_t(i)] = uchar(i & 255);
            row[std::size_t(n + i)] = uchar(i >> 8);
            row[std::size_t(2 * n + i)] = uchar(r);
        }
        marks.MarkRow(planes(row, 0).data(), planes(whole, 0).data(), n, r);
        for (int i = 0; i < n; ++i) {
            uchar pair[6] = {row[std::size_t(i)], 255, row[std::size_t(n + i)], 255, row[std::size_t(2 * n + i)], 255};
            uchar* const in[3] = {pair, pair + 2, pair + 4};
            marks.MarkRow(in, in, 2, r);
            for (int k = 0; k < 3; ++k)
                single[std::size_t(k * n + i)] = pair[2 * k];
        }
        ASSERT_EQ(whole, single) << r;
    }
}

// Rows of every width up to a few wide steps mark as their pixels do one by one, with clipped
// pixels in the last, partial step too, and nothing past a row's end is written.
TEST(PhotoCell, ClippingMarksOfEveryRowLength)
{
    const TClippingMarks marks(40);
    std::mt19937 random(5);
    for (int width = 1; width <= 200; ++width) {
        std::vector<uchar> in(std::size_t(width) * 3);
        for (uchar& v : in)
            v = random() % 5 == 0 ? 255 : uchar(random());
        if (width % 3 == 0) // rows without a clipped pixel take the grey path
            for (uchar& v : in)
                v = std::min<uchar>(v, 254);
        std::vector<uchar> whole(std::size_t(width + 64) * 3, 0x5A), single(whole.size(), 0x5A);
        const auto planes = [](std::vector<uchar>& v, int stride, int at) {
            return std::array<uchar*, 3>{&v[std::size_t(at)], &v[std::size_t(stride + at)], &v[std::size_t(2 * stride + at)]};
        };
        for (int r = 0; r < 2; ++r) {
            marks.MarkRow(planes(in, width, 0).data(), planes(whole, width + 64, 0).data(), width, r);
            for (int x = 0; x < width; ++x)
                marks.MarkRow(planes(in, width, x).data(), planes(single, width + 64, x).data(), 1, r);
            ASSERT_EQ(whole, single) << width << " row " << r;
        }
        for (int c = 0; c < 3; ++c)
            for (int x = width; x < width + 64; ++x)
                ASSERT_EQ(whole[std::size_t(c * (width + 64) + x)], 0x5A) << width << " past the row at " << x;
    }
}

// The drawing sits at the box's corner in the fitted size; the rest of the box keeps what was there.
TEST(PhotoCell, DrawsFittedAtTheCornerAndLogsTheSize)
{
    QImage source(600, 400, QImage::Format_BGR888);
    source.fill(QColor(100, 100, 100));
    for (bool clipping : {false, true}) {
        QImage canvas(80, 80, QImage::Format_BGR888);
        canvas.fill(Qt::white);
        std::vector<QString> log;
        {
            QPainter painter(&canvas);
            DrawPhotoCell(source, painter, 5, 7, 62, 48, clipping, 50, [&](const QString& l) { log.push_back(l); });
        }
        const QColor inside = clipping ? QColor(207, 207, 207) : QColor(100, 100, 100);
        EXPECT_EQ(canvas.pixelColor(5, 7), inside) << clipping;
        EXPECT_EQ(canvas.pixelColor(66, 47), inside) << clipping;
        EXPECT_EQ(canvas.pixelColor(67, 20), QColor(Qt::white)) << clipping;
        EXPECT_EQ(canvas.pixelColor(20, 48), QColor(Qt::white)) << clipping; // 62 x 41
        EXPECT_EQ(canvas.pixelColor(4, 20), QColor(Qt::white)) << clipping;
        EXPECT_EQ(log, std::vector<QString>{QStringLiteral("リサイズしています:62x41")});
    }
}
