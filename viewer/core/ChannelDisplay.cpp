#include "viewer/core/ChannelDisplay.h"

#include "colour/ColourConvert.h"
#include "formats/BitmapHelpers.h"
#include "formats/JpegDecode.h"
#include "metadata/NumText.h"
#include "platform/Cpus.h"
#include "platform/KernelLevel.h"
#include "platform/FreshMemory.h"
#include "platform/SystemErrorText.h"
#include "platform/UserFile.h"
#include "viewer/core/DisplayTurn.h"

#include <QFile>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {
constexpr QImage::Format kFormat = QImage::Format_BGR888;

// One pass over every pixel of a row: Rule(pixel) with the three bytes blue, green, red.
template <class TRule>
inline void ForEachPixel(uchar* p, int width, TRule rule)
{
    for (uchar* end = p + 3 * width; p != end; p += 3)
        rule(p);
}

// Clipped pixels are few in a photograph, so the rules test for them first and keep the common path
// short; this measures faster than masks computed for every pixel.
inline bool AnyClipped(const uchar* p) { return (p[0] == 255) | (p[1] == 255) | (p[2] == 255); }
inline bool AllClipped(const uchar* p) { return (p[0] & p[1] & p[2]) == 255; }

// The pass of one row for Type; Odd tells the row's parity (only the all-channel rule cares).
void PassRow(int type, uchar* row, int width, bool odd)
{
    switch (type) {
    case cdRed:
        ForEachPixel(row, width, [](uchar* p) { p[0] = p[1] = p[2]; });
        break;
    case cdBlue:
        ForEachPixel(row, width, [](uchar* p) { p[1] = p[2] = p[0]; });
        break;
    case cdGreen:
        ForEachPixel(row, width, [](uchar* p) { p[0] = p[2] = p[1]; });
        break;
    case cdBlinkAll:
        // One clipped channel: the other two become 0; two: on odd rows the third becomes 0; three:
        // white stays white. Either way the clipped channels stay 255 and the others become 0.
        ForEachPixel(row, width, [odd](uchar* p) {
            if (!AnyClipped(p))
                return;
            const int n = (p[0] == 255) + (p[1] == 255) + (p[2] == 255);
            if (n == 2 && !odd)
                return;
            for (int i = 0; i < 3; ++i)
                if (p[i] != 255)
                    p[i] = 0;
        });
        break;
    case cdBlinkBlue:
    case cdBlinkRed:
    case cdBlinkGreen: {
        const int k = type == cdBlinkBlue ? 0 : type == cdBlinkRed ? 2 : 1;
        ForEachPixel(row, width, [k](uchar* p) {
            if (p[k] == 255) {
                p[0] = static_cast<uchar>(255 - p[0]);
                p[1] = static_cast<uchar>(255 - p[1]);
                p[2] = static_cast<uchar>(255 - p[2]);
            }
        });
        break;
    }
    case cdBlinkWhite:
        ForEachPixel(row, width, [](uchar* p) {
            if (AllClipped(p))
                p[0] = p[1] = p[2] = 0;
        });
        break;
    case cdRedOver:
    case cdGreenOver:
    case cdBlueOver: {
        const int k = type == cdRedOver ? 2 : type == cdGreenOver ? 1 : 0;
        ForEachPixel(row, width, [k](uchar* p) {
            const uchar v = p[k];
            if (v == 255) {
                p[0] = p[1] = p[2] = 0;
                p[k] = 255;
            } else {
                p[0] = p[1] = p[2] = v;
            }
        });
        break;
    }
    case cdWhiteOver:
        ForEachPixel(row, width, [](uchar* p) {
            if (AllClipped(p)) {
                p[1] = 0; // magenta
            } else {
                p[0] = p[1] = p[2] = static_cast<uchar>(LuminanceGrey(p[2], p[1], p[0]));
            }
        });
        break;
    default: // cdPictureCheck: the picture as it is
        break;
    }
}

