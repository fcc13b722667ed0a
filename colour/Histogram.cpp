#include "colour/Histogram.h"

#include "platform/Cpus.h"
#include "platform/KernelLevel.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
#include <memory>
#include <vector>

namespace {
// Wider bitmaps look the two quotients up instead of dividing for every pixel.
constexpr int kDirectDivisionWidth = 350;

constexpr int kHueRow = 511; // numerators -255..255

// The quotients of the two divisions, built once and shared by every call and thread:
//   Saturation[diff·256 + max] = (diff·256) div max, 0 where max = 0;
//   Hue[diff·511 + 255 + n]    = (n·60) div diff, 0 where diff = 0 (green and blue maximum);
//   RedHue[diff·511 + 255 + n] = the same, taken round to 0..359, and the grey slot where diff = 0:
//   a grey pixel always takes the red branch, since red wins every tie.
struct TQuotientTables {
    std::uint16_t Saturation[256 * 256];
    std::int16_t Hue[256 * kHueRow];
    std::int16_t RedHue[256 * kHueRow];
};

const TQuotientTables& QuotientTables()
{
    static const std::unique_ptr<const TQuotientTables> tables = [] {
        auto t = std::make_unique<TQuotientTables>();
        for (int diff = 0; diff < 256; ++diff)
            for (int max = 0; max < 256; ++max)
                t->Saturation[diff * 256 + max] = static_cast<std::uint16_t>(max == 0 ? 0 : (diff * 256) / max);
        for (int diff = 0; diff < 256; ++diff)
            for (int n = -255; n <= 255; ++n) {
                const int q = diff == 0 ? 0 : (n * 60) / diff;
                t->Hue[diff * kHueRow + 255 + n] = static_cast<std::int16_t>(q);
                t->RedHue[diff * kHueRow + 255 + n] =
                    static_cast<std::int16_t>(diff == 0 ? kHueGreySlot : (q < 0 ? q + 360 : q));
            }
        return std::unique_ptr<const TQuotientTables>(std::move(t));
    }();
    return *tables;
}

// Each channel's share of the brightness, as the products the weighted sum is made of; adding them in
// the sum's own order gives the very same double as evaluating the sum for the pixel.
struct TBrightnessTables {
    double Red[256], Green[256], Blue[256];
};

const TBrightnessTables& BrightnessTables()
{
    static const TBrightnessTables tables = [] {
        TBrightnessTables t {};
        for (int i = 0; i < 256; ++i) {
            t.Red[i] = 0.298912 * i;
            t.Green[i] = 0.586611 * i;
            t.Blue[i] = 0.114478 * i;
        }
        return t;
    }();
    return tables;
}

// Round to nearest, ties to even, for 0 <= v < 2^31: adding 1.5·2^52 rounds the value to a whole
// number in the default rounding mode, which then stands in the low bits of the sum's mantissa.
// The weights add up to 1.000001, so a level never passes 255.000255; the clamp is only a guard.
inline int RoundBrightness(double v)
{
    const double shifted = v + 6755399441055744.0;
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    const int level = static_cast<int>(static_cast<std::uint32_t>(bits));
    return level < 255 ? level : 255;
}

struct TCountArgs {
    const uchar* Bits;
    qsizetype Stride;
    int X1, X2;
};

// Counts rows Y1..Y2-1 into Counts (the block's layout; peaks not set).
template <bool UseTables>
void CountRows(const TCountArgs& args, int y1, int y2, std::uint32_t* counts)
{
    std::uint32_t* const red = counts + haRed * kHistArrayLength;
    std::uint32_t* const green = counts + haGreen * kHistArrayLength;
    std::uint32_t* const blue = counts + haBlue * kHistArrayLength;
    std::uint32_t* const brightness = counts + haBrightness * kHistArrayLength;
    std::uint32_t* const saturation = counts + haSaturation * kHistArrayLength;
    std::uint32_t* const value = counts + haValue * kHistArrayLength;
    std::uint32_t* const hue = counts + haHue * kHistArrayLength;
    const TBrightnessTables& weights = BrightnessTables();
    const std::uint16_t* satQuotient = nullptr;
    const std::int16_t* hueQuotient = nullptr;
    const std::int16_t* redHue = nullptr;
    if constexpr (UseTables) {
        const TQuotientTables& tables = QuotientTables();
        satQuotient = tables.Saturation;
        hueQuotient = tables.Hue + 255;
        redHue = tables.RedHue + 255;
    }
    for (int y = y1; y < y2; ++y) {
        const uchar* p = args.Bits + y * args.Stride + args.X1 * 3;
        const uchar* const end = p + (args.X2 - args.X1) * 3;
        for (; p != end; p += 3) {
            const int b = p[0];
            const int g = p[1];
            const int r = p[2];
            ++red[r];
            ++green[g];
            ++blue[b];
            ++brightness[RoundBrightness((weights.Red[r] + weights.Green[g]) + weights.Blue[b])];

            // Red wins a tie for the maximum, then green. A hue below 0 is taken round the circle
            // (only the red branch has one); a grey pixel goes to the grey slot.
            int max, diff, h;
            if (r >= g && r >= b) {
                max = r;
                diff = r - std::min(g, b);
                if constexpr (UseTables) {
                    h = redHue[diff * kHueRow + g - b];
                } else {
                    h = diff == 0 ? kHueGreySlot : ((g - b) * 60) / diff;
                    if (h < 0)
                        h += 360;
                }
            } else if (g >= b) {
                max = g;
                diff = g - std::min(r, b);
                if constexpr (UseTables)
                    h = hueQuotient[diff * kHueRow + b - r] + 120;
                else
                    h = ((b - r) * 60) / diff + 120;
            } else {
                max = b;
                diff = b - std::min(r, g);
                if constexpr (UseTables)
                    h = hueQuotient[diff * kHueRow + r - g] + 240;
                else
                    h = ((r - g) * 60) / diff + 240;
            }
            ++value[max];
            if constexpr (UseTables)
                ++saturation[satQuotient[diff * 256 + max]];
            else
                ++saturation[max == 0 ? 0 : (diff * 256) / max];
            ++hue[h];
        }
    }
}

#if defined(__x86_64__)
// Eight samples as doubles.
__attribute__((target("avx512f,avx512dq,avx512vl"))) inline __m512d Widen8(const uchar* p)
{
    return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Shifted: a register of pixels' weighted sums with 1.5·2^52 added, so that each lane's low 32 bits
// hold its rounded level as RoundBrightness gives it; the products are kept apart from the sums (no
// fused multiply-add) and added in the tables' order. Only ever inlined into the vector kernels (so
// the registers go by reference).
template <class TDoubles>
__attribute__((always_inline)) inline void ShiftedLevels(const TDoubles& r, const TDoubles& g, const TDoubles& b,
                                                         TDoubles& shifted)
{
    TDoubles red = r * 0.298912;
    TDoubles green = g * 0.586611;
    TDoubles blue = b * 0.114478;
    asm("" : "+v"(red), "+v"(green), "+v"(blue));
    TDoubles sum = (red + green) + blue;
    asm("" : "+v"(sum));
    shifted = sum + 6755399441055744.0;
}

// The rounded brightness levels of eight pixels.
__attribute__((target("avx512f,avx512dq,avx512vl"))) inline __m256i Levels8(const uchar* b, const uchar* g,
                                                                            const uchar* r)
{
    __m512d shifted;
    ShiftedLevels(Widen8(r), Widen8(g), Widen8(b), shifted);
    const __m256i level = _mm512_cvtepi64_epi32(_mm512_castpd_si512(shifted));
    return _mm256_min_epu32(level, _mm256_set1_epi32(255));
}

// The brightness levels of the first pixels of a row, sixteen at a time in vector registers: the
// same products of the same weights, added in the same order, so the very same doubles as the tables
// give. Returns how many were done, the rest being fewer than sixteen.
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) int LevelsAvx512(const uchar* b, const uchar* g,
                                                                                const uchar* r, uchar* levels, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i both = _mm512_inserti64x4(_mm512_castsi256_si512(Levels8(b + i, g + i, r + i)),
                                                Levels8(b + i + 8, g + i + 8, r + i + 8), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), _mm512_cvtepi32_epi8(both));
    }
    return i;
}

