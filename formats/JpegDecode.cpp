#include "formats/JpegDecode.h"

#include "formats/JpegGuard.h"
#include "formats/PixelShuffle.h"
#include "platform/KernelLevel.h"
#include "platform/SystemErrorText.h"
#include "platform/UserFile.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// The library's module interface, for the planar rows below (installed with the library).
#include <jpegint.h>

namespace {

// Pictures whose decoded form would need more than this are refused before anything is allocated;
// the same figure bounds libjpeg's own working memory (the coefficient buffer of progressive files).
constexpr std::uint64_t kMaxOutputBytes = std::uint64_t(1) << 30;
constexpr unsigned kMaxDimension = 65535;
// The reduced decode of LoadJpegFast aims at about this many pixels.
constexpr std::uint64_t kFitPixels = 32000;
// No JPEG this program decodes from a file is larger.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(512) << 20;
// File memory a thread keeps between decodes.
constexpr std::size_t kKeptFileBytes = std::size_t(64) << 20;
// LoadJpegYCbCr reads its stream in pieces of this size.
constexpr std::size_t kStreamChunkBytes = 64 * 1024;

bool OutputTooLarge(const jpeg_decompress_struct& info, std::uint64_t limit)
{
    const std::uint64_t width = info.output_width;
    const std::uint64_t height = info.output_height;
    return width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension
        || width * height * 3 > limit;
}

bool Aborted(const std::atomic<bool>* abort)
{
    return abort != nullptr && abort->load(std::memory_order_relaxed);
}

// A row of CMYK samples as libjpeg hands them out (stored inverted, as Adobe's programs write them:
// 255 is no ink) multiplied out into blue, green, red: R = C x K / 255, G = M x K / 255,
// B = Y x K / 255. Both decoders show CMYK and YCCK pictures through this one rule.
void CmykRowToBgr(const JSAMPLE* cmyk, int width, uchar* bgr)
{
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const unsigned k = cmyk[3];
        bgr[2] = static_cast<uchar>(cmyk[0] * k / 255);
        bgr[1] = static_cast<uchar>(cmyk[1] * k / 255);
        bgr[0] = static_cast<uchar>(cmyk[2] * k / 255);
    }
}

// Rows the decode did not reach read as black rather than whatever the allocator left there.
void ClearRowsFrom(QImage& bitmap, int firstRow)
{
    for (int y = firstRow; y < bitmap.height(); ++y)
        std::memset(bitmap.scanLine(y), 0, static_cast<std::size_t>(bitmap.bytesPerLine()));
}