// Dest becomes a copy of the 24-bit Source. A frame of the same size that nobody else holds is
// written over: fresh memory of a camera-sized picture costs more to map than to copy.
void CopyPixels(const QImage& source, QImage& dest)
{
    if (dest.size() != source.size() || dest.format() != source.format() || !dest.isDetached()
        || dest.bytesPerLine() != source.bytesPerLine()) {
        dest = source.copy();
        return;
    }
    const qsizetype line = source.bytesPerLine();
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(dest.scanLine(y), source.constScanLine(y), static_cast<std::size_t>(line));
}
} // namespace

QString ChannelWorkingText(int type)
{
    switch (type) {
    case cdRed:
    case cdBlue:
    case cdGreen:
    case cdAll:
    case cdRedOver:
    case cdGreenOver:
    case cdBlueOver:
    case cdWhiteOver:
    case cdPictureCheck:
        return QStringLiteral("チャンネル抽出");
    case cdBlinkAll:
        return QStringLiteral("色飛び判定中");
    case cdBlinkBlue:
        return QStringLiteral("青飛び判定中");
    case cdBlinkRed:
        return QStringLiteral("赤飛び判定中");
    case cdBlinkGreen:
        return QStringLiteral("緑飛び判定中");
    case cdBlinkWhite:
        return QStringLiteral("白飛び判定中");
    case cdColourManaged:
        return QStringLiteral("色校正処理中");
    case cdYCbCrWarning:
        return QStringLiteral("RGB色域判定中");
    default:
        return QString();
    }
}

QString ChannelLabel(int type)
{
    switch (type) {
    case cdRed:
        return QStringLiteral("RED");
    case cdBlue:
        return QStringLiteral("BLUE");
    case cdGreen:
        return QStringLiteral("GREEN");
    case cdRedOver:
        return QStringLiteral("赤飛び域");
    case cdGreenOver:
        return QStringLiteral("緑飛び域");
    case cdBlueOver:
        return QStringLiteral("青飛び域");
    case cdWhiteOver:
        return QStringLiteral("白飛び域");
    case cdYCbCrWarning:
        return QStringLiteral("YCbCr警告");
    case cdPictureCheck:
        return QStringLiteral("画像判定");
    default:
        return QString();
    }
}

bool IsChannelBlink(int type) { return type >= cdBlinkAll && type <= cdBlinkWhite; }

bool HasChannelPixelPass(int type)
{
    return (type >= cdRed && type <= cdWhiteOver && type != cdAll) || type == cdPictureCheck;
}

bool ChannelPixelPass(int type, QImage& bitmap, const std::function<void(int row)>& progress)
{
    if (bitmap.format() != kFormat || !HasChannelPixelPass(type))
        return false;
    const int width = bitmap.width();
    const int height = bitmap.height();
    for (int y = 0; y < height; ++y) {
        if (y % 100 == 0 && progress)
            progress(y);
        if (type != cdPictureCheck)
            PassRow(type, bitmap.scanLine(y), width, (y & 1) != 0);
    }
    return true;
}

void BlackOutClipped(QImage& bitmap)
{
    if (bitmap.format() != kFormat)
        return;
    const int width = bitmap.width();
    for (int y = 0; y < bitmap.height(); ++y) {
        ForEachPixel(bitmap.scanLine(y), width, [](uchar* p) {
            if (AnyClipped(p))
                p[0] = p[1] = p[2] = 0;
        });
    }
}