// The same for processors without AVX-512, in whole numbers: the level is S / 10^6 rounded, where
// S = 298912 r + 586611 g + 114478 b is exact, and the doubles above come within 10^-12 of it, so
// they round the same way unless S / 10^6 lies halfway between two levels; pixels that do are left
// to the doubles. Eight pixels to a register.
__attribute__((target("avx2"))) inline __m256i Samples8(const uchar* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The levels of eight pixels, and in Ties the lanes whose sums lie halfway.
__attribute__((target("avx2"))) inline __m256i WholeLevels8(const uchar* b, const uchar* g, const uchar* r, __m256i& ties)
{
    const __m256i million = _mm256_set1_epi32(1000000);
    // S + 10^6 / 2, whose quotient by 10^6 is the level: first by way of floats, then put right by its
    // remainder (the estimate is off by at most one).
    const __m256i sum = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(Samples8(r), _mm256_set1_epi32(298912)),
                         _mm256_mullo_epi32(Samples8(g), _mm256_set1_epi32(586611))),
        _mm256_add_epi32(_mm256_mullo_epi32(Samples8(b), _mm256_set1_epi32(114478)), _mm256_set1_epi32(500000)));
    const __m256i estimate = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(1e-6f)));
    const __m256i rest = _mm256_sub_epi32(sum, _mm256_mullo_epi32(estimate, million));
    const __m256i under = _mm256_cmpgt_epi32(_mm256_setzero_si256(), rest);
    const __m256i over = _mm256_cmpgt_epi32(rest, _mm256_set1_epi32(999999));
    ties = _mm256_or_si256(_mm256_cmpeq_epi32(rest, _mm256_setzero_si256()), _mm256_cmpeq_epi32(rest, million));
    return _mm256_min_epi32(_mm256_sub_epi32(_mm256_add_epi32(estimate, under), over), _mm256_set1_epi32(255));
}