// The denominator 1, 2, 4 or 8 whose reduced picture lies nearest Target pixels; the first of equals wins.
unsigned FitDenominator(unsigned width, unsigned height, std::uint64_t target)
{
    unsigned best = 0;
    std::uint64_t bestDistance = UINT64_MAX;
    for (unsigned k = 0; k <= 3; ++k) {
        const std::uint64_t count = std::uint64_t(width >> k) * std::uint64_t(height >> k);
        const std::uint64_t distance = count > target ? count - target : target - count;
        if (distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    return 1u << best;
}

}  // namespace

namespace {
// Where planar rows go instead of the output rows, and the index of the next one.
struct TPlanarSink {
    TJpegYCbCrReader::TRowSink Sink;
    int Row = 0;
};
} // namespace

struct TJpegYCbCrReader::TState {
    explicit TState(QIODevice& stream) : Source(stream, kStreamChunkBytes) {}

    TJpegDeviceSource Source;
    TJpegDecompressor Decompressor;
    bool Cmyk = false;
    std::vector<JSAMPLE> CmykRow;
    TPlanarSink Sink;
};

TJpegYCbCrReader::TJpegYCbCrReader(QIODevice& stream) : m_state(std::make_unique<TState>(stream)) {}

TJpegYCbCrReader::~TJpegYCbCrReader() = default;

bool TJpegYCbCrReader::Start()
{
    if (m_width > 0 || m_failed)
        return false;
    m_failed = true;  // until the decode has started
    QIODevice& stream = *m_state->Source.device;
    const QByteArray head = stream.peek(3);
    if (head.size() < 3 || static_cast<unsigned char>(head[0]) != 0xFF
        || static_cast<unsigned char>(head[1]) != 0xD8 || static_cast<unsigned char>(head[2]) != 0xFF)
        return false;

    TJpegDecompressor& decompressor = m_state->Decompressor;
    jpeg_decompress_struct& info = decompressor.info;
    if (!decompressor.Create(static_cast<long>(kMaxOutputBytes)))
        return false;
    m_state->Source.Attach(decompressor);
    if (!GuardedJpegReadHeader(decompressor))
        return false;

    // No colour conversion: the stored components go to the rows as they are, except CMYK (and
    // YCCK, which the library turns into CMYK) which is multiplied out into RGB in Read.
    switch (info.jpeg_color_space) {
    case JCS_YCbCr:
        info.out_color_space = JCS_YCbCr;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        m_state->Cmyk = true;
        break;
    case JCS_UNKNOWN:
        break;
    default:  // grey and RGB: there is no conversion from them to YCbCr
        return false;
    }
    info.scale_num = 1;
    info.scale_denom = 1;
    if (!GuardedJpegCalcOutput(decompressor) || info.output_components != (m_state->Cmyk ? 4 : 3)
        || OutputTooLarge(info, kMaxOutputBytes) || !GuardedJpegStart(decompressor))
        return false;
    if (m_state->Cmyk)
        m_state->CmykRow.resize(static_cast<std::size_t>(info.output_width) * 4);
    m_width = static_cast<int>(info.output_width);
    m_height = static_cast<int>(info.output_height);
    m_failed = false;
    return true;
}

bool TJpegYCbCrReader::Cmyk() const { return m_state->Cmyk; }

namespace {

// The library's last step for a picture kept as Y, Cb and Cr, in place of its own (which puts the
// three samples of each pixel together): each row of the three component rows, upsampled, laid one
// after another in the output row.
void PlanarRows(j_decompress_ptr info, JSAMPIMAGE input, JDIMENSION inputRow, JSAMPARRAY output, int rows)
{
    const std::size_t width = info->output_width;
    for (int k = 0; k < rows; ++k, ++inputRow) {
        JSAMPROW out = output[k];
        for (int c = 0; c < 3; ++c)
            std::memcpy(out + c * width, input[c][inputRow], width);
    }
}

// The same rows handed to the sink in the decompressor's client data instead.
void SinkRows(j_decompress_ptr info, JSAMPIMAGE input, JDIMENSION inputRow, JSAMPARRAY, int rows)
{
    TPlanarSink& sink = *static_cast<TPlanarSink*>(info->client_data);
    for (int k = 0; k < rows; ++k, ++inputRow) {
        const uchar* const ycc[3] = {input[0][inputRow], input[1][inputRow], input[2][inputRow]};
        sink.Sink(ycc, sink.Row++);
    }
}

} // namespace

bool TJpegYCbCrReader::SetPlanar()
{
    jpeg_decompress_struct& info = m_state->Decompressor.info;
    if (m_failed || m_width == 0 || m_rowsRead > 0 || m_state->Cmyk || info.out_color_space != JCS_YCbCr
        || info.output_components != 3 || info.cconvert == nullptr)
        return false;
    info.cconvert->color_convert = PlanarRows;
    m_planar = true;
    return true;
}

bool TJpegYCbCrReader::SetPlanar(TRowSink sink)
{
    if (!sink || !SetPlanar())
        return false;
    jpeg_decompress_struct& info = m_state->Decompressor.info;
    m_state->Sink.Sink = std::move(sink);
    info.client_data = &m_state->Sink;
    info.cconvert->color_convert = SinkRows;
    return true;
}

int TJpegYCbCrReader::Read(uchar* const* rows, int count)
{
    if (m_failed || m_width == 0)
        return 0;
    count = std::min(count, m_height - m_rowsRead);
    TJpegDecompressor& decompressor = m_state->Decompressor;
    int done = 0;
    while (done < count) {
        JDIMENSION got;
        if (m_state->Cmyk) {
            JSAMPROW row = m_state->CmykRow.data();
            got = GuardedJpegReadRows(decompressor, &row, 1);
            if (got == 1)
                CmykRowToBgr(m_state->CmykRow.data(), m_width, rows[done]);
        } else {
            // The library hands out at most one row group a call; the rows it fills are ours.
            got = GuardedJpegReadRows(decompressor, const_cast<JSAMPARRAY>(rows + done),
                                      static_cast<JDIMENSION>(count - done));
        }
        if (got == 0) {
            m_failed = true;
            break;
        }
        done += static_cast<int>(got);
    }
    m_rowsRead += done;
    return done;
}

void TJpegYCbCrReader::Finish()
{
    if (!m_failed && m_width > 0 && m_rowsRead == m_height)
        GuardedJpegFinish(m_state->Decompressor);
}

void LoadJpegYCbCr(QIODevice& stream, QImage& bitmap, TDecodeProgress& progress)
{
    std::atomic<bool> ownFlag {false};
    std::atomic<bool>& aborting = progress.Aborting ? *progress.Aborting : ownFlag;

    TJpegYCbCrReader reader(stream);
    if (!reader.Start())
        aborting = true;
    if (aborting)
        return;
    const int height = reader.Height();
    QImage image(reader.Width(), height, QImage::Format_BGR888);
    if (image.isNull()) {
        aborting = true;
        return;
    }
    bitmap = std::move(image);

    progress.PerRow = 100.0 / height;
    progress.Value = 0;
    int done = 0;
    while (done < height) {
        uchar* line = bitmap.scanLine(done);
        if (reader.Read(&line, 1) != 1) {
            aborting = true;
            break;
        }
        ++done;
        if (aborting)
            break;
        progress.Value += 1;
        if (progress.OnProgress)
            progress.OnProgress(progress.Sender, static_cast<int>(std::trunc(progress.Value * progress.PerRow)));
        if (aborting)
            break;
    }

    if (aborting)
        ClearRowsFrom(bitmap, done);
    else
        reader.Finish();  // errors after the last row do not spoil the picture
}

namespace {

// libjpeg's conversion (jdcolor.c): 16-bit fixed point, the red and blue terms rounded into
// tables, the green term rounded once after its two parts are added.
struct TYccTables {
    int CrR[256], CbB[256], CrG[256], CbG[256];
    TYccTables()
    {
        constexpr int bits = 16, half = 1 << (bits - 1);
        const auto fix = [](double v) { return int(v * (1 << bits) + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const int x = i - 128;
            CrR[i] = (fix(1.40200) * x + half) >> bits;
            CbB[i] = (fix(1.77200) * x + half) >> bits;
            CrG[i] = -fix(0.71414) * x;
            CbG[i] = -fix(0.34414) * x + half;
        }
    }
};

const TYccTables& YccTables()
{
    static const TYccTables tables;
    return tables;
}

inline uchar Limit(int v) { return uchar(v < 0 ? 0 : v > 255 ? 255 : v); }

// Width pixels whose Y, Cb and Cr samples lie Step bytes apart from Luma, Blue and Red on.
void YCbCrSamplesToPlanes(const uchar* luma, const uchar* blue, const uchar* red, int step, int width, uchar* b,
                          uchar* g, uchar* r)
{
    const TYccTables& t = YccTables();
    for (int x = 0; x < width; ++x) {
        const int y = luma[x * step], cb = blue[x * step], cr = red[x * step];
        b[x] = Limit(y + t.CbB[cb]);
        g[x] = Limit(y + ((t.CbG[cb] + t.CrG[cr]) >> 16));
        r[x] = Limit(y + t.CrR[cr]);
    }
}

void YCbCrPixelsToPlanes(const uchar* ycc, int width, uchar* b, uchar* g, uchar* r)
{
    YCbCrSamplesToPlanes(ycc, ycc + 1, ycc + 2, 3, width, b, g, r);
}

#if defined(__x86_64__)
// The same products without tables, sixteen pixels at a time. Each factor above 1/2 is split into
// a whole number of 65536ths, which the shift leaves whole, and a rest that fits a 16-bit
// multiply-add with the rounding half as its second term:
//   (91881 x + 32768) >> 16 = x + ((26345 x + 2 * 16384) >> 16)                       red
//   (116130 x + 32768) >> 16 = 2 x + ((-14942 x + 2 * 16384) >> 16)                   blue
//   (-22554 b - 46802 r + 32768) >> 16 = -r + ((-22554 b + 18734 r + 32768) >> 16)    green
__attribute__((target("ssse3"))) void YCbCrPixelsToPlanesSsse3(const uchar* ycc, int width, uchar* const* planes)
{
    const __m128i zero = _mm_setzero_si128(), centre = _mm_set1_epi16(128), two = _mm_set1_epi16(2);
    const __m128i redRest = _mm_set1_epi32(26345 | (16384 << 16));
    const __m128i blueRest = _mm_set1_epi32((-14942 & 0xFFFF) | (16384 << 16));
    const __m128i greenRest = _mm_set1_epi32((-22554 & 0xFFFF) | (18734 << 16));
    const __m128i half = _mm_set1_epi32(32768);
    // (Pairs · Factors) >> 16 for the eight pixels of the two halves, packed back into 16 bits.
    const auto term = [](__m128i lo, __m128i hi, __m128i factors, __m128i add) {
        return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, factors), add), 16),
                               _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, factors), add), 16));
    };
    int x = 0;
    for (; x + 16 <= width; x += 16, ycc += 48) {
        __m128i c[3];
        SplitPixels16(ycc, c);
        __m128i out[3][2];
        for (int h = 0; h < 2; ++h) {
            const auto widen = [h, zero](__m128i v) { return h ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
            const __m128i y = widen(c[0]), b = _mm_sub_epi16(widen(c[1]), centre), r = _mm_sub_epi16(widen(c[2]), centre);
            const __m128i red = term(_mm_unpacklo_epi16(r, two), _mm_unpackhi_epi16(r, two), redRest, zero);
            const __m128i blue = term(_mm_unpacklo_epi16(b, two), _mm_unpackhi_epi16(b, two), blueRest, zero);
            const __m128i green = term(_mm_unpacklo_epi16(b, r), _mm_unpackhi_epi16(b, r), greenRest, half);
            out[0][h] = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(b, b)), blue);
            out[1][h] = _mm_add_epi16(_mm_sub_epi16(y, r), green);
            out[2][h] = _mm_add_epi16(_mm_add_epi16(y, r), red);
        }
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x), _mm_packus_epi16(out[k][0], out[k][1]));
    }
    YCbCrPixelsToPlanes(ycc, width - x, planes[0] + x, planes[1] + x, planes[2] + x);
}

