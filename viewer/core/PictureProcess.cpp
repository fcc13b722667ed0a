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
    if (threshold >= 255 || w == 0 || h == 0)
        return !control.Aborted(); // no channel can exceed 255
    // The hot pixels of each row, found side by side; both passes then visit only them, in order,
    // as each correction reads pixels corrected before it.
    std::vector<std::vector<int>> hot(h);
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
    for (int y = std::min(h - 3, h - 1); y >= 0; --y) {
        if (y % 100 == 0) {
            if (control.Aborted())
                return false;
            progress(2 * h - y);
        }
        uchar* row = bits + y * stride;
        const uchar* below = row + stride;
        const std::vector<int>& xs = hot[y];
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
    const QSize a = kAspects[index >= 0 && index < 4 ? index : 3];
    return portrait ? a.transposed() : a;
}

QRect FixedAspectCrop(int width, int height, QSize aspect)
{
    if (width <= 0 || height <= 0 || aspect.isEmpty())
        return {};
    const double w = aspect.width(), h = aspect.height();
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
    const double f = width > height ? double(width) / previewWidth * 1.1 : double(height) / previewHeight * 1.1;
    const int ow = std::max(1, RoundInt(width / f)), oh = std::max(1, RoundInt(height / f));
    const double a = aspect.width(), b = aspect.height();
    double u = b / oh;
    if (a / u > ow)
        u = a / ow;
    r.Outline = QRect(RoundInt((previewWidth - ow) / 2.0), RoundInt((previewHeight - oh) / 2.0), ow, oh);
    const int cw = RoundInt(a / u), ch = RoundInt(b / u);
    r.Crop = QRect(RoundInt((previewWidth - cw) / 2.0), RoundInt((previewHeight - ch) / 2.0), cw, ch);
    return r;
}

// ---- resampling ----------------------------------------------------------------------------------

namespace {

constexpr int kWeightBits = 14;

double Sinc(double x)
{
    if (x == 0)
        return 1;
    x *= M_PI;
    return std::sin(x) / x;
}

double Cubic(double x, double b, double c)
{
    x = std::abs(x);
    if (x < 1)
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
    if (x < 2)
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6;
    return 0;
}

double FilterSupport(int filter)
{
    switch (filter) {
    case rfTriangle:
    case rfHermite: return 1;
    case rfBell: return 1.5;
    case rfBSpline:
    case rfMitchell: return 2;
    case rfLanczos3: return 3;
    default: return 0.5;
    }
}

double FilterValue(int filter, double x)
{
    x = std::abs(x);
    switch (filter) {
    case rfTriangle: return x < 1 ? 1 - x : 0;
    case rfHermite: return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
    case rfBell:
        if (x < 0.5)
            return 0.75 - x * x;
        return x < 1.5 ? 0.5 * (x - 1.5) * (x - 1.5) : 0;
    case rfBSpline: return Cubic(x, 1, 0);
    case rfMitchell: return Cubic(x, 1.0 / 3, 1.0 / 3);
    case rfLanczos3: return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
    default: return x < 0.5 ? 1 : 0;
    }
}

// The source pixels and fixed-point weights (summing to 1 << kWeightBits) of each output pixel.
struct TContributions {
    std::vector<int> Start;
    int Taps = 0;
    std::vector<std::int16_t> Weights; // Taps per output pixel
};

TContributions Contributions(int from, int to, int filter)
{
    TContributions c;
    c.Start.resize(to);
    const double scale = double(from) / to;
    if (filter == rfNone) {
        c.Taps = 1;
        c.Weights.assign(to, std::int16_t(1 << kWeightBits));
        for (int i = 0; i < to; ++i)
            c.Start[i] = std::min(from - 1, int((i + 0.5) * scale));
        return c;
    }
    const double widen = std::max(1.0, scale), support = FilterSupport(filter) * widen;
    c.Taps = std::min(from, int(std::ceil(support)) * 2 + 1);
    c.Weights.assign(std::size_t(to) * c.Taps, 0);
    std::vector<double> w(c.Taps);
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        int first = int(std::floor(centre - support)) + 1;
        first = std::clamp(first, 0, from - c.Taps);
        double sum = 0;
        for (int k = 0; k < c.Taps; ++k) {
            w[k] = FilterValue(filter, (first + k - centre) / widen);
            sum += w[k];
        }
        if (sum == 0) { // too far from every source pixel: the nearest one
            std::fill(w.begin(), w.end(), 0);
            w[std::clamp(int(std::lround(centre)) - first, 0, c.Taps - 1)] = sum = 1;
        }
        c.Start[i] = first;
        int total = 0, biggest = 0;
        std::int16_t* out = &c.Weights[std::size_t(i) * c.Taps];
        for (int k = 0; k < c.Taps; ++k) {
            out[k] = std::int16_t(std::lround(w[k] / sum * (1 << kWeightBits)));
            total += out[k];
            if (std::abs(out[k]) > std::abs(out[biggest]))
                biggest = k;
        }
        out[biggest] = std::int16_t(out[biggest] + ((1 << kWeightBits) - total));
    }
    return c;
}