namespace {
// The warning of one raw pixel as defined: Y, Cb and Cr converted without clamping, R, G and B each
// rounded halves to even; luminance grey when all three lie in 0..255, else pure red.
void ExactWarningPixel(int luma, int cb, int cr, uchar* out)
{
    double r, g, b;
    YCbCrToRGB(luma, cb, cr, r, g, b);
    const std::int64_t red = RoundHalfEven(r), green = RoundHalfEven(g), blue = RoundHalfEven(b);
    if (red < 0 || red > 255 || green < 0 || green > 255 || blue < 0 || blue > 255) {
        out[0] = 0;
        out[1] = 0;
        out[2] = 255;
    } else {
        out[0] = out[1] = out[2] = static_cast<uchar>(
            LuminanceGrey(static_cast<unsigned>(red), static_cast<unsigned>(green), static_cast<unsigned>(blue)));
    }
}

// The warning of every Y for one pair (Cb, Cr). The conversion adds to Y a term of Cb and Cr for
// each of R, G and B. Where no term lies within 1e-6 of a half, Y + term rounds to Y + round(term)
// for every Y: the sums stay below 512, so the floating additions err by 2^-44 at most in all, far
// too little to carry a sum across a half. Then R, G and B are Y plus fixed integers, the pixel
// lies inside for one run of Ys, and its grey is (65023 Y + Offset) >> 16, as 65023 = 19442 + 38169 +
// 7412. The few pairs with a term at a half (only G has them, for 8 pairs) round by Y's parity and
// take the exact conversion.
struct TWarningEntry {
    std::int32_t Offset; // 19442 x R's integer + 38169 x G's + 7412 x B's
    std::int16_t Low;    // the least Y inside, or kExactPair
    std::int16_t Span;   // how many Ys from Low on lie inside; 0 for none
};
constexpr std::int16_t kExactPair = 0x4000;

bool NearHalf(double term)
{
    return std::fabs(term - std::floor(term) - 0.5) < 1e-6;
}

const TWarningEntry* WarningTable()
{
    static const std::vector<TWarningEntry> table = [] {
        std::vector<TWarningEntry> t(65536);
        for (int cb = 0; cb < 256; ++cb)
            for (int cr = 0; cr < 256; ++cr) {
                TWarningEntry& e = t[std::size_t(cb << 8 | cr)];
                double r, g, b;
                YCbCrToRGB(0, cb, cr, r, g, b);
                if (NearHalf(r) || NearHalf(g) || NearHalf(b)) {
                    e = {0, kExactPair, 0};
                    continue;
                }
                // Rounding halves to even is the processor's own rounding (std::rint), done inline.
                const int kr = static_cast<int>(std::rint(r));
                const int kg = static_cast<int>(std::rint(g));
                const int kb = static_cast<int>(std::rint(b));
                const int low = std::max({0, -kr, -kg, -kb});
                const int high = std::min({255, 255 - kr, 255 - kg, 255 - kb});
                e.Offset = 19442 * kr + 38169 * kg + 7412 * kb;
                e.Low = static_cast<std::int16_t>(low);
                e.Span = static_cast<std::int16_t>(std::max(0, high - low + 1));
            }
        return t;
    }();
    return table.data();
}

// The warning map of Width raw pixels into Out, one at a time: their Y, Cb and Cr samples Step bytes
// apart from Luma, Blue and Red on.
void WarningSamples(const TWarningEntry* table, const uchar* luma0, const uchar* blue, const uchar* red, int step,
                    uchar* out, int width)
{
    {
        uchar* q = out;
        for (int x = 0; x < width; ++x, q += 3) {
            const uchar p[3] = {luma0[x * step], blue[x * step], red[x * step]};
            const unsigned luma = p[0];
            const TWarningEntry e = table[unsigned(p[1]) << 8 | p[2]];
            if (luma - unsigned(e.Low) < unsigned(e.Span)) { // a Y below Low wraps round and fails too
                // The sum is that of the grey, at most 65023 x 255; unsigned wrap-round cancels out.
                q[0] = q[1] = q[2] = static_cast<uchar>((65023u * luma + unsigned(e.Offset)) >> 16);
            } else if (e.Low != kExactPair) {
                q[0] = 0;
                q[1] = 0;
                q[2] = 255;
            } else {
                ExactWarningPixel(p[0], p[1], p[2], q);
            }
        }
    }
}

void WarningPixels(const TWarningEntry* table, const uchar* in, uchar* out, int width)
{
    WarningSamples(table, in, in + 1, in + 2, 3, out, width);
}

#if defined(__x86_64__)
// Byte permutes for sixty-four pixels of three bytes: taken apart into three registers of one
// channel each, and put together again.
struct TPixelPermutes {
    // Channel k of pixel i is byte 3 i + k of the 192: from the first two registers below 128, else
    // from the third.
    __m512i SplitLow[3], SplitHigh[3];
    __mmask64 FromThird[3];
    // Byte j of output register m is channel (64 m + j) % 3 of pixel (64 m + j) / 3: from the first
    // two planes (the second when bit 6 is set) unless the third, then by the other index.
    __m512i JoinTwo[3], JoinThird[3];
    __mmask64 ThirdPlane[3];

