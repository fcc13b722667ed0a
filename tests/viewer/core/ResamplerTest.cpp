// The resampling kernels: a row across and a row down are the plain weighted sums of their axis's
// taps (whatever way the kernels add them up), and a picture resized as its rows arrive, one at a
// time or in batches, is the picture view's resize of the whole picture, pixel for pixel, with
// every filter, reducing and enlarging.
#include "viewer/core/PictureProcess.h"
#include "viewer/core/Resampler.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <random>
#include <vector>

namespace {

QImage Noise(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage image(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < 3 * w; ++x)
            p[x] = uchar(rng());
    }
    return image;
}

const QSize kCases[][2] = {
    {{600, 400}, {62, 41}},  // the sheet's reduction
    {{1203, 45}, {300, 11}}, // an odd width, outputs beyond a multiple of sixteen
    {{97, 53}, {31, 200}},   // narrower and taller
    {{10, 7}, {3, 3}},
    {{5, 5}, {17, 13}},      // enlarged
    {{1, 1}, {4, 2}},
    {{300, 2}, {1, 1}},
};

} // namespace

TEST(Resampler, RowsAreTheWeightedSumsOfTheirTaps)
{
    for (const auto& c : kCases)
        for (int f = 0; f < kResampleFilterCount; ++f) {
            const TResampleAxis axis(c[0].width(), c[1].width(), f);
            const QImage row = Noise(c[0].width(), 1, unsigned(f));
            std::vector<uchar> out(std::size_t(c[1].width()) * 3);
            std::vector<std::int16_t> scratch;
            ResampleRowAcross(row.constScanLine(0), out.data(), axis, scratch);
            for (int x = 0; x < c[1].width(); ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    int sum = 0;
                    for (int k = 0; k < axis.Taps(); ++k)
                        sum += axis.Weights(x)[k] * row.constScanLine(0)[3 * (axis.Start(x) + k) + ch];
                    ASSERT_EQ(out[std::size_t(3 * x + ch)], ResampleClamp(sum)) << f << " " << x;
                }

            // A grey row given as one plane three times: each channel the sums of that plane.
            const int w = c[0].width();
            std::vector<uchar> plane(row.constScanLine(0), row.constScanLine(0) + w), copies;
            for (int ch = 0; ch < 3; ++ch)
                copies.insert(copies.end(), plane.begin(), plane.end());
            const uchar* const grey[3] = {plane.data(), plane.data(), plane.data()};
            const uchar* const three[3] = {copies.data(), copies.data() + w, copies.data() + 2 * w};
            std::vector<uchar> once(out.size()), apart(out.size());
            ResampleRowAcross(grey, once.data(), axis, scratch);
            ResampleRowAcross(three, apart.data(), axis, scratch);
            ASSERT_EQ(once, apart) << f << " " << w;

            // Down: the rows as columns of a picture N bytes wide.
            const TResampleAxis down(c[0].height(), c[1].height(), f);
            const int n = 3 * c[1].width() + 5;
            const QImage rows = Noise(n, c[0].height(), unsigned(f + 100));
            std::vector<const uchar*> used;
            for (int r = down.FirstUsed(); r < down.EndUsed(); ++r)
                used.push_back(rows.constScanLine(r));
            std::vector<uchar> line(static_cast<std::size_t>(n));
            std::vector<int> acc;
            for (int y = 0; y < c[1].height(); ++y) {
                ResampleRowDown(used.data(), y, down, n, line.data(), acc);
                for (int i = 0; i < n; ++i) {
                    int sum = 0;
                    for (int k = 0; k < down.Taps(); ++k)
                        sum += down.Weights(y)[k] * rows.constScanLine(down.Start(y) + k)[i];
                    ASSERT_EQ(line[std::size_t(i)], ResampleClamp(sum)) << f << " " << y << " " << i;
                }
            }
        }
}

