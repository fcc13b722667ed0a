#include "viewer/core/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/KernelLevel.h"

#if defined(__x86_64__)
#include "formats/PixelShuffle.h"
#define ORVI_RESAMPLE_X86 1
#endif

namespace {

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

// Weights are kept in groups of this many, the last group padded with zeros; the sample planes
// are padded with as many zeros.
constexpr int kWeightGroup = 16;

} // namespace

TResampleAxis::TResampleAxis(int from, int to, int filter) : m_from(from), m_to(to)
{
    constexpr int one = 1 << kWeightBits;
    m_start.resize(std::size_t(to));
    const double scale = double(from) / to;
    if (filter == rfNone) {
        m_taps = 1;
        m_stride = kWeightGroup;
        m_weights.assign(std::size_t(to) * m_stride, 0);
        for (int i = 0; i < to; ++i) {
            m_start[std::size_t(i)] = std::min(from - 1, int((i + 0.5) * scale));
            m_weights[std::size_t(i) * m_stride] = std::int16_t(one);
        }
        MakeQuads();
        return;
    }
    const double widen = std::max(1.0, scale), support = FilterSupport(filter) * widen;
    m_taps = std::min(from, int(std::ceil(support)) * 2 + 1);
    m_stride = (m_taps + kWeightGroup - 1) / kWeightGroup * kWeightGroup;
    m_weights.assign(std::size_t(to) * m_stride, 0);
    std::vector<double> w(static_cast<std::size_t>(m_taps));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        int first = int(std::floor(centre - support)) + 1;
        first = std::clamp(first, 0, from - m_taps);
        double sum = 0;
        for (int k = 0; k < m_taps; ++k) {
            w[k] = FilterValue(filter, (first + k - centre) / widen);
            sum += w[k];
        }
        if (sum == 0) { // too far from every source pixel: the nearest one
            std::fill(w.begin(), w.end(), 0);
            w[std::clamp(int(std::lround(centre)) - first, 0, m_taps - 1)] = sum = 1;
        }
        m_start[std::size_t(i)] = first;
        int total = 0, biggest = 0;
        std::int16_t* out = &m_weights[std::size_t(i) * m_stride];
        for (int k = 0; k < m_taps; ++k) {
            out[k] = std::int16_t(std::lround(w[k] / sum * one));
            total += out[k];
            if (std::abs(out[k]) > std::abs(out[biggest]))
                biggest = k;
        }
        out[biggest] = std::int16_t(out[biggest] + (one - total));
    }
    MakeQuads();
}

void TResampleAxis::MakeQuads()
{
    // A first pixel that is not a multiple of four starts up to three earlier, with zero weights.
    m_quads = (m_taps + 6) / 4;
    m_quadWeights.assign(std::size_t(m_to) * m_quads * 2, 0);
    for (int i = 0; i < m_to; ++i) {
        const int shift = m_start[std::size_t(i)] & 3;
        std::int32_t* quads = &m_quadWeights[std::size_t(i) * m_quads * 2];
        for (int k = 0; k < m_taps; ++k) {
            const int weight = Weights(i)[k], high = (weight + 128) >> 8, low = weight - 256 * high;
            const int at = k + shift, bits = 8 * (at % 4);
            std::int32_t* quad = quads + 2 * (at / 4);
            quad[0] = std::int32_t(std::uint32_t(quad[0]) | (std::uint32_t(std::uint8_t(high)) << bits));
            quad[1] = std::int32_t(std::uint32_t(quad[1]) | (std::uint32_t(std::uint8_t(low)) << bits));
        }
    }
    // A first pixel that is odd starts one earlier, with a zero weight.
    m_pairs = (m_taps + 2) / 2;
    m_pairWeights.assign(std::size_t(m_to) * m_pairs, 0);
    for (int i = 0; i < m_to; ++i) {
        const int shift = m_start[std::size_t(i)] & 1;
        std::int32_t* pairs = &m_pairWeights[std::size_t(i) * m_pairs];
        for (int k = 0; k < m_taps; ++k) {
            const int at = k + shift;
            pairs[at / 2] = std::int32_t(std::uint32_t(pairs[at / 2])
                                         | std::uint32_t(std::uint16_t(Weights(i)[k])) << (16 * (at % 2)));
        }
    }
}

namespace {

// A row of blue, green, red into three planes of 16-bit samples.
void SplitPlanes(const uchar* in, int from, std::int16_t* b, std::int16_t* g, std::int16_t* r)
{
    for (int x = 0; x < from; ++x, in += 3) {
        b[x] = in[0];
        g[x] = in[1];
        r[x] = in[2];
    }
}

// Output pixel by pixel from pixel First on (Out points at it), each channel one dot product of the
// padded weights with the plane.
void DotPlanesFrom(const std::int16_t* const* planes, uchar* out, const TResampleAxis& across, int first)
{
    const int to = across.To(), stride = across.Stride();
    for (int x = first; x < to; ++x, out += 3) {
        const std::int16_t* w = across.Weights(x);
        for (int c = 0; c < 3; ++c) {
            const std::int16_t* p = planes[c] + across.Start(x);
            int sum = 0;
#if defined(ORVI_RESAMPLE_X86)
            __m128i acc = _mm_setzero_si128();
            for (int k = 0; k < stride; k += 8)
                acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)),
                                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k))));
            acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
            acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
            sum = _mm_cvtsi128_si32(acc);
#else
            for (int k = 0; k < stride; ++k)
                sum += w[k] * p[k];
#endif
            out[c] = ResampleClamp(sum);
        }
    }
}

void DotPlanes(const std::int16_t* const* planes, uchar* out, const TResampleAxis& across)
{
    DotPlanesFrom(planes, out, across, 0);
}

