/*
 * Works on Format_BGR888 pictures in memory. It removes hot pixels with a dark frame in two
 * ordered passes, computes centred fixed-aspect crops and their preview, and resamples in two
 * passes: across, into a buffer holding only the source rows needed, then down, into the result.
 * Row work is split over threads with ParallelChunks. Each call checks TProcessControl's abort
 * flag between rows and reports progress through it, and TPassProgress turns a pass's rows into
 * its share of the percent.
 */
#include "viewer/core/PictureProcess.h"

#include "metadata/NumText.h"
#include "platform/ParallelChunks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace {

int RoundInt(double v) { return static_cast<int>(RoundHalfEven(v)); }

// (a + b) / 2 rounded to the nearest whole number, halves to even.
inline uchar Mean2(int a, int b)
{
    const int s = a + b, q = s >> 1;
    // Only an odd sum ends in a half, and it is rounded to the even neighbour: 3+4 gives 3.5,
    // rounded to 4, and 4+5 gives 4.5, rounded to 4.
    return uchar((s & 1) && (q & 1) ? q + 1 : q);
}

// (a + b + c) / 3 rounded to the nearest whole number (a third never ends in a half).
inline uchar Mean3(int a, int b, int c) { return uchar((a + b + c + 1) / 3); }

} // namespace

bool RemoveDarkFrameNoise(QImage& picture, const QImage& dark, int threshold, const TProcessControl& control)
{
    if (picture.size() != dark.size() || picture.format() != QImage::Format_BGR888
        || dark.format() != QImage::Format_BGR888)
        return false;
    const int w = picture.width(), h = picture.height();
    // A threshold of 255 or more marks no pixel, and an empty picture has none, so nothing
    // changes.
    if (threshold >= 255 || w == 0 || h == 0)
        return !control.Aborted(); // no channel can exceed 255
    // The hot pixels of each row, found side by side; both passes then visit only them, in order,
    // as each correction reads pixels corrected before it.
    std::vector<std::vector<int>> hot(h);
    // Rows are scanned in parallel; each writes only its own hot[y], so no lock is needed.
    ParallelChunks(std::size_t(h), 64, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const uchar* d = dark.constScanLine(int(y));
            // Blocks of 16 pixels whose largest sample is at most the threshold (most of a dark
            // frame) are passed over whole.
            constexpr int kBlock = 16;
            int x = 0;
            for (; x + kBlock <= w; x += kBlock) {
                const uchar* b = d + 3 * x;
                uchar most = 0;
                for (int i = 0; i < 3 * kBlock; ++i)
                    most = std::max(most, b[i]);
                if (most <= threshold)
                    continue;
                for (int i = 0; i < kBlock; ++i, b += 3)
                    if (b[0] > threshold || b[1] > threshold || b[2] > threshold)
                        hot[y].push_back(x + i);
            }
            for (const uchar* b = d + 3 * x; x < w; ++x, b += 3)
                if (b[0] > threshold || b[1] > threshold || b[2] > threshold)
                    hot[y].push_back(x);
        }
    });
    if (control.Aborted())
        return false;
    uchar* const bits = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    auto progress = [&](int done) {
        if (control.OnProgress)
            control.OnProgress(int(std::int64_t(done) * 100 / (2 * std::int64_t(h))));
    };
    // The top-down pass runs on one thread. Each pixel reads its left neighbour, already corrected
    // in this row, and the row above, corrected before it.
    for (int y = 3; y < h; ++y) {
        if (y % 100 == 0) {
            if (control.Aborted())
                return false;
            progress(y);
        }
        uchar* row = bits + y * stride;
        const uchar* above = row - stride;
        for (int x : hot[y]) {
            if (x < 3)
                continue;
            uchar* p = row + 3 * x;
            for (int c = 0; c < 3; ++c)
                p[c] = Mean2(above[3 * x + c], p[c - 3]);
        }
    }
    // The start is h - 3, so the two bottom rows are skipped in this pass.
    for (int y = std::min(h - 3, h - 1); y >= 0; --y) {
        if (y % 100 == 0) {
            if (control.Aborted())
                return false;
            // Progress counts the second pass as rows h to 2h, so together the two passes fill 0
            // to 100: with h at 1000, row 500 reports 75.
            progress(2 * h - y);
        }
        uchar* row = bits + y * stride;
        const uchar* below = row + stride;
        const std::vector<int>& xs = hot[y];
        // Hot pixels are visited right to left, so each reads its right neighbour already
        // corrected in this pass.
        for (auto it = xs.rbegin(); it != xs.rend(); ++it) {
            const int x = *it;
            if (x > w - 3)
                continue;
            uchar* p = row + 3 * x;
            for (int c = 0; c < 3; ++c)
                p[c] = Mean3(p[c], below[3 * x + c], p[c + 3]);
        }
    }
    progress(2 * h);
    return !control.Aborted();
}

