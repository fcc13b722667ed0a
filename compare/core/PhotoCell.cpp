/*
 * Scales a picture into a box with a Lanczos-3 resampler, and can first replace its pixels with
 * clipping marks. Pixels with no channel at 255 become a grey from a brightness-adjusted table;
 * pixels with one or more channels at 255 get marking colours. DrawPhotoCell splits each row into
 * three planes and feeds them to TPhotoRows. TPhotoRows marks batches of rows through
 * TClippingMarks::MarkRow before handing them to the resampler, and the result is then drawn. On
 * x86-64, MarkRow picks a vector kernel by processor level, and each kernel hands any group
 * holding a 255 byte to MarkPixels.
 */
#include "compare/core/PhotoCell.h"

#include "formats/PixelShuffle.h"
#include "metadata/NumText.h"
#include "platform/KernelLevel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

QSize FitPhotoSize(QSize source, QSize box)
{
    // An empty source or box still gives 1 x 1, so the size handed on is never zero.
    if (source.isEmpty() || box.isEmpty())
        return QSize(1, 1);
    const double sw = source.width(), sh = source.height();
    // When the source is wider than the box in proportion, its width sets the scale; otherwise its
    // height does. Example: 4000 x 3000 into 800 x 800 tests 1 < 1.333, so s = 4000 / 800 = 5,
    // giving 800 x 600. A 3000 x 4000 source fails the test, so s = 4000 / 800 = 5, giving 600 x
    // 800. Sources smaller than the box are scaled up the same way.
    const double s = double(box.width()) / box.height() < sw / sh ? sw / box.width() : sh / box.height();
    return QSize(std::max<int>(1, int(RoundHalfEven(sw / s))), std::max<int>(1, int(RoundHalfEven(sh / s))));
}

TClippingMarks::TClippingMarks(int brightness)
{
    // Brightness is clamped to 0..255 and added after the curve y^1.1, and the sum is held at 255.
    // Example: with brightness 0, level 100 maps to 158 (100^1.1 ≈ 158.5), while level 200 would
    // give about 340 and is held at 255.
    brightness = std::clamp(brightness, 0, 255);
    for (int y = 0; y < 256; ++y)
        m_grey[std::size_t(y)] =
            uchar(std::min<std::int64_t>(255, RoundHalfEven(std::pow(double(y), 1.1)) + brightness));
}