#if defined(ORVI_RESAMPLE_X86)
// SplitPlanes sixteen pixels at a time.
__attribute__((target("ssse3"))) void SplitPlanesSsse3(const uchar* in, int from, std::int16_t* b, std::int16_t* g,
                                                        std::int16_t* r)
{
    const __m128i zero = _mm_setzero_si128();
    std::int16_t* const planes[3] = {b, g, r};
    int x = 0;
    for (; x + 16 <= from; x += 16, in += 48) {
        __m128i c[3];
        SplitPixels16(in, c);
        for (int k = 0; k < 3; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x), _mm_unpacklo_epi8(c[k], zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x + 8), _mm_unpackhi_epi8(c[k], zero));
        }
    }
    SplitPlanes(in, from - x, b + x, g + x, r + x);
}

// The four sums of four output pixels' channel (one accumulator each), rounded, clamped and stored
// three bytes apart.
__attribute__((target("avx2"))) inline void StoreFourSums(const __m256i* acc, uchar* out)
{
    const __m128i round = _mm_set1_epi32(1 << (TResampleAxis::kWeightBits - 1));
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(acc[0], acc[1]), _mm256_hadd_epi32(acc[2], acc[3]));
    __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    sums = _mm_srai_epi32(_mm_add_epi32(sums, round), TResampleAxis::kWeightBits);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums, sums), _mm_setzero_si128());
    const unsigned v = unsigned(_mm_cvtsi128_si32(bytes));
    for (int j = 0; j < 4; ++j)
        out[3 * j] = uchar(v >> (8 * j));
}

// Grey: the three planes are one and the same, summed once for the three channels.
template <bool Grey>
__attribute__((target("avx2"))) void DotPlanesAvx2(const std::int16_t* const* planes, uchar* out,
                                                   const TResampleAxis& across)
{
    const int to = across.To(), stride = across.Stride();
    int x = 0;
    // Four output pixels at a time, channel by channel: their four sums come out of one reduction
    // and are rounded and clamped together.
    for (; x + 4 <= to; x += 4, out += 12) {
        const std::int16_t* w[4] = {across.Weights(x), across.Weights(x + 1), across.Weights(x + 2),
                                    across.Weights(x + 3)};
        for (int c = 0; c < (Grey ? 1 : 3); ++c) {
            __m256i acc[4];
            for (int j = 0; j < 4; ++j) {
                const std::int16_t* p = planes[c] + across.Start(x + j);
                acc[j] = _mm256_setzero_si256();
                for (int k = 0; k < stride; k += 16)
                    acc[j] = _mm256_add_epi32(
                        acc[j], _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k)),
                                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[j] + k))));
            }
            StoreFourSums(acc, out + c);
            if (Grey) {
                StoreFourSums(acc, out + 1);
                StoreFourSums(acc, out + 2);
            }
        }
    }
    DotPlanesFrom(planes, out, across, x);
}
// DotPlanesAvx2 with twice as wide multiply-adds.
template <bool Grey>
__attribute__((target("avx512bw"))) void DotPlanesAvx512(const std::int16_t* const* planes, uchar* out,
                                                         const TResampleAxis& across)
{
    const int to = across.To(), stride = across.Stride();
    // The last 16 weights when the stride is an odd number of 32s, read with a mask.
    const __mmask32 tail = stride % 32 ? 0xFFFFu : 0xFFFFFFFFu;
    int x = 0;
    for (; x + 4 <= to; x += 4, out += 12) {
        const std::int16_t* w[4] = {across.Weights(x), across.Weights(x + 1), across.Weights(x + 2),
                                    across.Weights(x + 3)};
        for (int c = 0; c < (Grey ? 1 : 3); ++c) {
            __m256i acc[4];
            for (int j = 0; j < 4; ++j) {
                const std::int16_t* p = planes[c] + across.Start(x + j);
                __m512i sum = _mm512_setzero_si512();
                int k = 0;
                for (; k + 32 <= stride; k += 32)
                    sum = _mm512_add_epi32(sum, _mm512_madd_epi16(_mm512_loadu_si512(p + k), _mm512_loadu_si512(w[j] + k)));
                if (k < stride)
                    sum = _mm512_add_epi32(sum, _mm512_madd_epi16(_mm512_maskz_loadu_epi16(tail, p + k),
                                                                  _mm512_maskz_loadu_epi16(tail, w[j] + k)));
                acc[j] = _mm256_add_epi32(_mm512_castsi512_si256(sum), _mm512_extracti64x4_epi64(sum, 1));
            }
            StoreFourSums(acc, out + c);
            if (Grey) {
                StoreFourSums(acc, out + 1);
                StoreFourSums(acc, out + 2);
            }
        }
    }
    DotPlanesFrom(planes, out, across, x);
}
#endif