QSize CropAspect(int index, bool portrait)
{
    static const QSize kAspects[] = {{1, 1}, {5, 4}, {4, 3}, {3, 2}};
    // An index such as 5 or -1 falls back to entry 3, which is 3:2.
    const QSize a = kAspects[index >= 0 && index < 4 ? index : 3];
    return portrait ? a.transposed() : a;
}

QRect FixedAspectCrop(int width, int height, QSize aspect)
{
    if (width <= 0 || height <= 0 || aspect.isEmpty())
        return {};
    const double w = aspect.width(), h = aspect.height();
    // s scales the aspect so that its height fills the picture; when the width then overflows, the
    // width decides instead. For 4000 x 3000 at 3:2, 3 / (2/3000) = 4500 > 4000, so s becomes
    // 3/4000. That gives 4000 x 2667 placed at y 166, since 166.5 halves to even.
    double s = h / height;
    if (w / s > width)
        s = w / width;
    const int d = std::clamp(RoundInt(w / s), 1, width), f = std::clamp(RoundInt(h / s), 1, height);
    return QRect(RoundInt((width - d) / 2.0), RoundInt((height - f) / 2.0), d, f);
}

QString AspectSuffix(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    // The whole percent of width over height picks the label: 6000 x 4000 gives 150, and 4000 x
    // 6000 gives 66.67, rounded to 67. Both are 3:2.
    switch (RoundInt(100.0 * width / height)) {
    case 67:
    case 150:
        return QStringLiteral(" (3:2)");
    case 75:
    case 133:
        return QStringLiteral(" (4:3)");
    case 80:
    case 125:
        return QStringLiteral(" (5:4)");
    case 100:
        return QStringLiteral(" (1:1)");
    default:
        return {};
    }
}

TAspectPreview AspectPreview(int width, int height, int previewWidth, int previewHeight, QSize aspect)
{
    TAspectPreview r;
    if (width <= 0 || height <= 0 || previewWidth <= 0 || previewHeight <= 0 || aspect.isEmpty())
        return r;
    // For 6000 x 4000 in a 200 x 150 preview, f = 33, giving an outline of 182 x 121 at (9, 14).
    const double f = width > height ? double(width) / previewWidth * 1.1 : double(height) / previewHeight * 1.1;
    const int ow = std::max(1, RoundInt(width / f)), oh = std::max(1, RoundInt(height / f));
    const double a = aspect.width(), b = aspect.height();
    double u = b / oh;
    if (a / u > ow)
        u = a / ow;
    r.Outline = QRect(RoundInt((previewWidth - ow) / 2.0), RoundInt((previewHeight - oh) / 2.0), ow, oh);
    // This is the same fit as FixedAspectCrop, made inside the outline: 1:1 in 182 x 121 gives 121
    // x 121 at (40, 14), with 39.5 halving to 40.
    const int cw = RoundInt(a / u), ch = RoundInt(b / u);
    r.Crop = QRect(RoundInt((previewWidth - cw) / 2.0), RoundInt((previewHeight - ch) / 2.0), cw, ch);
    return r;
}

// ---- resampling ----------------------------------------------------------------------------------