    TPixelPermutes()
    {
        alignas(64) unsigned char a[64], b[64];
        for (int k = 0; k < 3; ++k) {
            std::uint64_t third = 0;
            for (int i = 0; i < 64; ++i) {
                a[i] = static_cast<unsigned char>((3 * i + k) & 127);
                b[i] = static_cast<unsigned char>((3 * i + k) & 63);
                if (3 * i + k >= 128)
                    third |= std::uint64_t(1) << i;
            }
            std::memcpy(&SplitLow[k], a, 64);
            std::memcpy(&SplitHigh[k], b, 64);
            FromThird[k] = third;
        }
        for (int m = 0; m < 3; ++m) {
            std::uint64_t third = 0;
            for (int j = 0; j < 64; ++j) {
                const int at = 64 * m + j, pixel = at / 3, channel = at % 3;
                a[j] = static_cast<unsigned char>(channel == 1 ? 64 + pixel : pixel); // planes 0 and 1
                b[j] = static_cast<unsigned char>(pixel);
                if (channel == 2)
                    third |= std::uint64_t(1) << j;
            }
            std::memcpy(&JoinTwo[m], a, 64);
            std::memcpy(&JoinThird[m], b, 64);
            ThirdPlane[m] = third;
        }
    }
};

// Sixty-four pixels given as Y, Cb and Cr registers into 192 bytes at Out: the pair's entries
// gathered, the test and the grey worked out for sixteen at once. False, with nothing written, when
// a pair needs the exact conversion (the caller then goes one pixel at a time).
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline bool WarningPixels64(const TWarningEntry* table,
                                                                                 const TPixelPermutes& p,
                                                                                 const __m512i* c, uchar* out)
{
    static_assert(sizeof(TWarningEntry) == 8);
    const int* const offsets = &table->Offset;
    const int* const ranges = reinterpret_cast<const int*>(reinterpret_cast<const char*>(table) + 4);
    const __m512i exact = _mm512_set1_epi32(kExactPair), weight = _mm512_set1_epi32(65023);
    alignas(64) uchar planes[3][64];
    for (int k = 0; k < 3; ++k)
        _mm512_store_si512(planes[k], c[k]);
    alignas(64) uchar grey[64];
    __mmask64 inside = 0;
    for (int q = 0; q < 4; ++q) {
#define ORVI_WIDEN(k) _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(planes[k] + 16 * q)))
        const __m512i luma = ORVI_WIDEN(0);
        const __m512i pair = _mm512_or_si512(_mm512_slli_epi32(ORVI_WIDEN(1), 8), ORVI_WIDEN(2));
#undef ORVI_WIDEN
        const __m512i offset = _mm512_i32gather_epi32(pair, offsets, 8);
        const __m512i range = _mm512_i32gather_epi32(pair, ranges, 8);
        const __m512i low = _mm512_srai_epi32(_mm512_slli_epi32(range, 16), 16), span = _mm512_srai_epi32(range, 16);
        if (_mm512_cmpeq_epi32_mask(low, exact))
            return false;
        inside |= __mmask64(_mm512_cmplt_epu32_mask(_mm512_sub_epi32(luma, low), span)) << (16 * q);
        const __m512i level = _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(luma, weight), offset), 16);
        _mm_store_si128(reinterpret_cast<__m128i*>(grey + 16 * q), _mm512_cvtepi32_epi8(level));
    }
    // Outside: blue 0, green 0, red 255.
    const __m512i g = _mm512_load_si512(grey);
    const __m512i zeroOut = _mm512_maskz_mov_epi8(inside, g);
    const __m512i redOut = _mm512_mask_mov_epi8(_mm512_set1_epi8(char(0xFF)), inside, g);
    for (int m = 0; m < 3; ++m)
        _mm512_storeu_si512(out + 64 * m,
                            _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(zeroOut, p.JoinTwo[m], zeroOut),
                                                         p.ThirdPlane[m], p.JoinThird[m], redOut));
    return true;
}