// Eight output pixels at a time, the three channels together: each pixel's weights are read once
// for the three planes, and the eight sums of a channel come out of one reduction (pairs, then
// quarters, then the four lanes added up), in the pixels' order.
__attribute__((target("avx512f,avx512bw"))) void DotPlanesAvx512x8(const std::int16_t* const* planes, uchar* out,
                                                                    const TResampleAxis& across)
{
    const int to = across.To(), stride = across.Stride();
    const __mmask32 tail = stride % 32 ? 0xFFFFu : 0xFFFFFFFFu;
    const __m512i round = _mm512_set1_epi32(1 << (TResampleAxis::kWeightBits - 1)), zero = _mm512_setzero_si512();
    int x = 0;
    for (; x + 8 <= to; x += 8, out += 24) {
        __m512i acc[3][8];
        for (int j = 0; j < 8; ++j) {
            const std::int16_t* w = across.Weights(x + j);
            const int start = across.Start(x + j);
            __m512i a0 = zero, a1 = zero, a2 = zero;
            int k = 0;
            for (; k + 32 <= stride; k += 32) {
                const __m512i weights = _mm512_loadu_si512(w + k);
                a0 = _mm512_add_epi32(a0, _mm512_madd_epi16(_mm512_loadu_si512(planes[0] + start + k), weights));
                a1 = _mm512_add_epi32(a1, _mm512_madd_epi16(_mm512_loadu_si512(planes[1] + start + k), weights));
                a2 = _mm512_add_epi32(a2, _mm512_madd_epi16(_mm512_loadu_si512(planes[2] + start + k), weights));
            }
            if (k < stride) {
                const __m512i weights = _mm512_maskz_loadu_epi16(tail, w + k);
                a0 = _mm512_add_epi32(a0, _mm512_madd_epi16(_mm512_maskz_loadu_epi16(tail, planes[0] + start + k), weights));
                a1 = _mm512_add_epi32(a1, _mm512_madd_epi16(_mm512_maskz_loadu_epi16(tail, planes[1] + start + k), weights));
                a2 = _mm512_add_epi32(a2, _mm512_madd_epi16(_mm512_maskz_loadu_epi16(tail, planes[2] + start + k), weights));
            }
            acc[0][j] = a0;
            acc[1][j] = a1;
            acc[2][j] = a2;
        }
        alignas(16) uchar bytes[3][16];
        for (int c = 0; c < 3; ++c) {
            const __m512i* v = acc[c];
            __m512i pairs[4];
            for (int i = 0; i < 4; ++i)
                pairs[i] = _mm512_add_epi32(_mm512_unpacklo_epi32(v[2 * i], v[2 * i + 1]),
                                            _mm512_unpackhi_epi32(v[2 * i], v[2 * i + 1]));
            // Each 128-bit lane: the lane's part of the sums of pixels 0..3, and of 4..7.
            const __m512i low = _mm512_add_epi32(_mm512_unpacklo_epi64(pairs[0], pairs[1]),
                                                 _mm512_unpackhi_epi64(pairs[0], pairs[1]));
            const __m512i high = _mm512_add_epi32(_mm512_unpacklo_epi64(pairs[2], pairs[3]),
                                                  _mm512_unpackhi_epi64(pairs[2], pairs[3]));
            const __m512i halves = _mm512_add_epi32(_mm512_shuffle_i32x4(low, high, 0x88), _mm512_shuffle_i32x4(low, high, 0xDD));
            __m512i sums = _mm512_add_epi32(_mm512_shuffle_i32x4(halves, halves, 0x88),
                                            _mm512_shuffle_i32x4(halves, halves, 0xDD));
            sums = _mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(sums, round), TResampleAxis::kWeightBits), zero);
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes[c]), _mm512_cvtusepi32_epi8(sums));
        }
        for (int j = 0; j < 8; ++j) {
            out[3 * j] = bytes[0][j];
            out[3 * j + 1] = bytes[1][j];
            out[3 * j + 2] = bytes[2][j];
        }
    }
    DotPlanesFrom(planes, out, across, x);
}

// The kernels this processor runs, chosen once.
struct TAcrossKernels {
    void (*Split)(const uchar*, int, std::int16_t*, std::int16_t*, std::int16_t*) = SplitPlanes;
    void (*Dot)(const std::int16_t* const*, uchar*, const TResampleAxis&) = DotPlanes;
    // Dot for three planes that are one (every entry the same pointer).
    void (*DotGrey)(const std::int16_t* const*, uchar*, const TResampleAxis&) = DotPlanes;
    explicit TAcrossKernels([[maybe_unused]] TKernelLevel level)
    {
#if defined(ORVI_RESAMPLE_X86)
        if (level >= TKernelLevel::Ssse3)
            Split = SplitPlanesSsse3;
        if (level >= TKernelLevel::Avx2) {
            Dot = DotPlanesAvx2<false>;
            DotGrey = DotPlanesAvx2<true>;
        }
        if (level >= TKernelLevel::Avx512) {
            Dot = DotPlanesAvx512x8;
            DotGrey = DotPlanesAvx512<true>;
        }
#endif
    }
};

const TAcrossKernels& AcrossKernels()
{
    static const TAcrossKernels kernels[] = {TAcrossKernels(TKernelLevel::Plain), TAcrossKernels(TKernelLevel::Ssse3),
                                             TAcrossKernels(TKernelLevel::Avx2), TAcrossKernels(TKernelLevel::Avx512)};
    return kernels[int(KernelChoice().Level)];
}

} // namespace

void ResampleRowAcross(const uchar* in, uchar* out, const TResampleAxis& across, std::vector<std::int16_t>& scratch)
{
    // The row is taken apart into three planes of 16-bit samples, each followed by a group of
    // zeros for the padded weights to read, so that each output sample is one dot product; the
    // sums are exact whichever kernel adds them up.
    const int from = across.From(), plane = from + kWeightGroup;
    scratch.resize(std::size_t(plane) * 3);
    std::int16_t* planes[3] = {scratch.data(), scratch.data() + plane, scratch.data() + 2 * plane};
    const TAcrossKernels& kernels = AcrossKernels();
    kernels.Split(in, from, planes[0], planes[1], planes[2]);
    for (std::int16_t* p : planes)
        std::fill(p + from, p + plane, std::int16_t(0));
    kernels.Dot(planes, out, across);
}

void ResampleRowAcross(const uchar* const* planes, uchar* out, const TResampleAxis& across,
                       std::vector<std::int16_t>& scratch)
{
    const int from = across.From(), plane = from + kWeightGroup;
    // Planes that are one are widened and summed once.
    const bool grey = planes[0] == planes[1] && planes[1] == planes[2];
    const int count = grey ? 1 : 3;
    scratch.resize(std::size_t(plane) * count);
    std::int16_t* wide[3] = {scratch.data(), scratch.data() + plane, scratch.data() + 2 * plane};
    if (grey)
        wide[1] = wide[2] = wide[0];
    for (int c = 0; c < count; ++c) {
        const uchar* in = planes[c];
        std::int16_t* to = wide[c];
        int x = 0;
#if defined(ORVI_RESAMPLE_X86)
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= from; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x + 8), _mm_unpackhi_epi8(v, zero));
        }
#endif
        for (; x < from; ++x)
            to[x] = in[x];
        std::fill(to + from, to + plane, std::int16_t(0));
    }
    if (grey)
        AcrossKernels().DotGrey(wide, out, across);
    else
        AcrossKernels().Dot(wide, out, across);
}