// (Pairs · Factors + Add) >> 16 for the sixteen pixels of two registers of pairs, packed into 16 bits.
__attribute__((target("avx2"))) inline __m256i Term16(__m256i lo, __m256i hi, __m256i factors, __m256i add)
{
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, factors), add), 16),
                              _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, factors), add), 16));
}

// The arithmetic of the SSSE3 kernel on the thirty-two pixels of three planes at X: its unpacking and
// packing stay within each 128-bit lane, so the lanes keep their order.
__attribute__((target("avx2"))) inline void ConvertPixels32(const uchar* const* ycc, uchar* const* planes, int x)
{
    const __m256i zero = _mm256_setzero_si256(), centre = _mm256_set1_epi16(128), two = _mm256_set1_epi16(2);
    const __m256i redRest = _mm256_set1_epi32(26345 | (16384 << 16));
    const __m256i blueRest = _mm256_set1_epi32((-14942 & 0xFFFF) | (16384 << 16));
    const __m256i greenRest = _mm256_set1_epi32((-22554 & 0xFFFF) | (18734 << 16));
    const __m256i half = _mm256_set1_epi32(32768);
    __m256i c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ycc[k] + x));
    __m256i out[3][2];
    for (int h = 0; h < 2; ++h) {
        __m256i w[3];
        for (int k = 0; k < 3; ++k)
            w[k] = h ? _mm256_unpackhi_epi8(c[k], zero) : _mm256_unpacklo_epi8(c[k], zero);
        const __m256i y = w[0], b = _mm256_sub_epi16(w[1], centre), r = _mm256_sub_epi16(w[2], centre);
        const __m256i red = Term16(_mm256_unpacklo_epi16(r, two), _mm256_unpackhi_epi16(r, two), redRest, zero);
        const __m256i blue = Term16(_mm256_unpacklo_epi16(b, two), _mm256_unpackhi_epi16(b, two), blueRest, zero);
        const __m256i green = Term16(_mm256_unpacklo_epi16(b, r), _mm256_unpackhi_epi16(b, r), greenRest, half);
        out[0][h] = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(b, b)), blue);
        out[1][h] = _mm256_add_epi16(_mm256_sub_epi16(y, r), green);
        out[2][h] = _mm256_add_epi16(_mm256_add_epi16(y, r), red);
    }
    for (int k = 0; k < 3; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes[k] + x), _mm256_packus_epi16(out[k][0], out[k][1]));
}