TEST(Resampler, RowByRowEqualsTheWholePicture)
{
    for (const auto& c : kCases)
        for (int f = 0; f < kResampleFilterCount; ++f) {
            const QImage source = Noise(c[0].width(), c[0].height(), unsigned(7 + f));
            QImage whole;
            ASSERT_TRUE(ResamplePicture(source, whole, c[1].width(), c[1].height(), f));
            // Rows as pixels and as planes.
            TRowResampler rows(c[0].width(), c[0].height(), c[1].width(), c[1].height(), f);
            TRowResampler planar(c[0].width(), c[0].height(), c[1].width(), c[1].height(), f);
            const int w = c[0].width();
            std::vector<uchar> split(std::size_t(w) * 3);
            for (int y = 0; y < source.height(); ++y) {
                EXPECT_TRUE(rows.Result().isNull() || !rows.Needs(y)) << "a result before its last row";
                rows.AddRow(y, source.constScanLine(y));
                for (int x = 0; x < w; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        split[std::size_t(ch * w + x)] = source.constScanLine(y)[3 * x + ch];
                const uchar* const planes[3] = {split.data(), split.data() + w, split.data() + 2 * w};
                planar.AddPlanes(y, planes);
            }
            EXPECT_EQ(rows.Result(), whole) << f << " " << c[0].width() << "x" << c[0].height();
            EXPECT_EQ(planar.Result(), whole) << f << " " << c[0].width() << "x" << c[0].height();

            // Batches of rows as planes: shorter than the pass across takes at once, and longer.
            const int h = c[0].height();
            std::vector<uchar> all(std::size_t(w) * h * 3);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        all[std::size_t(ch) * w * h + std::size_t(y) * w + x] = source.constScanLine(y)[3 * x + ch];
            for (const int batch : {7, 40}) {
                TRowResampler batched(w, h, c[1].width(), c[1].height(), f);
                for (int y = 0; y < h; y += batch) {
                    const std::size_t at = std::size_t(y) * w;
                    const uchar* const planes[3] = {all.data() + at, all.data() + std::size_t(w) * h + at,
                                                    all.data() + 2 * std::size_t(w) * h + at};
                    batched.AddPlaneRows(y, planes, w, std::min(batch, h - y));
                }
                EXPECT_EQ(batched.Result(), whole) << f << " " << c[0].width() << "x" << h << " by " << batch;
            }

            // Straight into a larger bitmap at a place: the output there, the rest untouched.
            QImage target(c[1].width() + 7, c[1].height() + 5, QImage::Format_BGR888);
            target.fill(QColor(1, 2, 3));
            const QImage before = target;
            TRowResampler into(w, h, c[1].width(), c[1].height(), f, &target, QPoint(3, 2));
            for (int y = 0; y < h; y += 16) {
                const std::size_t at = std::size_t(y) * w;
                const uchar* const planes[3] = {all.data() + at, all.data() + std::size_t(w) * h + at,
                                                all.data() + 2 * std::size_t(w) * h + at};
                into.AddPlaneRows(y, planes, w, std::min(16, h - y));
            }
            EXPECT_TRUE(into.Done() && into.Result().isNull());
            const QRect place(QPoint(3, 2), c[1]);
            EXPECT_EQ(target.copy(place), whole) << f << " " << c[0].width() << "x" << h;
            QImage outside = target;
            QPainter(&outside).drawImage(place.topLeft(), before.copy(place));
            EXPECT_EQ(outside, before) << f << " " << c[0].width() << "x" << h;

            // A grey picture in batches, its one plane given three times.
            QImage grey = source;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uchar* p = grey.scanLine(y) + 3 * x;
                    p[1] = p[2] = p[0];
                }
            QImage greyWhole;
            ASSERT_TRUE(ResamplePicture(grey, greyWhole, c[1].width(), c[1].height(), f));
            TRowResampler greyRows(w, h, c[1].width(), c[1].height(), f);
            for (int y = 0; y < h; y += 16) {
                const uchar* plane = all.data() + std::size_t(y) * w;
                const uchar* const planes[3] = {plane, plane, plane};
                greyRows.AddPlaneRows(y, planes, w, std::min(16, h - y));
            }
            EXPECT_EQ(greyRows.Result(), greyWhole) << f << " " << c[0].width() << "x" << h;
        }
}