namespace {

// The clipping colours of pixels X1..X2-1, one at a time; true when none had a channel at 255.
bool MarkPixels(const std::array<uchar, 256>& greys, const uchar* const* in, uchar* const* out, int x1, int x2,
                bool odd)
{
    bool grey = true;
    for (int x = x1; x < x2; ++x) {
        const int b = in[0][x], g = in[1][x], r = in[2][x];
        uchar ob = uchar(b), og = uchar(g), orr = uchar(r);
        // With every channel at most 254, the index stays inside the table: the three factors sum
        // to 65023, and (65023 · 254) >> 16 = 252. The zero test matters because the table's entry
        // 0 equals Brightness, so without it black would be lifted.
        if (r != 255 && g != 255 && b != 255) {
            // No channel at 255 (nearly every pixel): grey, black staying black.
            ob = og = orr = (r | g | b) ? greys[std::size_t((19442 * r + 38169 * g + 7412 * b) >> 16)] : 0;
        } else {
            grey = false;
            // N counts the channels at 255. One gives that channel alone at full strength, two are
            // striped by row, and three give one fixed colour.
            const int n = (r == 255) + (g == 255) + (b == 255);
            if (n == 1) {
                ob = b == 255 ? 255 : 0;
                og = g == 255 ? 255 : 0;
                orr = r == 255 ? 255 : 0;
            } else if (n == 2) {
                // Only odd rows clear a channel; even rows keep the pixel as it is. Example: r
                // 255, g 255, b 100 is written as r 255, g 255, b 0 on odd rows and unchanged on
                // even ones.
                if (odd) {
                    if (g == 255 && b == 255)
                        orr = 0; // green and blue: red off
                    else
                        ob = 0; // red with blue or with green: blue off
                }
            } else {
                ob = 139;
                og = 248;
                orr = 234;
            }
        }
        out[0][x] = ob;
        out[1][x] = og;
        out[2][x] = orr;
    }
    // True only when every pixel took the grey branch, so the three output planes hold equal
    // bytes.
    return grey;
}

#if defined(__x86_64__)
// Sixteen pixels at a time where none has a channel at 255, the luminance from 16-bit
// multiply-adds: 38169 g = 65536 g - 27367 g.
bool MarkPixelsSse2(const std::array<uchar, 256>& greys, const uchar* const* in, uchar* const* out, int x, int width,
                    bool odd)
{
    bool grey = true;
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(char(0xFF));
    const __m128i redGreen = _mm_set1_epi32(19442 | ((-27367 & 0xFFFF) << 16)), blue = _mm_set1_epi32(7412);
    for (; x + 16 <= width; x += 16) {
        __m128i c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[k] + x));
        const __m128i clipped =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c[0], full), _mm_cmpeq_epi8(c[1], full)), _mm_cmpeq_epi8(c[2], full));
        // A single 255 byte anywhere in the sixteen sends the whole group through MarkPixels,
        // which also reports the group as not grey.
        if (_mm_movemask_epi8(clipped) != 0) {
            // The call stands to the left of && so it runs even once Grey is false. With the
            // operands the other way round, marking would stop after the first clipped group. The
            // AVX2 and AVX-512 loops rely on the same order.
            grey = MarkPixels(greys, in, out, x, x + 16, odd) && grey;
            continue;
        }
        __m128i luma[2];
        for (int h = 0; h < 2; ++h) {
            // Widening keeps pixel order: unpacklo/hi split pixels 0..7 from 8..15, then 0..3 from
            // 4..7, and the packs rejoin them the same way, so Level[i] belongs to pixel x + i.
            const auto widen = [h, zero](__m128i v) { return h ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
            const __m128i b = widen(c[0]), g = widen(c[1]), r = widen(c[2]);
            __m128i y4[2];
            for (int q = 0; q < 2; ++q) {
                const __m128i rg = q ? _mm_unpackhi_epi16(r, g) : _mm_unpacklo_epi16(r, g);
                const __m128i b0 = q ? _mm_unpackhi_epi16(b, zero) : _mm_unpacklo_epi16(b, zero);
                const __m128i g0 = q ? _mm_unpackhi_epi16(g, zero) : _mm_unpacklo_epi16(g, zero);
                // Per pixel, the paired multiply-add gives 19442 r − 27367 g and the second gives
                // 7412 b, then g shifted up 16 is added. All inputs are below 255, so each sum is
                // positive and fits 32 bits.
                const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg, redGreen), _mm_madd_epi16(b0, blue)),
                                                  _mm_slli_epi32(g0, 16));
                y4[q] = _mm_srli_epi32(sum, 16);
            }
            // Levels are at most 252, so neither the signed pack nor the later unsigned pack
            // saturates.
            luma[h] = _mm_packs_epi32(y4[0], y4[1]);
        }
        alignas(16) uchar level[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(level), _mm_packus_epi16(luma[0], luma[1]));
        // SSE2 has no byte gather, so the sixteen table look-ups go through memory one at a time.
        for (uchar& l : level)
            l = greys[l];
        const __m128i black = _mm_cmpeq_epi8(_mm_or_si128(_mm_or_si128(c[0], c[1]), c[2]), zero);
        // Pixels whose three channels are all 0 get 0 instead of the table's entry 0.
        const __m128i levels = _mm_andnot_si128(black, _mm_load_si128(reinterpret_cast<const __m128i*>(level)));
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + x), levels);
    }
    // The last width mod 16 pixels, or the whole of a row under sixteen pixels wide, go through
    // MarkPixels.
    return MarkPixels(greys, in, out, x, width, odd) && grey;
}