namespace {

// Progress of a pass split over threads: the part's rows done, reported from one thread at a time.
class TPassProgress {
public:
    TPassProgress(const TProcessControl& control, int base, int span, int total)
        : m_control(control), m_base(base), m_span(span), m_total(std::max(1, total)) {}
    void Add(int rows)
    {
        // The count is kept atomically so that no rows are lost between threads; done * span /
        // total then maps it into the pass's share.
        const int done = m_done.fetch_add(rows) + rows;
        if (!m_control.OnProgress)
            return;
        // With try_to_lock, a thread that finds another one reporting skips its own report instead
        // of waiting, and a later report carries the newer count.
        std::unique_lock lock(m_mutex, std::try_to_lock);
        if (lock.owns_lock())
            m_control.OnProgress(m_base + int(std::int64_t(done) * m_span / m_total));
    }

private:
    const TProcessControl& m_control;
    int m_base, m_span, m_total;
    std::atomic<int> m_done {0};
    std::mutex m_mutex;
};

} // namespace

bool ResamplePicture(const QImage& source, QImage& dest, int width, int height, int filter,
                     const TProcessControl& control)
{
    if (source.format() != QImage::Format_BGR888 || source.isNull() || width < 1 || height < 1)
        return false;
    // An unknown filter number falls back to rfBSpline instead of failing.
    if (filter < 0 || filter >= kResampleFilterCount)
        filter = rfBSpline;
    const int sw = source.width(), sh = source.height();
    try {
        const TResampleAxis cx(sw, width, filter), cy(sh, height, filter);
        // The rows the pass down reads: the pass across makes only those.
        const int firstRow = cy.FirstUsed(), rows = cy.EndUsed() - firstRow;
        // Only the rows from firstRow to EndUsed of the source are resampled across. A bad_alloc
        // from these allocations is caught below.
        std::vector<uchar> middle(std::size_t(rows) * width * 3);
        QImage out(width, height, QImage::Format_BGR888);
        if (out.isNull())
            return false;
        std::atomic<bool> stopped {false};
        // Once an abort is seen, stopped keeps it set, so every later check, in any thread and
        // after each pass, agrees.
        auto aborted = [&] {
            if (control.Aborted())
                stopped.store(true);
            return stopped.load(std::memory_order_relaxed);
        };
        // The across pass's share of the percent follows its work, rows times source width,
        // against height times source height. 4000 x 4000 resampled to 2000 rows high, with 4000
        // rows used, gives 66.
        const int share = int(std::int64_t(rows) * sw * 100 / (std::int64_t(rows) * sw + std::int64_t(height) * sh));
        TPassProgress across(control, 0, share, rows);
        ParallelChunks(std::size_t(rows), 16, [&](std::size_t begin, std::size_t end) {
            std::vector<std::int16_t> scratch;
            for (std::size_t r = begin; r < end; ++r) {
                // Abort is checked and progress added once every 32 rows of a chunk, instead of on
                // every row.
                if ((r - begin) % 32 == 31) {
                    if (aborted())
                        return;
                    across.Add(32);
                }
                ResampleRowAcross(source.constScanLine(firstRow + int(r)), &middle[r * width * 3], cx, scratch);
            }
        });
        if (aborted())
            return false;
        std::vector<const uchar*> middleRows(static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r)
            middleRows[std::size_t(r)] = &middle[std::size_t(r) * width * 3];
        TPassProgress down(control, share, 100 - share, height);
        ParallelChunks(std::size_t(height), 8, [&](std::size_t begin, std::size_t end) {
            std::vector<int> acc;
            for (std::size_t y = begin; y < end; ++y) {
                if ((y - begin) % 16 == 15) {
                    if (aborted())
                        return;
                    down.Add(16);
                }
                ResampleRowDown(middleRows.data(), int(y), cy, width * 3, out.scanLine(int(y)), acc);
            }
        });
        if (aborted())
            return false;
        if (control.OnProgress)
            control.OnProgress(100);
        // Dest is assigned only after both passes finish, so an abort or a bad_alloc leaves it
        // untouched.
        dest = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