namespace {

#if defined(ORVI_RESAMPLE_X86)
// A batch of rows goes across column-wise: each four source samples of the sixteen rows are one
// register, a row a 32-bit lane, so that an output pixel's sums for all sixteen rows come out of
// one register with no adding across lanes.

// Sixteen registers of sixteen 32-bit elements transposed: element E of register R becomes element
// R of register E.
__attribute__((target("avx512f"))) inline void Transpose16(__m512i* v)
{
    __m512i a[16], b[16];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        a[2 * i] = _mm512_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
        a[2 * i + 1] = _mm512_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
    }
    // In each 128-bit lane L of B[4i + j]: element 4L + j of rows 4i .. 4i + 3.
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        b[4 * i] = _mm512_unpacklo_epi64(a[4 * i], a[4 * i + 2]);
        b[4 * i + 1] = _mm512_unpackhi_epi64(a[4 * i], a[4 * i + 2]);
        b[4 * i + 2] = _mm512_unpacklo_epi64(a[4 * i + 1], a[4 * i + 3]);
        b[4 * i + 3] = _mm512_unpackhi_epi64(a[4 * i + 1], a[4 * i + 3]);
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const __m512i even = _mm512_shuffle_i32x4(b[j], b[4 + j], 0x88), odd = _mm512_shuffle_i32x4(b[j], b[4 + j], 0xDD);
        const __m512i even2 = _mm512_shuffle_i32x4(b[8 + j], b[12 + j], 0x88);
        const __m512i odd2 = _mm512_shuffle_i32x4(b[8 + j], b[12 + j], 0xDD);
        v[j] = _mm512_shuffle_i32x4(even, even2, 0x88);
        v[8 + j] = _mm512_shuffle_i32x4(even, even2, 0xDD);
        v[4 + j] = _mm512_shuffle_i32x4(odd, odd2, 0x88);
        v[12 + j] = _mm512_shuffle_i32x4(odd, odd2, 0xDD);
    }
}

// The Count rows of a plane (Stride bytes apart, From samples each) into Columns: the samples
// 4Q .. 4Q + 3 of row R as the 32-bit element Columns[16 Q + R]; Chunks groups of 64 samples, zero
// past From and for the rows past Count.
__attribute__((target("avx512f,avx512bw"))) void QuadColumns(const uchar* plane, qsizetype stride, int count, int from,
                                                             int chunks, std::int32_t* columns)
{
    const __m512i zero = _mm512_setzero_si512();
    for (int chunk = 0; chunk < chunks; ++chunk) {
        const int x = chunk * 64, left = std::clamp(from - x, 0, 64);
        const __mmask64 mask = left == 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        __m512i v[16];
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r)
            v[r] = r < count ? _mm512_maskz_loadu_epi8(mask, plane + r * stride + x) : zero;
        Transpose16(v);
#pragma GCC unroll 16
        for (int q = 0; q < 16; ++q)
            _mm512_store_si512(columns + std::size_t(chunk * 16 + q) * 16, v[q]);
    }
}

// The sums of Count planes' columns (Columns[c], from four First on) for output pixels X1 .. X2 - 1
// and the sixteen rows, rounded and clamped: Sums[c][16 X + R]. Each four samples of a row are one
// byte multiply-add with the high bytes of their weights and one with the low ones; the planes
// share the weights. The sums are exact: added up modulo 2^32, they come out right whenever the
// whole sum fits, as any sum of a row's weighted samples does.
template <int Count>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void SumColumns(const std::int32_t* const* columns, int first,
                                                                        int x1, int x2, const TResampleAxis& across,
                                                                        uchar* const* sums)
{
    const int quads = across.Quads();
    const __m512i round = _mm512_set1_epi32(1 << (TResampleAxis::kWeightBits - 1)), zero = _mm512_setzero_si512();
    for (int x = x1; x < x2; ++x) {
        const std::int32_t* w = across.QuadWeights(x);
        const std::size_t at = std::size_t(across.QuadStart(x) / 4 - first) * 16;
        // Even and odd fours in sums of their own, so that each sum waits on half as many adds.
        __m512i high[2][Count], low[2][Count];
#pragma GCC unroll 3
        for (int c = 0; c < Count; ++c)
            high[0][c] = low[0][c] = high[1][c] = low[1][c] = zero;
        int k = 0;
        for (; k + 2 <= quads; k += 2)
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                const __m512i highWeights = _mm512_set1_epi32(w[2 * (k + h)]);
                const __m512i lowWeights = _mm512_set1_epi32(w[2 * (k + h) + 1]);
#pragma GCC unroll 3
                for (int c = 0; c < Count; ++c) {
                    const __m512i samples = _mm512_load_si512(columns[c] + at + std::size_t(k + h) * 16);
                    high[h][c] = _mm512_dpbusd_epi32(high[h][c], samples, highWeights);
                    low[h][c] = _mm512_dpbusd_epi32(low[h][c], samples, lowWeights);
                }
            }
        if (k < quads) // the last four, when their number is odd
            for (int c = 0; c < Count; ++c) {
                const __m512i samples = _mm512_load_si512(columns[c] + at + std::size_t(k) * 16);
                high[0][c] = _mm512_dpbusd_epi32(high[0][c], samples, _mm512_set1_epi32(w[2 * k]));
                low[0][c] = _mm512_dpbusd_epi32(low[0][c], samples, _mm512_set1_epi32(w[2 * k + 1]));
            }
#pragma GCC unroll 3
        for (int c = 0; c < Count; ++c) {
            const __m512i sum = _mm512_add_epi32(_mm512_slli_epi32(_mm512_add_epi32(high[0][c], high[1][c]), 8),
                                                 _mm512_add_epi32(low[0][c], low[1][c]));
            const __m512i v =
                _mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(sum, round), TResampleAxis::kWeightBits), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[c] + std::size_t(x) * 16), _mm512_cvtusepi32_epi8(v));
        }
    }
}