// Thirty-two pixels from X on, by the arithmetic of MarkPixelsSse2 within each 128-bit lane. The
// greys are looked up in registers: sixteen byte shuffles of sixteen entries each, the table of block
// i (entries 16 i .. 16 i + 15) XORed with the one before, so that the shuffles whose index
// (the level less 16 i) is not negative add up to the level's entry; levels from 128 on the same way
// from the upper eight blocks.
struct TGreyBlocks {
    __m256i Block[16];
};

__attribute__((target("avx2"))) inline TGreyBlocks GreyBlocks(const std::array<uchar, 256>& greys)
{
    TGreyBlocks t;
    for (int i = 0; i < 16; ++i) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(greys.data() + 16 * i));
        const __m128i before = i % 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(greys.data() + 16 * (i - 1)))
                                     : _mm_setzero_si128();
        // Each block is broadcast to both 128-bit lanes because the byte shuffle indexes within
        // each lane. Example for level 37: blocks 0, 1 and 2 see indexes 37, 21 and 5, whose low
        // four bits all pick entry 5. Blocks 3..7 see negative indexes and give 0. The XOR then
        // telescopes to greys[37]. Block 8 starts again from zero, so the upper half builds the
        // same way.
        t.Block[i] = _mm256_broadcastsi128_si256(_mm_xor_si128(block, before));
    }
    return t;
}

__attribute__((target("avx2"), always_inline)) inline bool MarkPixels32(const std::array<uchar, 256>& greys,
                                                                       const TGreyBlocks& table, const uchar* const* in,
                                                                       uchar* const* out, int x, bool odd)
{
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[0] + x));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[1] + x));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[2] + x));
    const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi8(char(0xFF));
    const __m256i clipped = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, full), _mm256_cmpeq_epi8(g, full)),
                                            _mm256_cmpeq_epi8(r, full));
    // As in the SSE2 path, a 255 anywhere sends all thirty-two pixels to MarkPixels.
    if (_mm256_movemask_epi8(clipped) != 0)
        return MarkPixels(greys, in, out, x, x + 32, odd);
    const __m256i redGreen = _mm256_set1_epi32(19442 | ((-27367 & 0xFFFF) << 16)), blue = _mm256_set1_epi32(7412);
    __m256i luma[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i b16 = h ? _mm256_unpackhi_epi8(b, zero) : _mm256_unpacklo_epi8(b, zero);
        const __m256i g16 = h ? _mm256_unpackhi_epi8(g, zero) : _mm256_unpacklo_epi8(g, zero);
        const __m256i r16 = h ? _mm256_unpackhi_epi8(r, zero) : _mm256_unpacklo_epi8(r, zero);
        __m256i y4[2];
        for (int q = 0; q < 2; ++q) {
            const __m256i rg = q ? _mm256_unpackhi_epi16(r16, g16) : _mm256_unpacklo_epi16(r16, g16);
            const __m256i b0 = q ? _mm256_unpackhi_epi16(b16, zero) : _mm256_unpacklo_epi16(b16, zero);
            const __m256i g0 = q ? _mm256_unpackhi_epi16(g16, zero) : _mm256_unpacklo_epi16(g16, zero);
            const __m256i sum = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(rg, redGreen), _mm256_madd_epi16(b0, blue)), _mm256_slli_epi32(g0, 16));
            y4[q] = _mm256_srli_epi32(sum, 16);
        }
        luma[h] = _mm256_packs_epi32(y4[0], y4[1]);
    }
    const __m256i level = _mm256_packus_epi16(luma[0], luma[1]);
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i index = level, lower = _mm256_shuffle_epi8(table.Block[0], index);
    for (int i = 1; i < 8; ++i) {
        index = _mm256_sub_epi8(index, sixteen);
        lower = _mm256_xor_si256(lower, _mm256_shuffle_epi8(table.Block[i], index));
    }
    // XOR with 0x80 takes 128 from levels 128..255, so the upper eight blocks see 0..127. For
    // lower levels the upper result is meaningless but is never chosen, and the same holds for
    // Lower at levels from 128 on.
    index = _mm256_xor_si256(level, _mm256_set1_epi8(char(0x80)));
    __m256i upper = _mm256_shuffle_epi8(table.Block[8], index);
    for (int i = 9; i < 16; ++i) {
        index = _mm256_sub_epi8(index, sixteen);
        upper = _mm256_xor_si256(upper, _mm256_shuffle_epi8(table.Block[i], index));
    }
    const __m256i black = _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_or_si256(b, g), r), zero);
    // blendv takes Upper where the level's top bit is set, that is, for levels 128..255.
    const __m256i levels = _mm256_andnot_si256(black, _mm256_blendv_epi8(lower, upper, level));
    for (int k = 0; k < 3; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[k] + x), levels);
    return true;
}