inline uchar Clamp8(int v)
{
    v = (v + (1 << (kWeightBits - 1))) >> kWeightBits;
    return uchar(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Progress of a pass split over threads: the part's rows done, reported from one thread at a time.
class TPassProgress {
public:
    TPassProgress(const TProcessControl& control, int base, int span, int total)
        : m_control(control), m_base(base), m_span(span), m_total(std::max(1, total)) {}
    void Add(int rows)
    {
        const int done = m_done.fetch_add(rows) + rows;
        if (!m_control.OnProgress)
            return;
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
    if (filter < 0 || filter >= kResampleFilterCount)
        filter = rfBSpline;
    const int sw = source.width(), sh = source.height();
    try {
        const TContributions cx = Contributions(sw, width, filter), cy = Contributions(sh, height, filter);
        // The rows the vertical pass reads: the horizontal pass makes only those.
        const int firstRow = cy.Start.front(), lastRow = cy.Start.back() + cy.Taps;
        const int rows = lastRow - firstRow;
        std::vector<uchar> middle(std::size_t(rows) * width * 3);
        QImage out(width, height, QImage::Format_BGR888);
        if (out.isNull())
            return false;
        std::atomic<bool> stopped {false};
        auto aborted = [&] {
            if (control.Aborted())
                stopped.store(true);
            return stopped.load(std::memory_order_relaxed);
        };
        const int share = int(std::int64_t(rows) * sw * 100 / (std::int64_t(rows) * sw + std::int64_t(height) * sh));
        TPassProgress across(control, 0, share, rows);
        ParallelChunks(std::size_t(rows), 16, [&](std::size_t begin, std::size_t end) {
            for (std::size_t r = begin; r < end; ++r) {
                if ((r - begin) % 32 == 31) {
                    if (aborted())
                        return;
                    across.Add(32);
                }
                const uchar* in = source.constScanLine(firstRow + int(r));
                uchar* o = &middle[r * width * 3];
                for (int x = 0; x < width; ++x, o += 3) {
                    const uchar* p = in + 3 * cx.Start[x];
                    const std::int16_t* wt = &cx.Weights[std::size_t(x) * cx.Taps];
                    int b = 0, g = 0, rr = 0;
                    for (int k = 0; k < cx.Taps; ++k, p += 3) {
                        b += wt[k] * p[0];
                        g += wt[k] * p[1];
                        rr += wt[k] * p[2];
                    }
                    o[0] = Clamp8(b);
                    o[1] = Clamp8(g);
                    o[2] = Clamp8(rr);
                }
            }
        });
        if (aborted())
            return false;
        TPassProgress down(control, share, 100 - share, height);
        const int n = width * 3;
        ParallelChunks(std::size_t(height), 8, [&](std::size_t begin, std::size_t end) {
            std::vector<int> acc(n);
            for (std::size_t y = begin; y < end; ++y) {
                if ((y - begin) % 16 == 15) {
                    if (aborted())
                        return;
                    down.Add(16);
                }
                std::fill(acc.begin(), acc.end(), 0);
                const std::int16_t* wt = &cy.Weights[y * cy.Taps];
                for (int k = 0; k < cy.Taps; ++k) {
                    const uchar* in = &middle[std::size_t(cy.Start[y] - firstRow + k) * n];
                    const int wk = wt[k];
                    if (wk == 0)
                        continue;
                    int* a = acc.data();
                    for (int i = 0; i < n; ++i)
                        a[i] += wk * in[i];
                }
                uchar* o = out.scanLine(int(y));
                for (int i = 0; i < n; ++i)
                    o[i] = Clamp8(acc[i]);
            }
        });
        if (aborted())
            return false;
        if (control.OnProgress)
            control.OnProgress(100);
        dest = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