// A 16 x 16 block of bytes transposed: byte C of register R becomes byte R of register C. Each
// round interleaves the first eight registers with the last eight, which turns the eight bits of a
// byte's place (row, then column) round by one; four rounds swap row and column.
__attribute__((target("ssse3"))) inline void Transpose16Bytes(__m128i* v)
{
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        __m128i t[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            v[i] = t[i];
    }
}

// The sums of a batch (Sums[c][16 X + R], the three planes one for grey rows) back to Count rows of
// To pixels, sixteen output pixels at a time.
__attribute__((target("ssse3"))) void SumsToRows(const uchar* const* sums, bool grey, int count, int to,
                                                  uchar* const* out)
{
    int x = 0;
    for (; x + 16 <= to; x += 16) {
        __m128i rows[3][16];
        for (int c = 0; c < (grey ? 1 : 3); ++c) {
            for (int i = 0; i < 16; ++i)
                rows[c][i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums[c] + std::size_t(x + i) * 16));
            Transpose16Bytes(rows[c]);
        }
        for (int r = 0; r < count; ++r) {
            const __m128i channels[3] = {rows[0][r], rows[grey ? 0 : 1][r], rows[grey ? 0 : 2][r]};
            MergePixels16(channels, out[r] + 3 * x);
        }
    }
    for (int r = 0; r < count; ++r)
        for (int i = x; i < to; ++i)
            for (int c = 0; c < 3; ++c)
                out[r][3 * i + c] = sums[c][std::size_t(i) * 16 + r];
}

// The AVX2 form of the same: each two source samples of a row one 32-bit element of 16-bit samples,
// eight rows to a register, so that a 16-bit multiply-add with the two weights gives their part of
// the eight rows' sums, exactly (byte multiply-adds would saturate with a sharp filter's weights).

// Eight registers of eight 32-bit elements transposed: element E of register R becomes element R of
// register E.
__attribute__((target("avx2"), always_inline)) inline void Transpose8(__m256i* v)
{
    __m256i a[8], b[8];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
        a[2 * i] = _mm256_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
        a[2 * i + 1] = _mm256_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
    }
#pragma GCC unroll 2
    for (int i = 0; i < 2; ++i) {
        b[4 * i] = _mm256_unpacklo_epi64(a[4 * i], a[4 * i + 2]);
        b[4 * i + 1] = _mm256_unpackhi_epi64(a[4 * i], a[4 * i + 2]);
        b[4 * i + 2] = _mm256_unpacklo_epi64(a[4 * i + 1], a[4 * i + 3]);
        b[4 * i + 3] = _mm256_unpackhi_epi64(a[4 * i + 1], a[4 * i + 3]);
    }
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        v[j] = _mm256_permute2x128_si256(b[j], b[4 + j], 0x20);
        v[4 + j] = _mm256_permute2x128_si256(b[j], b[4 + j], 0x31);
    }
}

// Eight rows' sixteen samples (Rows[i] + X) as eight pairs of 16-bit samples each, transposed into
// To[16 p] .. To[16 p + 7].
__attribute__((target("avx2"), always_inline)) inline void PairRows8(const uchar* const* rows, std::size_t x,
                                                                     std::int32_t* to)
{
    __m256i v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        v[i] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x)));
    Transpose8(v);
#pragma GCC unroll 8
    for (int p = 0; p < 8; ++p)
        _mm256_store_si256(reinterpret_cast<__m256i*>(to + 16 * p), v[p]);
}

// The Count rows of a plane (Stride bytes apart, From samples each) into Columns: samples 2P and
// 2P + 1 of row R as the 32-bit element Columns[16 P + R]; Chunks groups of 16 samples. Past From
// and in the rows past Count the elements are whatever is at hand: the weights there are zero, and
// the sums of the rows past Count are not used.
__attribute__((target("avx2"))) void PairColumns(const uchar* plane, qsizetype stride, int count, int from, int chunks,
                                                  std::int32_t* columns)
{
    const uchar* rows[16];
    for (int r = 0; r < 16; ++r)
        rows[r] = plane + std::min(r, count - 1) * stride;
    const int whole = std::clamp(from / 16, 0, chunks);
    for (int chunk = 0; chunk < whole; ++chunk) {
        PairRows8(rows, std::size_t(chunk) * 16, columns + std::size_t(chunk) * 128);
        PairRows8(rows + 8, std::size_t(chunk) * 16, columns + std::size_t(chunk) * 128 + 8);
    }
    if (whole < chunks) {
        // The row's last samples, in a copy.
        alignas(16) uchar last[16][16] = {};
        const uchar* copies[16];
        const int left = std::max(0, from - 16 * whole);
        for (int r = 0; r < 16; ++r) {
            std::memcpy(last[r], rows[r] + 16 * whole, std::size_t(left));
            copies[r] = last[r];
        }
        for (int chunk = whole; chunk < chunks; ++chunk) {
            PairRows8(copies, 0, columns + std::size_t(chunk) * 128);
            PairRows8(copies + 8, 0, columns + std::size_t(chunk) * 128 + 8);
            if (chunk == whole)
                std::memset(last, 0, sizeof last);
        }
    }
}

// The sums of Count planes' columns (Columns[c], from two First on) for output pixels X1 .. X2 - 1
// and the sixteen rows, rounded and clamped: Sums[c][16 X + R].
template <int Count>
__attribute__((target("avx2"))) void SumPairColumns(const std::int32_t* const* columns, int first, int x1, int x2,
                                                     const TResampleAxis& across, uchar* const* sums)
{
    const int pairs = across.Pairs();
    const __m256i round = _mm256_set1_epi32(1 << (TResampleAxis::kWeightBits - 1));
    for (int x = x1; x < x2; ++x) {
        const std::int32_t* w = across.PairWeights(x);
        const std::size_t at = std::size_t(across.PairStart(x) / 2 - first) * 16;
        __m256i acc[Count][2];
#pragma GCC unroll 3
        for (int c = 0; c < Count; ++c)
            acc[c][0] = acc[c][1] = _mm256_setzero_si256();
        for (int k = 0; k < pairs; ++k) {
            const __m256i weights = _mm256_set1_epi32(w[k]);
#pragma GCC unroll 3
            for (int c = 0; c < Count; ++c) {
                const std::int32_t* column = columns[c] + at + std::size_t(k) * 16;
                acc[c][0] = _mm256_add_epi32(
                    acc[c][0], _mm256_madd_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(column)), weights));
                acc[c][1] = _mm256_add_epi32(
                    acc[c][1], _mm256_madd_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(column + 8)), weights));
            }
        }