__attribute__((target("avx2"))) int LevelsAvx2(const uchar* b, const uchar* g, const uchar* r, uchar* levels, int n)
{
    const TBrightnessTables& weights = BrightnessTables();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i ties[2];
        const __m256i first = WholeLevels8(b + i, g + i, r + i, ties[0]);
        const __m256i second = WholeLevels8(b + i + 8, g + i + 8, r + i + 8, ties[1]);
        // Pixels 0-3, 8-11, 4-7, 12-15 as 16-bit levels, then in order.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
        if (!_mm256_testz_si256(_mm256_or_si256(ties[0], ties[1]), _mm256_or_si256(ties[0], ties[1])))
            for (int k = i; k < i + 16; ++k)
                levels[k] = uchar(RoundBrightness((weights.Red[r[k]] + weights.Green[g[k]]) + weights.Blue[b[k]]));
    }
    return i;
}
#endif

// The brightness levels of a row of N pixels in three planes.
void RowLevels(const uchar* b, const uchar* g, const uchar* r, uchar* levels, int n)
{
    int i = 0;
#if defined(__x86_64__)
    if (KernelsAtLeast(TKernelLevel::Avx512))
        i = LevelsAvx512(b, g, r, levels, n);
    else if (KernelsAtLeast(TKernelLevel::Avx2))
        i = LevelsAvx2(b, g, r, levels, n);
#endif
    const TBrightnessTables& weights = BrightnessTables();
    for (; i < n; ++i)
        levels[i] = uchar(RoundBrightness((weights.Red[r[i]] + weights.Green[g[i]]) + weights.Blue[b[i]]));
}

// The red, green, blue and brightness counts of rows given as planes, added into a block's arrays.
// Each sample costs the processor one increment of a count in memory, and it takes such increments
// fastest when they neither wait on one another nor spread over the cache: the four arrays are
// counted side by side from eight bytes of each plane at a time, into 16-bit counts that are small
// enough to stay in the nearest cache, four of them for each value (the pixel's place modulo four)
// next to one another, so that runs of equal values do not wait on one count and neighbouring pixels,
// which are mostly alike, touch the same cache lines. The 16-bit counts go into the block before any
// of them can pass 65,535.
class TPlanarCounts {
public:
    explicit TPlanarCounts(std::uint32_t* block) : m_block(block) {}
    TPlanarCounts(const TPlanarCounts&) = delete;
    TPlanarCounts& operator=(const TPlanarCounts&) = delete;
    ~TPlanarCounts() { Flush(); }