// Thirty-two pixels at a time; the last ones the same way through a copy, the bytes past the row
// neither read nor written.
__attribute__((target("avx2"))) void YCbCrPlanesToPlanesAvx2(const uchar* const* ycc, int width, uchar* const* planes)
{
    int x = 0;
    for (; x + 32 <= width; x += 32)
        ConvertPixels32(ycc, planes, x);
    if (x < width) {
        TPlaneTail<32> tail(ycc, x, width);
        ConvertPixels32(tail.In(), tail.Out(), 0);
        tail.CopyOut(planes, x);
    }
}

#define ORVI_WIDEN(v) (h ? _mm512_unpackhi_epi8(v, zero) : _mm512_unpacklo_epi8(v, zero))
#define ORVI_TERM(lo, hi, factors, add)                                                                      \
    _mm512_packs_epi32(_mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(lo, factors), add), 16),         \
                       _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(hi, factors), add), 16))

// The green of sixty-four pixels, Y, Cb and Cr in C, by the arithmetic of the SSSE3 kernel.
__attribute__((target("avx512f,avx512bw"))) inline __m512i GreenPixels64(const __m512i* c)
{
    const __m512i zero = _mm512_setzero_si512(), centre = _mm512_set1_epi16(128);
    const __m512i greenRest = _mm512_set1_epi32((-22554 & 0xFFFF) | (18734 << 16));
    const __m512i half = _mm512_set1_epi32(32768);
    __m512i out[2];
    for (int h = 0; h < 2; ++h) {
        const __m512i y = ORVI_WIDEN(c[0]), b = _mm512_sub_epi16(ORVI_WIDEN(c[1]), centre),
                      r = _mm512_sub_epi16(ORVI_WIDEN(c[2]), centre);
        const __m512i green = ORVI_TERM(_mm512_unpacklo_epi16(b, r), _mm512_unpackhi_epi16(b, r), greenRest, half);
        out[h] = _mm512_add_epi16(_mm512_sub_epi16(y, r), green);
    }
    return _mm512_packus_epi16(out[0], out[1]);
}