const TPixelPermutes& PixelPermutes()
{
    static const TPixelPermutes permutes;
    return permutes;
}

// Sixty-four pixels at a time, taken apart with byte permutes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void WarningPixelsAvx512(const TWarningEntry* table,
                                                                              const uchar* in, uchar* out,
                                                                              int width)
{
    const TPixelPermutes& p = PixelPermutes();
    int x = 0;
    for (; x + 64 <= width; x += 64, in += 192, out += 192) {
        const __m512i r0 = _mm512_loadu_si512(in), r1 = _mm512_loadu_si512(in + 64), r2 = _mm512_loadu_si512(in + 128);
        __m512i c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(r0, p.SplitLow[k], r1), p.FromThird[k],
                                                p.SplitHigh[k], r2);
        if (!WarningPixels64(table, p, c, out))
            WarningPixels(table, in, out, 64);
    }
    WarningPixels(table, in, out, width - x);
}

// The same from a row of three planes: Width Y samples, then Cb, then Cr.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void WarningPlanesAvx512(const TWarningEntry* table,
                                                                              const uchar* in, uchar* out,
                                                                              int width)
{
    const TPixelPermutes& p = PixelPermutes();
    int x = 0;
    for (; x + 64 <= width; x += 64, out += 192) {
        const __m512i c[3] = {_mm512_loadu_si512(in + x), _mm512_loadu_si512(in + width + x),
                              _mm512_loadu_si512(in + 2 * width + x)};
        if (!WarningPixels64(table, p, c, out))
            WarningSamples(table, in + x, in + width + x, in + 2 * width + x, 1, out, 64);
    }
    WarningSamples(table, in + x, in + width + x, in + 2 * width + x, 1, out, width - x);
}

bool WideWarning() { return KernelsHave(kKernelVbmi); }
#endif

// The warning map of Rows rows of raw pixels (Y, Cb, Cr; with Planar each row its three planes one
// after another) into Out's rows.
void WarningRows(const TWarningEntry* table, const uchar* in, qsizetype inLine, uchar* out, qsizetype outLine,
                 int width, int rows, bool planar = false)
{
#if defined(__x86_64__)
    if (WideWarning()) {
        for (int y = 0; y < rows; ++y, in += inLine, out += outLine) {
            if (planar)
                WarningPlanesAvx512(table, in, out, width);
            else
                WarningPixelsAvx512(table, in, out, width);
        }
        return;
    }
#endif
    for (int y = 0; y < rows; ++y, in += inLine, out += outLine) {
        if (planar)
            WarningSamples(table, in, in + width, in + 2 * width, 1, out, width);
        else
            WarningPixels(table, in, out, width);
    }
}

// Rows decoded at a time: two row groups of a 4:2:0 picture, few enough to stay in the cache, and
// enough that a waiting helper is woken seldom.
constexpr int kStripRows = 32;
// Smaller pictures are mapped on the decoding thread alone.
constexpr qint64 kHelperPixels = qint64(1) << 18;
// Helper threads at most. One keeps up with the decoder; more measured slower, the system making a
// process's fresh pages little faster for more threads asking.
constexpr int kMaxHelpers = 1;

// The strips of raw rows between the decoder and the threads that map them. Strip s is decoded
// into slot s % Slots once strip s - Slots has been mapped; strips are taken for mapping in order,
// by a helper or, when the helpers fall behind, by the decoder itself.
class TStripQueue {
public:
    TStripQueue(int slotCount, int helpers)
        : m_slots(slotCount), m_helpers(helpers), m_free(std::size_t(slotCount), true)
    {
    }

    int Slots() const { return m_slots; }
    int Helpers() const { return m_helpers; }

    // The decoder: waits until Strip's slot is free, mapping strips itself while they wait for a
    // helper. Map(strip) maps a strip.
    template <class TMap>
    void WaitForSlot(int strip, TMap map)
    {
        std::unique_lock lock(m_lock);
        while (!m_free[std::size_t(strip % m_slots)]) {
            if (m_taken < m_filled)
                MapNext(lock, map);
            else
                m_slotFreed.wait(lock);
        }
    }