    // A row of N pixels: blue, green and red planes.
    void CountRow(const uchar* b, const uchar* g, const uchar* r, int n)
    {
        m_levels.resize(std::size_t(n));
        RowLevels(b, g, r, m_levels.data(), n);
        const uchar* const planes[kPlanes] = {r, g, b, m_levels.data()};
        for (int x = 0; x < n;) {
            if (m_pending == kFlushAfter)
                Flush();
            const int count = std::min(n - x, kFlushAfter - m_pending);
            CountPixels(planes, x, count);
            m_pending += count;
            x += count;
        }
    }

private:
    static constexpr int kPlanes = 4; // red, green, blue, brightness: the block's first four arrays
    static constexpr int kSets = 4;
    // No 16-bit count takes more than one count per pixel.
    static constexpr int kFlushAfter = 65535;

    // Pixels X .. X + N - 1: pixel X + i counts in set i mod 4.
    void CountPixels(const uchar* const* planes, int x, int n)
    {
        const uchar* const r = planes[0] + x;
        const uchar* const g = planes[1] + x;
        const uchar* const b = planes[2] + x;
        const uchar* const l = planes[3] + x;
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t red, green, blue, level;
            std::memcpy(&red, r + i, 8);
            std::memcpy(&green, g + i, 8);
            std::memcpy(&blue, b + i, 8);
            std::memcpy(&level, l + i, 8);
            CountFour(m_counts[0], red);
            CountFour(m_counts[1], green);
            CountFour(m_counts[2], blue);
            CountFour(m_counts[3], level);
            CountFour(m_counts[0], red >> 32);
            CountFour(m_counts[1], green >> 32);
            CountFour(m_counts[2], blue >> 32);
            CountFour(m_counts[3], level >> 32);
        }
        for (; i < n; ++i) {
            ++m_counts[0][r[i] * kSets + i % kSets];
            ++m_counts[1][g[i] * kSets + i % kSets];
            ++m_counts[2][b[i] * kSets + i % kSets];
            ++m_counts[3][l[i] * kSets + i % kSets];
        }
    }
    // The four low bytes of Bytes, one into each set.
    static void CountFour(std::uint16_t* counts, std::uint64_t bytes)
    {
        ++counts[(bytes & 255) * kSets];
        ++counts[(bytes >> 8 & 255) * kSets + 1];
        ++counts[(bytes >> 16 & 255) * kSets + 2];
        ++counts[(bytes >> 24 & 255) * kSets + 3];
    }

    void Flush()
    {
        const int arrays[kPlanes] = {haRed, haGreen, haBlue, haBrightness};
        for (int c = 0; c < kPlanes; ++c) {
            std::uint32_t* const counts = m_block + arrays[c] * kHistArrayLength;
            const std::uint16_t* const sets = m_counts[c];
            for (int v = 0; v < 256; ++v)
                counts[v] += (std::uint32_t(sets[v * kSets]) + sets[v * kSets + 1]) +
                             (std::uint32_t(sets[v * kSets + 2]) + sets[v * kSets + 3]);
        }
        std::memset(m_counts, 0, sizeof m_counts);
        m_pending = 0;
    }

    std::uint32_t* m_block;
    alignas(64) std::uint16_t m_counts[kPlanes][256 * kSets] = {};
    int m_pending = 0; // pixels counted since the last flush
    std::vector<uchar> m_levels; // the row's brightness levels
};

// A large bitmap is counted in bands of rows on up to four threads; one band has at least this many
// pixels, so smaller bitmaps stay on the calling thread.
constexpr qsizetype kPixelsPerBand = qsizetype(1) << 21;
constexpr unsigned kMaxBands = 4;