// The arithmetic of the SSSE3 kernel on sixty-four pixels, Y, Cb and Cr in C, into the planes at X:
// its unpacking and packing stay within each lane, so the lanes keep their order. Only the pixels
// in Keep are written.
__attribute__((target("avx512f,avx512bw"))) inline void ConvertPixels64(const __m512i* c, uchar* const* planes, int x,
                                                                        __mmask64 keep = ~__mmask64(0))
{
    const __m512i zero = _mm512_setzero_si512(), centre = _mm512_set1_epi16(128), two = _mm512_set1_epi16(2);
    const __m512i redRest = _mm512_set1_epi32(26345 | (16384 << 16));
    const __m512i blueRest = _mm512_set1_epi32((-14942 & 0xFFFF) | (16384 << 16));
    __m512i out[3][2];
    for (int h = 0; h < 2; ++h) {
        const __m512i y = ORVI_WIDEN(c[0]), b = _mm512_sub_epi16(ORVI_WIDEN(c[1]), centre),
                      r = _mm512_sub_epi16(ORVI_WIDEN(c[2]), centre);
        const __m512i red = ORVI_TERM(_mm512_unpacklo_epi16(r, two), _mm512_unpackhi_epi16(r, two), redRest, zero);
        const __m512i blue = ORVI_TERM(_mm512_unpacklo_epi16(b, two), _mm512_unpackhi_epi16(b, two), blueRest, zero);
        out[0][h] = _mm512_add_epi16(_mm512_add_epi16(y, _mm512_add_epi16(b, b)), blue);
        out[2][h] = _mm512_add_epi16(_mm512_add_epi16(y, r), red);
    }
    _mm512_mask_storeu_epi8(planes[0] + x, keep, _mm512_packus_epi16(out[0][0], out[0][1]));
    _mm512_mask_storeu_epi8(planes[1] + x, keep, GreenPixels64(c));
    _mm512_mask_storeu_epi8(planes[2] + x, keep, _mm512_packus_epi16(out[2][0], out[2][1]));
}

