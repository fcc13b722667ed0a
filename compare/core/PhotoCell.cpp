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

// The clipping colours of pixels X1..X2-1, one at a time.
void MarkPixels(const std::array<uchar, 256>& greys, const uchar* const* in, uchar* const* out, int x1, int x2,
                bool odd)
{
    for (int x = x1; x < x2; ++x) {
        const int b = in[0][x], g = in[1][x], r = in[2][x];
        uchar ob = uchar(b), og = uchar(g), orr = uchar(r);
        if (r != 255 && g != 255 && b != 255) {
            // No channel at 255 (nearly every pixel): grey, black staying black.
            ob = og = orr = (r | g | b) ? greys[std::size_t((19442 * r + 38169 * g + 7412 * b) >> 16)] : 0;
        } else {
            const int n = (r == 255) + (g == 255) + (b == 255);
            if (n == 1) {
                ob = b == 255 ? 255 : 0;
                og = g == 255 ? 255 : 0;
                orr = r == 255 ? 255 : 0;
            } else if (n == 2) {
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
}

#if defined(__x86_64__)
// Sixteen pixels at a time where none has a channel at 255, the luminance from 16-bit
// multiply-adds: 38169 g = 65536 g - 27367 g.
void MarkPixelsSse2(const std::array<uchar, 256>& greys, const uchar* const* in, uchar* const* out, int width,
                    bool odd)
{
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi8(char(0xFF));
    const __m128i redGreen = _mm_set1_epi32(19442 | ((-27367 & 0xFFFF) << 16)), blue = _mm_set1_epi32(7412);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[k] + x));
        const __m128i clipped =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c[0], full), _mm_cmpeq_epi8(c[1], full)), _mm_cmpeq_epi8(c[2], full));
        if (_mm_movemask_epi8(clipped) != 0) {
            MarkPixels(greys, in, out, x, x + 16, odd);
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
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[k] + x), grey);
    }
    MarkPixels(greys, in, out, x, width, odd);
}
#endif

} // namespace

void TClippingMarks::MarkRow(const uchar* const* in, uchar* const* out, int width, int y) const
{
#if defined(__x86_64__)
    MarkPixelsSse2(m_grey, in, out, width, (y & 1) != 0);
#else
    MarkPixels(m_grey, in, out, 0, width, (y & 1) != 0);
#endif
}

TPhotoRows::TPhotoRows(QSize source, QSize box, bool clipping, int brightness)
    : m_size(FitPhotoSize(source, box)), m_clipping(clipping), m_marks(brightness),
      m_resampler(std::max(1, source.width()), std::max(1, source.height()), m_size.width(), m_size.height(),
                  rfLanczos3)
{
    if (clipping)
        m_marked.resize(std::size_t(std::max(1, source.width())) * 3);
}

void TPhotoRows::AddRow(int y, const uchar* const* planes)
{
    if (!m_resampler.Needs(y))
        return;
    if (m_clipping) {
        const int width = int(m_marked.size() / 3);
        uchar* const marked[3] = {m_marked.data(), m_marked.data() + width, m_marked.data() + 2 * width};
        m_marks.MarkRow(planes, marked, width, y);
        m_resampler.AddPlanes(y, marked);
        return;
    }
    m_resampler.AddPlanes(y, planes);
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
    const int width = picture.width();
    std::vector<uchar> split(std::size_t(width) * 3);
    uchar* const planes[3] = {split.data(), split.data() + width, split.data() + 2 * width};
    for (int row = 0; row < picture.height(); ++row) {
        SplitPixelRow(picture.constScanLine(row), width, planes);
        rows.AddRow(row, planes);
    }
    if (log)
        log(PhotoCellLogLine(rows.Size()));
    canvas.drawImage(QPoint(x, y), rows.Result());
}