template <bool UseTables>
void CountRect(const TCountArgs& args, int y1, int y2, THistogramData& data)
{
    const qsizetype pixels = qsizetype(args.X2 - args.X1) * (y2 - y1);
    const unsigned cores = static_cast<unsigned>(UsableCpuCount());
    const int bands = int(std::min<qsizetype>({qsizetype(std::min(cores, kMaxBands)), pixels / kPixelsPerBand,
                                               qsizetype(y2 - y1)}));
    if (bands <= 1) {
        CountRows<UseTables>(args, y1, y2, data.Counts);
        return;
    }
    // The counts are sums, so bands counted apart and added give the very same block. The tables
    // are built here, before the threads start.
    if constexpr (UseTables)
        QuotientTables();
    BrightnessTables();
    std::vector<THistogramData> partial(std::size_t(bands - 1));
    auto bandStart = [&](int band) { return y1 + int(qsizetype(y2 - y1) * band / bands); };
    RunParts(bands, bands, [&](int band) {
        std::uint32_t* counts = band == 0 ? data.Counts : partial[std::size_t(band - 1)].Counts;
        CountRows<UseTables>(args, bandStart(band), bandStart(band + 1), counts);
    });
    for (const THistogramData& part : partial)
        for (int i = 0; i < kHistArrays * kHistArrayLength; ++i)
            data.Counts[i] += part.Counts[i];
}

void SetPeaks(THistogramData& data)
{
    for (int a = haRed; a <= haValue; ++a) {
        std::uint32_t* counts = data.Array(a);
        counts[kHistPeakSlot] = std::max(counts[kHistPeakSlot], *std::max_element(counts + 1, counts + 255));
    }
    // The grey count is not kept: the slot becomes the hue peak.
    std::uint32_t* hue = data.Array(haHue);
    hue[kHuePeakSlot] = 0;
    hue[kHuePeakSlot] = *std::max_element(hue, hue + 361);
}
} // namespace

void CalcHistogramRect(const QImage& bitmap, THistogramData& data, int x1, int y1, int x2, int y2)
{
    std::memset(data.Counts, 0, sizeof data.Counts);
    if (bitmap.isNull() || bitmap.format() != QImage::Format_BGR888)
        return;
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.width());
    y2 = std::min(y2, bitmap.height());
    if (x1 >= x2 || y1 >= y2)
        return;
    const TCountArgs args {bitmap.constBits(), bitmap.bytesPerLine(), x1, x2};
    if (bitmap.width() > kDirectDivisionWidth)
        CountRect<true>(args, y1, y2, data);
    else
        CountRect<false>(args, y1, y2, data);
    SetPeaks(data);
}

void CalcHistogram(const QImage& bitmap, THistogramData& data)
{
    CalcHistogramRect(bitmap, data, 0, 0, bitmap.width(), bitmap.height());
}

void THistogramCounter::AddRows(const uchar* bits, qsizetype stride, int width, int rows)
{
    if (bits == nullptr || width <= 0 || rows <= 0)
        return;
    const TCountArgs args{bits, stride, 0, width};
    if (m_arrays == THistogramArrays::RgbBrightness) {
        std::vector<uchar> planes(std::size_t(width) * 3);
        uchar* const b = planes.data();
        uchar* const g = b + width;
        uchar* const r = g + width;
        TPlanarCounts counts(m_counts.Counts);
        for (int y = 0; y < rows; ++y) {
            const uchar* p = bits + y * stride;
            for (int x = 0; x < width; ++x, p += 3) {
                b[x] = p[0];
                g[x] = p[1];
                r[x] = p[2];
            }
            counts.CountRow(b, g, r, width);
        }
    }
    else if (width > kDirectDivisionWidth)
        CountRows<true>(args, 0, rows, m_counts.Counts);
    else
        CountRows<false>(args, 0, rows, m_counts.Counts);
}

void THistogramCounter::AddPlanes(const uchar* const* planes, qsizetype stride, int width, int rows)
{
    if (planes == nullptr || width <= 0 || rows <= 0)
        return;
    if (m_arrays == THistogramArrays::RgbBrightness) {
        TPlanarCounts counts(m_counts.Counts);
        for (int y = 0; y < rows; ++y)
            counts.CountRow(planes[0] + y * stride, planes[1] + y * stride, planes[2] + y * stride, width);
        return;
    }
    std::vector<uchar> row(std::size_t(width) * 3);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                row[std::size_t(3 * x + c)] = planes[c][y * stride + x];
        AddRows(row.data(), qsizetype(row.size()), width, 1);
    }
}

void THistogramCounter::Merge(const THistogramCounter& other)
{
    for (int i = 0; i < kHistArrays * kHistArrayLength; ++i)
        m_counts.Counts[i] += other.m_counts.Counts[i];
}

void THistogramCounter::Finish(THistogramData& data) const
{
    data = m_counts;
    SetPeaks(data);
}