    // The decoder: Strip is in its slot.
    void Filled(int strip)
    {
        {
            const std::lock_guard lock(m_lock);
            m_free[std::size_t(strip % m_slots)] = false;
            m_filled = strip + 1;
        }
        m_stripFilled.notify_one();
    }

    // The decoder, after the helpers have ended: maps the strips not taken yet.
    template <class TMap>
    void MapRest(TMap map)
    {
        while (m_taken < m_filled)
            map(m_taken++);
    }

    // The decoder: no more strips come.
    void End()
    {
        {
            const std::lock_guard lock(m_lock);
            m_ended = true;
        }
        m_stripFilled.notify_all();
    }

    // A helper: maps strips with Map(strip) until the last one is taken.
    template <class TMap>
    void Help(TMap map)
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            if (m_taken < m_filled) {
                MapNext(lock, map);
                m_slotFreed.notify_one(); // only the decoder waits for a slot
            } else if (m_ended) {
                return;
            } else {
                m_stripFilled.wait(lock);
            }
        }
    }

private:
    // Takes the next strip, maps it with Lock released and frees its slot.
    template <class TMap>
    void MapNext(std::unique_lock<std::mutex>& lock, TMap& map)
    {
        const int mine = m_taken++;
        lock.unlock();
        map(mine);
        lock.lock();
        m_free[std::size_t(mine % m_slots)] = true;
    }

    const int m_slots;
    const int m_helpers;
    std::mutex m_lock;
    std::condition_variable m_stripFilled; // helpers wait here for a strip (or the end)
    std::condition_variable m_slotFreed;   // the decoder waits here for a free slot
    std::vector<bool> m_free;
    int m_filled = 0; // strips decoded
    int m_taken = 0;  // strips taken for mapping
    bool m_ended = false;
};

// Helpers for a picture of Pixels: one CPU decodes, others map.
int WarningHelpers(qint64 pixels)
{
    return pixels < kHelperPixels ? 0 : std::clamp(UsableCpuCount() - 1, 0, kMaxHelpers);
}

// Slots of raw strips for Helpers helpers: a few for each thread that maps.
int WarningSlots(int helpers) { return helpers == 0 ? 1 : 2 + 2 * helpers; }

// Decodes the rest of Reader's picture strip by strip and makes its warning in Map, which has the
// picture's size, with Queue's helpers (none: all on this thread). Buffer holds Queue's slots of
// raw rows. False when the decode fails.
bool DecodeWarning(TJpegYCbCrReader& reader, QImage& map, std::vector<uchar>& buffer, TStripQueue& queue)
{
    const int width = map.width();
    const int height = map.height();
    uchar* const bits = map.bits(); // detached here, before any helper writes through it
    const qsizetype line = map.bytesPerLine();
    const qsizetype stripLine = qsizetype(width) * 3;
    auto slot = [&](int strip) { return buffer.data() + (strip % queue.Slots()) * kStripRows * stripLine; };
    // Y, Cb and Cr come as three planes of each row where the file allows, sparing the library the
    // work of putting them together and the map that of taking them apart.
    const bool planar = reader.SetPlanar();
    auto mapStrip = [&](int strip) {
        const int first = strip * kStripRows;
        WarningRows(WarningTable(), slot(strip), stripLine, bits + first * line, line, width,
                    std::min(kStripRows, height - first), planar);
    };

    // The map's fresh memory is made ready by a CPU that would otherwise wait.
    const TMemoryReadyAhead ready(bits, std::size_t(line) * std::size_t(height));

    std::vector<std::thread> helpers;
    for (int i = 0; i < queue.Helpers(); ++i) {
        try {
            helpers.emplace_back([&] {
                WarningTable(); // made here while the decoder starts
                queue.Help(mapStrip);
            });
        } catch (const std::system_error&) {
            break; // fewer threads: the decoder maps what they would have
        }
    }

    bool ok = true;
    int strips = 0;
    for (int first = 0; first < height; first += kStripRows, ++strips) {
        queue.WaitForSlot(strips, mapStrip);
        const int rows = std::min(kStripRows, height - first);
        uchar* rowStarts[kStripRows];
        for (int i = 0; i < rows; ++i)
            rowStarts[i] = slot(strips) + i * stripLine;
        if (reader.Read(rowStarts, rows) != rows) {
            ok = false;
            break;
        }
        queue.Filled(strips);
    }
    queue.End();
    for (std::thread& helper : helpers)
        helper.join();
    queue.MapRest(mapStrip); // what no helper was left to map
    return ok;
}
} // namespace