// A row thirty-two pixels at a time; its last pixels the same way in a copy padded with black.
__attribute__((target("avx2"))) bool MarkPixelsAvx2(const std::array<uchar, 256>& greys, const uchar* const* in,
                                                    uchar* const* out, int width, bool odd)
{
    const TGreyBlocks table = GreyBlocks(greys);
    bool grey = true;
    int x = 0;
    for (; x + 32 <= width; x += 32)
        grey = MarkPixels32(greys, table, in, out, x, odd) && grey;
    if (x < width) {
        // The remaining width mod 32 pixels run in the padded copy. Black padding has no channel
        // at 255, so it neither forces the scalar path nor clears Grey.
        TPlaneTail<32> tail(in, x, width);
        grey = MarkPixels32(greys, table, tail.In(), tail.Out(), 0, odd) && grey;
        tail.CopyOut(out, x);
    }
    return grey;
}

// Sixty-four pixels from X on, the greys looked up in registers: two 128-byte look-ups, the
// luminance's top bit choosing between them. The rest as above.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline bool
MarkPixels64(const std::array<uchar, 256>& greys, const __m512i* table, const uchar* const* in, uchar* const* out,
             int x, bool odd)
{
    const __m512i full = _mm512_set1_epi8(char(0xFF));
    const __m512i b = _mm512_loadu_si512(in[0] + x), g = _mm512_loadu_si512(in[1] + x);
    const __m512i r = _mm512_loadu_si512(in[2] + x);
    if (_mm512_cmpeq_epi8_mask(b, full) | _mm512_cmpeq_epi8_mask(g, full) | _mm512_cmpeq_epi8_mask(r, full))
        return MarkPixels(greys, in, out, x, x + 64, odd);
    // The luminance (19442 r + 38169 g + 7412 b) >> 16 in sixteen bits: the products' high halves
    // added, plus one for each time the sum of their low halves wraps.
    const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi16(1);
    const __m512i red = _mm512_set1_epi16(19442), green = _mm512_set1_epi16(short(38169)), blue = _mm512_set1_epi16(7412);
    __m512i level[2];
    for (int h = 0; h < 2; ++h) {
        const __m512i b16 = h ? _mm512_unpackhi_epi8(b, zero) : _mm512_unpacklo_epi8(b, zero);
        const __m512i g16 = h ? _mm512_unpackhi_epi8(g, zero) : _mm512_unpacklo_epi8(g, zero);
        const __m512i r16 = h ? _mm512_unpackhi_epi8(r, zero) : _mm512_unpacklo_epi8(r, zero);
        const __m512i high = _mm512_add_epi16(
            _mm512_add_epi16(_mm512_mulhi_epu16(r16, red), _mm512_mulhi_epu16(g16, green)), _mm512_mulhi_epu16(b16, blue));
        const __m512i lowRed = _mm512_mullo_epi16(r16, red);
        const __m512i lowTwo = _mm512_add_epi16(lowRed, _mm512_mullo_epi16(g16, green));
        const __m512i lowAll = _mm512_add_epi16(lowTwo, _mm512_mullo_epi16(b16, blue));
        // Each 16-bit add of two low halves wraps at most once, and it wrapped exactly when the
        // result is below the addend it started from; the unsigned compares count those carries.
        // The unsigned high multiply lets 38169 stand as it is, though it does not fit a signed
        // 16-bit value.
        __m512i sum = _mm512_mask_add_epi16(high, _mm512_cmplt_epu16_mask(lowTwo, lowRed), high, one);
        sum = _mm512_mask_add_epi16(sum, _mm512_cmplt_epu16_mask(lowAll, lowTwo), sum, one);
        level[h] = sum;
    }
    const __m512i luma = _mm512_packus_epi16(level[0], level[1]); // lanes keep their order
    // Each two-register permute indexes 128 bytes by the low seven bits of Luma: entries 0..127
    // here, and 128..255 in the next line.
    const __m512i lower = _mm512_permutex2var_epi8(table[0], luma, table[1]);
    const __m512i upper = _mm512_permutex2var_epi8(table[2], luma, table[3]);
    __m512i levels = _mm512_mask_blend_epi8(_mm512_movepi8_mask(luma), lower, upper);
    const __m512i any = _mm512_or_si512(_mm512_or_si512(b, g), r);
    levels = _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(any, any), levels); // black stays black
    for (int k = 0; k < 3; ++k)
        _mm512_storeu_si512(out[k] + x, levels);
    return true;
}