// The pixels taken apart with byte permutes, sixty-four at a time.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void YCbCrPixelsToPlanesAvx512(const uchar* ycc, int width,
                                                                                    uchar* const* planes)
{
    // Channel k of pixel i is byte 3 i + k of the 192: from the first two registers below 128, else
    // from the third.
    __m512i low[3], high[3];
    alignas(64) unsigned char lowIndex[64], highIndex[64];
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 64; ++i) {
            lowIndex[i] = static_cast<unsigned char>((3 * i + k) & 127);
            highIndex[i] = static_cast<unsigned char>((3 * i + k) & 63);
        }
        low[k] = _mm512_load_si512(lowIndex);
        high[k] = _mm512_load_si512(highIndex);
    }
    const __mmask64 fromThird[3] = {~0ULL << 43, ~0ULL << 43, ~0ULL << 42}; // 3 i + k >= 128
    int x = 0;
    for (; x + 64 <= width; x += 64, ycc += 192) {
        const __m512i r0 = _mm512_loadu_si512(ycc), r1 = _mm512_loadu_si512(ycc + 64), r2 = _mm512_loadu_si512(ycc + 128);
        __m512i c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(r0, low[k], r1), fromThird[k], high[k], r2);
        ConvertPixels64(c, planes, x);
    }
    uchar* const rest[3] = {planes[0] + x, planes[1] + x, planes[2] + x};
    YCbCrPixelsToPlanesSsse3(ycc, width - x, rest);
}

// The same from three planes of samples.
__attribute__((target("avx512f,avx512bw"))) void YCbCrPlanesToPlanesAvx512(const uchar* const* ycc, int width,
                                                                           uchar* const* planes)
{
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m512i c[3] = {_mm512_loadu_si512(ycc[0] + x), _mm512_loadu_si512(ycc[1] + x),
                              _mm512_loadu_si512(ycc[2] + x)};
        ConvertPixels64(c, planes, x);
    }
    // The last pixels the same way, the bytes past the row neither read nor written.
    if (x < width) {
        const __mmask64 rest = (__mmask64(1) << (width - x)) - 1;
        const __m512i c[3] = {_mm512_maskz_loadu_epi8(rest, ycc[0] + x), _mm512_maskz_loadu_epi8(rest, ycc[1] + x),
                              _mm512_maskz_loadu_epi8(rest, ycc[2] + x)};
        ConvertPixels64(c, planes, x, rest);
    }
}

// Red is Y plus a term of Cr clamped to 0..255: Y plus the term's positive part, less its negative
// part, with saturating byte sums. The term is positive only for Cr from 128 on and negative only
// below, so each part is one byte look-up of 128 entries in registers. Blue the same of Cb; green
// as above.
struct TTermBytes {
    alignas(64) uchar RedUp[128], RedDown[128], BlueUp[128], BlueDown[128];
};

const TTermBytes& TermBytes()
{
    static const TTermBytes bytes = [] {
        const TYccTables& t = YccTables();
        TTermBytes b{};
        for (int i = 0; i < 128; ++i) {
            b.RedDown[i] = uchar(-t.CrR[i]);
            b.RedUp[i] = uchar(t.CrR[128 + i]);
            b.BlueDown[i] = uchar(-t.CbB[i]);
            b.BlueUp[i] = uchar(t.CbB[128 + i]);
        }
        return b;
    }();
    return bytes;
}

// Y plus the term of C by its parts Up and Down.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i AddTerm(__m512i y, __m512i c, const __m512i* up,
                                                                              const __m512i* down)
{
    const __mmask64 high = _mm512_movepi8_mask(c);
    return _mm512_subs_epu8(_mm512_adds_epu8(y, _mm512_maskz_permutex2var_epi8(high, up[0], c, up[1])),
                            _mm512_maskz_permutex2var_epi8(~high, down[0], c, down[1]));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void YCbCrPlanesToPlanesVbmi(const uchar* const* ycc, int width,
                                                                                 uchar* const* planes)
{
    const TTermBytes& t = TermBytes();
    const __m512i redUp[2] = {_mm512_load_si512(t.RedUp), _mm512_load_si512(t.RedUp + 64)};
    const __m512i redDown[2] = {_mm512_load_si512(t.RedDown), _mm512_load_si512(t.RedDown + 64)};
    const __m512i blueUp[2] = {_mm512_load_si512(t.BlueUp), _mm512_load_si512(t.BlueUp + 64)};
    const __m512i blueDown[2] = {_mm512_load_si512(t.BlueDown), _mm512_load_si512(t.BlueDown + 64)};
    for (int x = 0; x < width; x += 64) {
        const __mmask64 keep = width - x >= 64 ? ~__mmask64(0) : (__mmask64(1) << (width - x)) - 1;
        const __m512i c[3] = {_mm512_maskz_loadu_epi8(keep, ycc[0] + x), _mm512_maskz_loadu_epi8(keep, ycc[1] + x),
                              _mm512_maskz_loadu_epi8(keep, ycc[2] + x)};
        _mm512_mask_storeu_epi8(planes[0] + x, keep, AddTerm(c[0], c[1], blueUp, blueDown));
        _mm512_mask_storeu_epi8(planes[1] + x, keep, GreenPixels64(c));
        _mm512_mask_storeu_epi8(planes[2] + x, keep, AddTerm(c[0], c[2], redUp, redDown));
    }
}
#undef ORVI_TERM
#undef ORVI_WIDEN
#endif

} // namespace