QImage YCbCrWarningMap(const QImage& ycc)
{
    if (ycc.format() != kFormat)
        return QImage();
    QImage map(ycc.width(), ycc.height(), kFormat);
    if (map.isNull())
        return QImage();
    WarningRows(WarningTable(), ycc.constBits(), ycc.bytesPerLine(), map.bits(), map.bytesPerLine(), ycc.width(),
                ycc.height());
    return map;
}

bool LoadYCbCrWarning(const QString& path, int rotation, bool flip, bool mirror, QImage& result, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QString unreadable = QStringLiteral("JPEG の YCbCr データを読めません: %1").arg(path);
    const QString noMemory = QStringLiteral("メモリが足りません");
    QFile file;
    if (!OpenUserFile(file, path))
        return fail(unreadable + QStringLiteral("（") + SystemErrorText(errno) + QStringLiteral("）"));
    // One decode, strip by strip, straight into the map: the raw samples never make a whole bitmap.
    TJpegYCbCrReader reader(file);
    if (!reader.Start())
        return fail(unreadable);
    const int helpers = WarningHelpers(qint64(reader.Width()) * reader.Height());
    TStripQueue queue(WarningSlots(helpers), helpers);
    std::vector<uchar> buffer;
    try {
        buffer.resize(std::size_t(queue.Slots()) * kStripRows * 3 * std::size_t(reader.Width()));
    } catch (const std::bad_alloc&) {
        return fail(noMemory);
    }
    QImage map = NewBitmap(reader.Width(), reader.Height(), kFormat);
    if (map.isNull())
        return fail(noMemory);
    if (!DecodeWarning(reader, map, buffer, queue))
        return fail(unreadable);
    reader.Finish();
    const QImage turned = ApplyEntryTurn(map, rotation, flip, mirror);
    if (turned.isNull())
        return fail(noMemory);
    result = turned;
    return true;
}

bool TClippingBlink::Start(int type, const QImage& source, bool shiftHeld)
{
    m_tag = 0;
    if (!IsChannelBlink(type) || source.format() != kFormat)
        return false;
    m_sourceImage = source;
    CopyPixels(source, m_blinkImage);
    ChannelPixelPass(type, m_blinkImage);
    m_mode = type == cdBlinkAll ? 1 : 2;
    if (m_mode == 1) {
        CopyPixels(m_blinkImage, m_blackImage);
        BlackOutClipped(m_blackImage);
    } else {
        m_blackImage = QImage();
    }
    if (m_blinkImage.isNull() || (m_mode == 1 && m_blackImage.isNull())) // out of memory
        return false;
    m_tag = shiftHeld ? 500 : 10;
    return true;
}

TBlinkFrame TClippingBlink::Tick()
{
    TBlinkFrame frame;
    if (m_tag <= 0) {
        m_tag = 0;
        frame.Image = m_sourceImage;
        frame.Ended = true;
        return frame;
    }
    const bool odd = (m_tag & 1) != 0;
    if (m_mode == 1) {
        frame.Image = odd ? m_blackImage : m_blinkImage;
        frame.TaskText = odd ? QStringLiteral("飛び判定") : QString();
    } else {
        frame.Image = odd ? m_blinkImage : m_sourceImage;
        frame.TaskText = odd ? QString() : QStringLiteral("飛び判定");
    }
    if (--m_tag == 0) {
        frame.Image = m_sourceImage;
        frame.TaskText.clear();
        frame.Ended = true;
    }
    return frame;
}