// A row sixty-four pixels at a time; its last pixels the same way in a copy padded with black.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool
MarkPixelsAvx512(const std::array<uchar, 256>& greys, const uchar* const* in, uchar* const* out, int width, bool odd)
{
    // The 256-entry table as four 64-byte registers, loaded once per call, which is once per row.
    const __m512i table[4] = {_mm512_loadu_si512(greys.data()), _mm512_loadu_si512(greys.data() + 64),
                              _mm512_loadu_si512(greys.data() + 128), _mm512_loadu_si512(greys.data() + 192)};
    bool grey = true;
    int x = 0;
    for (; x + 64 <= width; x += 64)
        grey = MarkPixels64(greys, table, in, out, x, odd) && grey;
    if (x < width) {
        TPlaneTail<64> tail(in, x, width);
        grey = MarkPixels64(greys, table, tail.In(), tail.Out(), 0, odd) && grey;
        tail.CopyOut(out, x);
    }
    return grey;
}

// The kernel of the level the process runs at.
using TMarkKernel = bool (*)(const std::array<uchar, 256>&, const uchar* const*, uchar* const*, int, bool);
TMarkKernel MarkKernel()
{
    // The 512-bit kernel is taken only when VBMI is reported, since its byte permutes need it.
    if (KernelsHave(kKernelVbmi))
        return MarkPixelsAvx512;
    if (KernelsAtLeast(TKernelLevel::Avx2))
        return MarkPixelsAvx2;
    // SSE2 is part of every x86-64 processor, so it is the floor. The lambda captures nothing and
    // so converts to the function pointer.
    return [](const std::array<uchar, 256>& greys, const uchar* const* in, uchar* const* out, int width, bool odd) {
        return MarkPixelsSse2(greys, in, out, 0, width, odd);
    };
}
#endif

} // namespace

bool TClippingMarks::MarkRow(const uchar* const* in, uchar* const* out, int width, int y) const
{
#if defined(__x86_64__)
    // The kernel is looked up again for each row. Odd comes from the source row number, so the
    // two-channel stripes line up however the rows are batched.
    return MarkKernel()(m_grey, in, out, width, (y & 1) != 0);
#else
    return MarkPixels(m_grey, in, out, 0, width, (y & 1) != 0);
#endif
}