#pragma GCC unroll 3
        for (int c = 0; c < Count; ++c) {
            const __m256i low = _mm256_srai_epi32(_mm256_add_epi32(acc[c][0], round), TResampleAxis::kWeightBits);
            const __m256i high = _mm256_srai_epi32(_mm256_add_epi32(acc[c][1], round), TResampleAxis::kWeightBits);
            // Rows 0-3, 8-11, 4-7, 12-15 as 16-bit sums, then in order.
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums[c] + std::size_t(x) * 16),
                             _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
        }
    }
}

bool ColumnsAcross() { return KernelsHave(kKernelVnni); }

// The two ways of laying a batch's rows out in columns: by fours of bytes for the byte dot products
// of AVX-512, by twos of 16-bit samples for AVX2. A chunk is what one call of the layout's column
// step takes of a row.
struct TQuadLayout {
    static constexpr int kGroup = 4, kChunk = 64, kMinChunks = 8, kAlign = 16; // 64-byte loads
    static int Groups(const TResampleAxis& across) { return across.Quads(); }
    static int Start(const TResampleAxis& across, int x) { return across.QuadStart(x); }
    static void Columns(const uchar* plane, qsizetype stride, int count, int from, int chunks, std::int32_t* columns)
    {
        QuadColumns(plane, stride, count, from, chunks, columns);
    }
    template <int Count>
    static void Sum(const std::int32_t* const* columns, int first, int x1, int x2, const TResampleAxis& across,
                    uchar* const* sums)
    {
        SumColumns<Count>(columns, first, x1, x2, across, sums);
    }
};

struct TPairLayout {
    static constexpr int kGroup = 2, kChunk = 16, kMinChunks = 32, kAlign = 8; // 32-byte loads
    static int Groups(const TResampleAxis& across) { return across.Pairs(); }
    static int Start(const TResampleAxis& across, int x) { return across.PairStart(x); }
    static void Columns(const uchar* plane, qsizetype stride, int count, int from, int chunks, std::int32_t* columns)
    {
        PairColumns(plane, stride, count, from, chunks, columns);
    }
    template <int Count>
    static void Sum(const std::int32_t* const* columns, int first, int x1, int x2, const TResampleAxis& across,
                    uchar* const* sums)
    {
        SumPairColumns<Count>(columns, first, x1, x2, across, sums);
    }
};

// Up to sixteen rows across column-wise, a strip of columns at a time so that the columns stay in
// the nearest cache while their sums are taken.
template <class TLayout>
void RowsAcrossByColumns(const uchar* const* planes, qsizetype stride, int count, uchar* const* out,
                         const TResampleAxis& across, TAcrossScratch& scratch)
{
    constexpr int group = TLayout::kGroup, chunkSamples = TLayout::kChunk, chunkGroups = chunkSamples / group;
    const int from = across.From(), to = across.To(), groups = TLayout::Groups(across);
    const bool grey = planes[0] == planes[1] && planes[1] == planes[2];
    const int planeCount = grey ? 1 : 3;
    // A strip: a whole number of chunks, room for at least one output pixel.
    const int stripChunks = std::max(TLayout::kMinChunks, (groups + chunkGroups - 1) / chunkGroups + 2);
    const std::size_t plane = std::size_t(stripChunks) * chunkGroups * 16;
    scratch.Columns.resize(plane * planeCount + TLayout::kAlign);
    std::int32_t* columns = scratch.Columns.data();
    columns += (TLayout::kAlign - (reinterpret_cast<std::uintptr_t>(columns) / sizeof(std::int32_t)) % TLayout::kAlign)
               % TLayout::kAlign;
    const std::int32_t* const strip[3] = {columns, columns + plane, columns + 2 * plane};
    const std::size_t sumPlane = std::size_t(to + 15) / 16 * 256;
    scratch.Sums.resize(sumPlane * 3);
    uchar* const sums[3] = {scratch.Sums.data(), scratch.Sums.data() + (grey ? 0 : sumPlane),
                            scratch.Sums.data() + (grey ? 0 : 2 * sumPlane)};
    for (int x1 = 0; x1 < to;) {
        const int chunk = TLayout::Start(across, x1) / chunkSamples, first = chunk * chunkGroups;
        const int end = first + stripChunks * chunkGroups;
        int x2 = x1 + 1;
        while (x2 < to && TLayout::Start(across, x2) / group + groups <= end)
            ++x2;
        const int chunks = std::min(stripChunks, (TLayout::Start(across, x2 - 1) / group + groups - first
                                                  + chunkGroups - 1) / chunkGroups);
        for (int c = 0; c < planeCount; ++c)
            TLayout::Columns(planes[c] + chunkSamples * chunk, stride, count, from - chunkSamples * chunk, chunks,
                             columns + c * plane);
        if (grey)
            TLayout::template Sum<1>(strip, first, x1, x2, across, sums);
        else
            TLayout::template Sum<3>(strip, first, x1, x2, across, sums);
        x1 = x2;
    }
    SumsToRows(sums, grey, count, to, out);
}
#endif

} // namespace