void YCbCrRowToPlanes(const uchar* ycc, int width, uchar* const* planes)
{
#if defined(__x86_64__)
    if (KernelsHave(kKernelVbmi)) {
        YCbCrPixelsToPlanesAvx512(ycc, width, planes);
        return;
    }
    if (KernelsAtLeast(TKernelLevel::Ssse3)) {
        YCbCrPixelsToPlanesSsse3(ycc, width, planes);
        return;
    }
#endif
    YCbCrPixelsToPlanes(ycc, width, planes[0], planes[1], planes[2]);
}

void YCbCrPlanesToPlanes(const uchar* const* ycc, int width, uchar* const* planes)
{
#if defined(__x86_64__)
    if (KernelsHave(kKernelVbmi)) {
        YCbCrPlanesToPlanesVbmi(ycc, width, planes);
        return;
    }
    if (KernelsAtLeast(TKernelLevel::Avx512)) {
        YCbCrPlanesToPlanesAvx512(ycc, width, planes);
        return;
    }
    if (KernelsAtLeast(TKernelLevel::Avx2)) {
        YCbCrPlanesToPlanesAvx2(ycc, width, planes);
        return;
    }
#endif
    YCbCrSamplesToPlanes(ycc[0], ycc[1], ycc[2], 1, width, planes[0], planes[1], planes[2]);
}

bool LoadJpegYCbCrFile(const QString& path, QImage& bitmap, std::atomic<bool>* abort, QString* openError)
{
    QFile file;
    if (!OpenUserFile(file, path)) {
        if (openError)
            *openError = SystemErrorText(errno);
        return false;
    }
    std::atomic<bool> ownFlag {false};
    std::atomic<bool>& aborting = abort ? *abort : ownFlag;
    TDecodeProgress progress;
    progress.Aborting = &aborting;
    QImage ycc;
    LoadJpegYCbCr(file, ycc, progress);
    if (aborting || ycc.isNull())
        return false;
    bitmap = std::move(ycc);
    return true;
}

bool LoadJpegFast(const std::uint8_t* data, std::size_t size, QImage& bitmap, bool fit)
{
    TJpegBgrOptions options;
    options.FitPixels = fit ? kFitPixels : 0;
    options.FastDct = true;
    // Cameras embed previews of their full size (45 megapixels and more), baseline or progressive: a
    // preview is bounded as the picture loader bounds a JPEG file, by the whole decoder's limit and by
    // the blocks its data can hold (the header read refuses a preview that declares more).
    options.MaxOutputBytes = kMaxOutputBytes;
    return DecodeJpegBgr(data, size, bitmap, options);
}