TPhotoRows::TPhotoRows(QSize source, QSize box, bool clipping, int brightness, QImage* target, QPoint at)
    : m_size(FitPhotoSize(source, box)), m_clipping(clipping), m_marks(brightness),
      m_resampler(std::max(1, source.width()), std::max(1, source.height()), m_size.width(), m_size.height(),
                  rfLanczos3, target, at)
{
    // Room for kAcrossRows rows of each of the three marked planes. AddRows reads the width back
    // from this size.
    if (clipping)
        m_marked.resize(std::size_t(std::max(1, source.width())) * 3 * kAcrossRows);
}

void TPhotoRows::AddRow(int y, const uchar* const* planes)
{
    // Stride 0 is enough for a single row, since only the row offset is multiplied by it.
    AddRows(y, planes, 0, 1);
}

void TPhotoRows::AddRows(int y, const uchar* const* planes, qsizetype stride, int count)
{
    if (!m_clipping) {
        m_resampler.AddPlaneRows(y, planes, stride, count);
        return;
    }
    // This is max(1, source width), recovered from the buffer's size.
    const int width = int(m_marked.size() / (3 * kAcrossRows));
    const qsizetype plane = qsizetype(width) * kAcrossRows;
    uchar* const marked[3] = {m_marked.data(), m_marked.data() + plane, m_marked.data() + 2 * plane};
    // Rows go in batches of at most kAcrossRows, since the marked buffer holds no more.
    for (int first = 0; first < count; first += kAcrossRows) {
        const int n = std::min(kAcrossRows, count - first);
        bool grey = true;
        for (int r = 0; r < n; ++r) {
            if (!m_resampler.Needs(y + first + r))
                continue;
            const qsizetype in = qsizetype(first + r) * stride, out = qsizetype(r) * width;
            const uchar* const from[3] = {planes[0] + in, planes[1] + in, planes[2] + in};
            uchar* const to[3] = {marked[0] + out, marked[1] + out, marked[2] + out};
            grey = m_marks.MarkRow(from, to, width, y + first + r) && grey;
        }
        // Every pixel grey: one plane stands for the three.
        const uchar* const rows[3] = {marked[0], grey ? marked[0] : marked[1], grey ? marked[0] : marked[2]};
        // The marked rows are packed, so their stride is Width whatever the source stride was.
        m_resampler.AddPlaneRows(y + first, rows, width, n);
    }
}

QString PhotoCellLogLine(QSize size)
{
    return QStringLiteral("リサイズしています:%1x%2").arg(size.width()).arg(size.height());
}

void DrawPhotoCell(const QImage& source, QPainter& canvas, int x, int y, int boxWidth, int boxHeight, bool clipping,
                   int brightness, const TSheetLog& log)
{
    // Any format other than BGR888 is converted first. A failed conversion gives a null image, and
    // then nothing is drawn or logged.
    const QImage picture =
        source.format() == QImage::Format_BGR888 ? source : source.convertToFormat(QImage::Format_BGR888);
    if (picture.isNull())
        return;
    TPhotoRows rows(picture.size(), QSize(boxWidth, boxHeight), clipping, brightness);
    const int width = picture.width();
    // One row's three planes, reused for every row; MarkPixels reads them as blue, green, red.
    std::vector<uchar> split(std::size_t(width) * 3);
    uchar* const planes[3] = {split.data(), split.data() + width, split.data() + 2 * width};
    for (int row = 0; row < picture.height(); ++row) {
        SplitPixelRow(picture.constScanLine(row), width, planes);
        rows.AddRow(row, planes);
    }
    // Logged once, after every row is in, with the fitted size rather than the box size.
    if (log)
        log(PhotoCellLogLine(rows.Size()));
    // Drawn with its top-left at (x, y), the box's corner, rather than centred in the box.
    canvas.drawImage(QPoint(x, y), rows.Result());
}