void ResampleRowsAcross(const uchar* const* planes, qsizetype stride, int count, uchar* const* out,
                        const TResampleAxis& across, TAcrossScratch& scratch)
{
    for (int first = 0; first < count; first += kAcrossRows) {
        const int n = std::min(kAcrossRows, count - first);
        const qsizetype skip = qsizetype(first) * stride;
        const uchar* const rows[3] = {planes[0] + skip, planes[1] + skip, planes[2] + skip};
#if defined(ORVI_RESAMPLE_X86)
        // A few rows go faster one by one: the sums of a batch cost the same for any number of rows.
        if (n >= 4 && ColumnsAcross()) {
            RowsAcrossByColumns<TQuadLayout>(rows, stride, n, out + first, across, scratch);
            continue;
        }
        if (n >= 4 && KernelsAtLeast(TKernelLevel::Avx2)) {
            RowsAcrossByColumns<TPairLayout>(rows, stride, n, out + first, across, scratch);
            continue;
        }
#endif
        for (int r = 0; r < n; ++r) {
            const qsizetype at = qsizetype(r) * stride;
            const uchar* const row[3] = {rows[0] + at, rows[1] + at, rows[2] + at};
            ResampleRowAcross(row, out[first + r], across, scratch.Wide);
        }
    }
}

namespace {

#if defined(ORVI_RESAMPLE_X86)
// SumRowsDown sixteen samples at a time, their sums kept in a register over every tap: two rows at a
// time, their samples side by side for one multiply-add.
__attribute__((target("avx512f,avx512bw"))) void SumRowsDownAvx512(const uchar* const* in, const std::int16_t* w,
                                                                    int taps, int n, uchar* out)
{
    const __m512i round = _mm512_set1_epi32(1 << (TResampleAxis::kWeightBits - 1)), zero = _mm512_setzero_si512();
    int i = 0;
    // Thirty-two at a time: the two rows' samples widened to 16 bits and interleaved within each
    // 128-bit lane, the sums of samples 0-3 of each lane's eight in one register and 4-7 in another,
    // which packing puts back in order.
#define ORVI_WORDS(row) _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)))
    for (; i + 32 <= n; i += 32) {
        __m512i low = zero, high = zero;
        int k = 0;
        for (; k < taps; k += 2) {
            const bool pair = k + 1 < taps;
            if (w[k] == 0 && (!pair || w[k + 1] == 0))
                continue;
            const __m512i weights = _mm512_set1_epi32(int(std::uint16_t(w[k])) | (pair ? int(w[k + 1]) * 65536 : 0));
            const __m512i a = ORVI_WORDS(in[k] + i), b = pair ? ORVI_WORDS(in[k + 1] + i) : zero;
            low = _mm512_add_epi32(low, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), weights));
            high = _mm512_add_epi32(high, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), weights));
        }
        low = _mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(low, round), TResampleAxis::kWeightBits), zero);
        high = _mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(high, round), TResampleAxis::kWeightBits), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtusepi16_epi8(_mm512_packs_epi32(low, high)));
    }
#undef ORVI_WORDS
#define ORVI_SAMPLES(row) _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)))
    for (; i + 16 <= n; i += 16) {
        __m512i acc = zero;
        int k = 0;
        for (; k + 1 < taps; k += 2) {
            if (w[k] == 0 && w[k + 1] == 0)
                continue;
            const __m512i weights = _mm512_set1_epi32(int(std::uint16_t(w[k])) | (int(w[k + 1]) * 65536));
            const __m512i pair = _mm512_or_si512(ORVI_SAMPLES(in[k] + i), _mm512_slli_epi32(ORVI_SAMPLES(in[k + 1] + i), 16));
            acc = _mm512_add_epi32(acc, _mm512_madd_epi16(pair, weights));
        }
        if (k < taps && w[k] != 0)
            acc = _mm512_add_epi32(acc, _mm512_madd_epi16(ORVI_SAMPLES(in[k] + i), _mm512_set1_epi32(int(std::uint16_t(w[k])))));
        const __m512i v = _mm512_max_epi32(_mm512_srai_epi32(_mm512_add_epi32(acc, round), TResampleAxis::kWeightBits), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm512_cvtusepi32_epi8(v));
    }
#undef ORVI_SAMPLES
    for (; i < n; ++i) {
        int sum = 0;
        for (int k = 0; k < taps; ++k)
            sum += w[k] * in[k][i];
        out[i] = ResampleClamp(sum);
    }
}

// The same sixteen samples at a time in AVX2 registers, from the 32-sample step above.
__attribute__((target("avx2"))) void SumRowsDownAvx2(const uchar* const* in, const std::int16_t* w, int taps, int n,
                                                      uchar* out)
{
    const __m256i round = _mm256_set1_epi32(1 << (TResampleAxis::kWeightBits - 1)), zero = _mm256_setzero_si256();
    int i = 0;
#define ORVI_WORDS(row) _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)))
    for (; i + 16 <= n; i += 16) {
        __m256i low = zero, high = zero;
        for (int k = 0; k < taps; k += 2) {
            const bool pair = k + 1 < taps;
            if (w[k] == 0 && (!pair || w[k + 1] == 0))
                continue;
            const __m256i weights = _mm256_set1_epi32(int(std::uint16_t(w[k])) | (pair ? int(w[k + 1]) * 65536 : 0));
            const __m256i a = ORVI_WORDS(in[k] + i), b = pair ? ORVI_WORDS(in[k + 1] + i) : zero;
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), weights));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), weights));
        }
        low = _mm256_srai_epi32(_mm256_add_epi32(low, round), TResampleAxis::kWeightBits);
        high = _mm256_srai_epi32(_mm256_add_epi32(high, round), TResampleAxis::kWeightBits);
        const __m256i words = _mm256_packs_epi32(low, high); // in order within each lane
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
#undef ORVI_WORDS
    for (; i < n; ++i) {
        int sum = 0;
        for (int k = 0; k < taps; ++k)
            sum += w[k] * in[k][i];
        out[i] = ResampleClamp(sum);
    }
}
#endif