bool DecodeJpegBgr(const std::uint8_t* data, std::size_t size, QImage& bitmap, const TJpegBgrOptions& options)
{
    if (data == nullptr || size == 0 || size > ULONG_MAX || Aborted(options.Abort))
        return true;
    TJpegDecompressor decompressor;
    jpeg_decompress_struct& info = decompressor.info;
    if (!decompressor.Create(static_cast<long>(kMaxOutputBytes))
        || !GuardedJpegMemorySource(decompressor, data, static_cast<unsigned long>(size))
        || !GuardedJpegReadHeader(decompressor))
        return true;
    // The library's working memory stays within the output limit too, except for the coefficients
    // of a progressive picture, which it keeps whole whatever the scale: a reduced decode (a camera
    // picture's thumbnail) needs that memory as much as the full decode does, and gets it within the
    // full decode's bound, when the file has data enough for so many blocks (a few bytes that
    // declare a huge picture would cost all that memory before the missing data shows).
    const std::uint64_t limit = std::min(options.MaxOutputBytes, kMaxOutputBytes);
    std::uint64_t working = limit;
    if (info.progressive_mode) {
        std::uint64_t blocks = 0;
        for (int c = 0; c < info.num_components; ++c)
            blocks += std::uint64_t(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks;
        if (options.MaxCoefficientBytes > 0 && blocks * DCTSIZE2 * sizeof(JCOEF) > options.MaxCoefficientBytes)
            return true;
        if (blocks * DCTSIZE2 * sizeof(JCOEF) > limit) {
            if (size < blocks / 8)
                return true;
            working = kMaxOutputBytes;
        }
    }
    info.mem->max_memory_to_use = static_cast<long>(working);
    bool cmyk = false;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
        // Blue, green, red straight from the library, whatever the file's space.
        info.out_color_space = JCS_EXT_BGR;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        // The library turns YCCK into CMYK; the rows are multiplied out here.
        info.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:  // unknown spaces are not decoded here
        return true;
    }
    info.dct_method = options.FastDct ? JDCT_IFAST : JDCT_ISLOW;
    info.scale_num = 1;
    info.scale_denom = options.FitPixels > 0 ? FitDenominator(info.image_width, info.image_height, options.FitPixels) : 1;
    if (!GuardedJpegCalcOutput(decompressor) || info.output_components != (cmyk ? 4 : 3)
        || OutputTooLarge(info, limit))
        return true;
    if (!GuardedJpegStart(decompressor))
        return true;

    QImage image(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_BGR888);
    if (image.isNull())
        return true;
    bitmap = std::move(image);

    constexpr int kBatch = 16;
    JSAMPROW rows[kBatch];
    uchar* const pixels = bitmap.bits();
    const qsizetype stride = bitmap.bytesPerLine();
    // CMYK rows come into a buffer of their own and are multiplied out from there.
    std::vector<JSAMPLE> cmykRows(cmyk ? std::size_t(info.output_width) * 4 * kBatch : 0);
    bool failed = false;
    while (info.output_scanline < info.output_height) {
        if (Aborted(options.Abort)) {
            failed = true;
            break;
        }
        const int first = static_cast<int>(info.output_scanline);
        const int count = std::min<int>(kBatch, bitmap.height() - first);
        for (int i = 0; i < count; ++i)
            rows[i] = cmyk ? cmykRows.data() + std::size_t(i) * info.output_width * 4 : pixels + (first + i) * stride;
        const JDIMENSION got = GuardedJpegReadRows(decompressor, rows, static_cast<JDIMENSION>(count));
        if (got == 0) {
            failed = true;
            break;
        }
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i)
                CmykRowToBgr(rows[i], static_cast<int>(info.output_width), pixels + (first + int(i)) * stride);
        if (options.OnProgress)
            options.OnProgress(static_cast<int>(std::uint64_t(info.output_scanline) * 100 / info.output_height));
    }

    if (failed)
        ClearRowsFrom(bitmap, static_cast<int>(info.output_scanline));
    else
        GuardedJpegFinish(decompressor);
    return failed;
}

bool DecodeJpegFile(const QString& fileName, QImage& bitmap, const TJpegBgrOptions& options)
{
    if (Aborted(options.Abort))
        return true;
    QFile file;
    if (!OpenUserFile(file, fileName))
        return true;
    const qint64 size = file.size();
    if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes)
        return true;
    // Each thread keeps the buffer for its next file (up to kKeptFileBytes): fresh memory for every
    // file costs a page fault every few kilobytes.
    thread_local std::unique_ptr<std::uint8_t[]> buffer;
    thread_local std::size_t capacity = 0;
    const auto bytes = static_cast<std::size_t>(size);
    if (bytes > capacity || capacity > kKeptFileBytes) {
        buffer.reset();
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        capacity = bytes;
    }
    const qint64 got = file.read(reinterpret_cast<char*>(buffer.get()), size);
    if (got <= 0)
        return true;
    return DecodeJpegBgr(buffer.get(), static_cast<std::size_t>(got), bitmap, options);
}
