#include "compare/core/PhotoCell.h"

#include "metadata/NumText.h"
#include "metadata/PixelShuffle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

QSize FitPhotoSize(QSize source, QSize box)
{
    if (source.isEmpty() || box.isEmpty())
        return QSize(1, 1);
    const double sw = source.width(), sh = source.height();
    const double s = double(box.width()) / box.height() < sw / sh ? sw / box.width() : sh / box.height();
    return QSize(std::max<int>(1, int(RoundHalfEven(sw / s))), std::max<int>(1, int(RoundHalfEven(sh / s))));
}

TClippingMarks::TClippingMarks(int brightness)
{
    brightness = std::clamp(brightness, 0, 255);
    for (int y = 0; y < 256; ++y)
        m_grey[std::size_t(y)] =
            uchar(std::min<std::int64_t>(255, RoundHalfEven(std::pow(double(y), 1.1)) + brightness));
}

namespace {

// The clipping colours of Width pixels, one at a time.
void MarkPixels(const std::array<uchar, 256>& greys, const uchar* in, uchar* out, int width, bool odd)
{
    for (const uchar* end = in + 3 * width; in != end; in += 3, out += 3) {
        const int b = in[0], g = in[1], r = in[2];
        if (r != 255 && g != 255 && b != 255) {
            // No channel at 255 (nearly every pixel): grey, black staying black.
            const uchar grey = (r | g | b) ? greys[std::size_t((19442 * r + 38169 * g + 7412 * b) >> 16)] : 0;
            out[0] = out[1] = out[2] = grey;
            continue;
        }
        const int n = (r == 255) + (g == 255) + (b == 255);
        out[0] = uchar(b);
        out[1] = uchar(g);
        out[2] = uchar(r);
        if (n == 1) {
            out[0] = b == 255 ? 255 : 0;
            out[1] = g == 255 ? 255 : 0;
            out[2] = r == 255 ? 255 : 0;
        } else if (n == 2) {
            if (odd) {
                if (g == 255 && b == 255)
                    out[2] = 0; // green and blue: red off
                else
                    out[0] = 0; // red with blue or with green: blue off
            }
        } else {
            out[0] = 139;
            out[1] = 248;
            out[2] = 234;
        }
    }
}

#if defined(__x86_64__)
// Sixteen pixels at a time where none has a channel at 255, the luminance from 16-bit
// multiply-adds: 38169 g = 65536 g - 27367 g.
__attribute__((target("ssse3"))) void MarkPixelsSsse3(const std::array<uchar, 256>& greys, const uchar* in,
                                                       uchar* out, int width, bool odd)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(char(0xFF));
    const __m128i redGreen = _mm_set1_epi32(19442 | ((-27367 & 0xFFFF) << 16)), blue = _mm_set1_epi32(7412);
    int x = 0;
    for (; x + 16 <= width; x += 16, in += 48, out += 48) {
        __m128i c[3];
        SplitPixels16(in, c);
        const __m128i clipped =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c[0], full), _mm_cmpeq_epi8(c[1], full)), _mm_cmpeq_epi8(c[2], full));
        if (_mm_movemask_epi8(clipped) != 0) {
            MarkPixels(greys, in, out, 16, odd);
            continue;
        }
        __m128i luma[2];
        for (int h = 0; h < 2; ++h) {
            const auto widen = [h, zero](__m128i v) { return h ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
            const __m128i b = widen(c[0]), g = widen(c[1]), r = widen(c[2]);
            __m128i y4[2];
            for (int q = 0; q < 2; ++q) {
                const __m128i rg = q ? _mm_unpackhi_epi16(r, g) : _mm_unpacklo_epi16(r, g);
                const __m128i b0 = q ? _mm_unpackhi_epi16(b, zero) : _mm_unpacklo_epi16(b, zero);
                const __m128i g0 = q ? _mm_unpackhi_epi16(g, zero) : _mm_unpacklo_epi16(g, zero);
                const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg, redGreen), _mm_madd_epi16(b0, blue)),
                                                  _mm_slli_epi32(g0, 16));
                y4[q] = _mm_srli_epi32(sum, 16);
            }
            luma[h] = _mm_packs_epi32(y4[0], y4[1]);
        }
        alignas(16) uchar level[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(level), _mm_packus_epi16(luma[0], luma[1]));
        for (uchar& l : level)
            l = greys[l];
        const __m128i black = _mm_cmpeq_epi8(_mm_or_si128(_mm_or_si128(c[0], c[1]), c[2]), zero);
        const __m128i grey = _mm_andnot_si128(black, _mm_load_si128(reinterpret_cast<const __m128i*>(level)));
        const __m128i channels[3] = {grey, grey, grey};
        JoinPixels16(channels, out);
    }
    MarkPixels(greys, in, out, width - x, odd);
}
#endif

} // namespace

void TClippingMarks::MarkRow(const uchar* in, uchar* out, int width, int y) const
{
    const bool odd = (y & 1) != 0;
#if defined(__x86_64__)
    static const bool ssse3 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    if (ssse3) {
        MarkPixelsSsse3(m_grey, in, out, width, odd);
        return;
    }
#endif
    MarkPixels(m_grey, in, out, width, odd);
}

TPhotoRows::TPhotoRows(QSize source, QSize box, bool clipping, int brightness)
    : m_size(FitPhotoSize(source, box)), m_clipping(clipping), m_marks(brightness),
      m_resampler(std::max(1, source.width()), std::max(1, source.height()), m_size.width(), m_size.height(),
                  rfLanczos3)
{
    if (clipping)
        m_row.resize(std::size_t(std::max(1, source.width())) * 3);
}

void TPhotoRows::AddRow(int y, const uchar* bgr)
{
    if (!m_resampler.Needs(y))
        return;
    if (m_clipping) {
        m_marks.MarkRow(bgr, m_row.data(), int(m_row.size() / 3), y);
        bgr = m_row.data();
    }
    m_resampler.AddRow(y, bgr);
}

QString PhotoCellLogLine(QSize size)
{
    return QStringLiteral("リサイズしています:%1x%2").arg(size.width()).arg(size.height());
}

void DrawPhotoCell(const QImage& source, QPainter& canvas, int x, int y, int boxWidth, int boxHeight, bool clipping,
                   int brightness, const TSheetLog& log)
{
    const QImage picture =
        source.format() == QImage::Format_BGR888 ? source : source.convertToFormat(QImage::Format_BGR888);
    if (picture.isNull())
        return;
    TPhotoRows rows(picture.size(), QSize(boxWidth, boxHeight), clipping, brightness);
    for (int row = 0; row < picture.height(); ++row)
        rows.AddRow(row, picture.constScanLine(row));
    if (log)
        log(PhotoCellLogLine(rows.Size()));
    canvas.drawImage(QPoint(x, y), rows.Result());
}