// The weighted sum of the Taps rows In[0], In[1], ... with weights W, N samples, into Out.
void SumRowsDown(const uchar* const* in, const std::int16_t* w, int taps, int n, uchar* out, std::vector<int>& acc)
{
#if defined(ORVI_RESAMPLE_X86)
    if (KernelsAtLeast(TKernelLevel::Avx512)) {
        SumRowsDownAvx512(in, w, taps, n, out);
        return;
    }
    if (KernelsAtLeast(TKernelLevel::Avx2)) {
        SumRowsDownAvx2(in, w, taps, n, out);
        return;
    }
#endif
    acc.assign(std::size_t(n), 0);
    int* a = acc.data();
    int k = 0;
#if defined(ORVI_RESAMPLE_X86)
    // Two rows at a time: their samples side by side, one multiply-add for the pair.
    const __m128i zero = _mm_setzero_si128();
    for (; k + 1 < taps; k += 2) {
        if (w[k] == 0 && w[k + 1] == 0)
            continue;
        const __m128i weights = _mm_set1_epi32(int(std::uint16_t(w[k])) | (int(w[k + 1]) << 16));
        const uchar* r0 = in[k];
        const uchar* r1 = in[k + 1];
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m128i s0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + i)), zero);
            const __m128i s1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + i)), zero);
            __m128i* to = reinterpret_cast<__m128i*>(a + i);
            _mm_storeu_si128(to, _mm_add_epi32(_mm_loadu_si128(to), _mm_madd_epi16(_mm_unpacklo_epi16(s0, s1), weights)));
            _mm_storeu_si128(to + 1,
                             _mm_add_epi32(_mm_loadu_si128(to + 1), _mm_madd_epi16(_mm_unpackhi_epi16(s0, s1), weights)));
        }
        for (; i < n; ++i)
            a[i] += w[k] * r0[i] + w[k + 1] * r1[i];
    }
#endif
    for (; k < taps; ++k) {
        const int wk = w[k];
        if (wk == 0)
            continue;
        const uchar* r = in[k];
        for (int i = 0; i < n; ++i)
            a[i] += wk * r[i];
    }
    for (int i = 0; i < n; ++i)
        out[i] = ResampleClamp(a[i]);
}

} // namespace

void ResampleRowDown(const uchar* const* rows, int y, const TResampleAxis& down, int n, uchar* out,
                     std::vector<int>& acc)
{
    SumRowsDown(rows + (down.Start(y) - down.FirstUsed()), down.Weights(y), down.Taps(), n, out, acc);
}

namespace {

// The axes made lately on this thread: pictures of one size resized into one box (a sheet's cells)
// take the same axes again and again, whose weights cost a sine or two each to make.
const TResampleAxis& RecentAxis(int from, int to, int filter)
{
    struct TEntry {
        int From, To, Filter;
        TResampleAxis Axis;
    };
    thread_local std::vector<TEntry> recent;
    for (const TEntry& e : recent)
        if (e.From == from && e.To == to && e.Filter == filter)
            return e.Axis;
    if (recent.size() >= 8)
        recent.erase(recent.begin());
    recent.push_back({from, to, filter, TResampleAxis(from, to, filter)});
    return recent.back().Axis;
}

} // namespace

namespace {

bool HoldsOutput(const QImage* target, QPoint at, int width, int height)
{
    return target && target->format() == QImage::Format_BGR888
           && QRect(QPoint(0, 0), target->size()).contains(QRect(at, QSize(width, height)));
}

} // namespace

TRowResampler::TRowResampler(int sourceWidth, int sourceHeight, int width, int height, int filter, QImage* target,
                             QPoint at)
    : m_across(RecentAxis(sourceWidth, width, filter)), m_down(RecentAxis(sourceHeight, height, filter)),
      m_target(HoldsOutput(target, at, width, height) ? target : nullptr), m_at(at),
      m_out(m_target ? QImage() : QImage(width, height, QImage::Format_BGR888)),
      m_ringRows(m_down.Taps() + kAcrossRows - 1)
{
    m_ring.resize(std::size_t(m_ringRows) * width * 3);
    m_taps.resize(std::size_t(m_down.Taps()));
}

uchar* TRowResampler::RingRow(int y)
{
    return &m_ring[std::size_t((y - m_down.FirstUsed()) % m_ringRows) * m_across.To() * 3];
}

void TRowResampler::Down(int y)
{
    // Every output row whose last source row this is: its rows are all in the ring.
    const int n = m_across.To() * 3;
    while (m_nextOut < m_down.To() && m_down.Start(m_nextOut) + m_down.Taps() - 1 <= y) {
        for (int k = 0; k < m_down.Taps(); ++k)
            m_taps[std::size_t(k)] = RingRow(m_down.Start(m_nextOut) + k);
        uchar* row = m_target ? m_target->scanLine(m_at.y() + m_nextOut) + 3 * m_at.x()
                     : m_out.isNull() ? nullptr
                                      : m_out.scanLine(m_nextOut);
        if (row)
            SumRowsDown(m_taps.data(), m_down.Weights(m_nextOut), m_down.Taps(), n, row, m_acc);
        ++m_nextOut;
    }
}

void TRowResampler::AddRow(int y, const uchar* bgr)
{
    if (!Needs(y))
        return;
    ResampleRowAcross(bgr, RingRow(y), m_across, m_scratch);
    Down(y);
}

void TRowResampler::AddPlanes(int y, const uchar* const* planes)
{
    AddPlaneRows(y, planes, 0, 1);
}

void TRowResampler::AddPlaneRows(int y, const uchar* const* planes, qsizetype stride, int count)
{
    // The buffers stay with the thread: a sheet's worker resizes picture after picture.
    thread_local TAcrossScratch scratch;
    // A batch at most as long as the ring has room for beyond the filter's span.
    const int first = std::max(y, m_down.FirstUsed()), end = std::min(y + count, m_down.EndUsed());
    for (int at = first; at < end; at += kAcrossRows) {
        const int n = std::min(kAcrossRows, end - at);
        const qsizetype skip = qsizetype(at - y) * stride;
        const uchar* const rows[3] = {planes[0] + skip, planes[1] + skip, planes[2] + skip};
        uchar* out[kAcrossRows];
        for (int r = 0; r < n; ++r)
            out[r] = RingRow(at + r);
        ResampleRowsAcross(rows, stride, n, out, m_across, scratch);
        Down(at + n - 1);
    }
}

QImage TRowResampler::Result() { return Done() ? m_out : QImage(); }
