#pragma once
// Pixels of three bytes (as Format_BGR888 and the raw-YCbCr rows hold them) taken apart into three
// planes, one byte each. Below, the piece of it for the pixel kernels that choose an SSSE3 path at
// run time (KernelsAtLeast(TKernelLevel::Ssse3)): sixteen pixels (48 bytes) taken apart with byte
// shuffles; it may only be called on such a processor.
#include <QtGlobal>

#include <cstring>

// Width pixels at In into Planes[0] (byte 0 of each pixel), Planes[1] and Planes[2].
void SplitPixelRow(const uchar* in, int width, uchar* const* planes);

// The last pixels of a row of three planes for a kernel that takes Block pixels at a time: copies of
// In's pixels from X on, padded with zeros, for the kernel to read and write in place of the row's,
// so that it neither reads nor writes past the row.
template <int Block>
class TPlaneTail {
public:
    TPlaneTail(const uchar* const* in, int x, int width) : m_rest(std::size_t(width - x))
    {
        for (int k = 0; k < 3; ++k)
            std::memcpy(m_bytes[k], in[k] + x, m_rest);
    }
    const uchar* const* In() const { return m_in; }
    uchar* const* Out() { return m_out; }
    // The kernel's pixels into Out's row from X on.
    void CopyOut(uchar* const* out, int x) const
    {
        for (int k = 0; k < 3; ++k)
            std::memcpy(out[k] + x, m_out[k], m_rest);
    }

private:
    std::size_t m_rest;
    alignas(64) uchar m_bytes[6][Block] = {};
    const uchar* const m_in[3] = {m_bytes[0], m_bytes[1], m_bytes[2]};
    uchar* const m_out[3] = {m_bytes[3], m_bytes[4], m_bytes[5]};
};

#if defined(__x86_64__)
#include <immintrin.h>

struct TPixelShuffles {
    __m128i Split[3][3]; // [channel][register]: channel's lanes from register's bytes
    __m128i Merge[3][3]; // [register][channel]: register's bytes from channel's lanes

    static const TPixelShuffles& Get()
    {
        static const TPixelShuffles shuffles;
        return shuffles;
    }

private:
    TPixelShuffles()
    {
        alignas(16) signed char m[16];
        for (int channel = 0; channel < 3; ++channel)
            for (int reg = 0; reg < 3; ++reg) {
                // Pixel i's channel byte lies at 3 i + channel, in register (3 i + channel) / 16.
                for (int i = 0; i < 16; ++i) {
                    const int at = 3 * i + channel;
                    m[i] = static_cast<signed char>(at / 16 == reg ? at % 16 : -1);
                }
                Split[channel][reg] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
                // Byte j of the register is pixel (16 reg + j) / 3's channel (16 reg + j) % 3.
                for (int j = 0; j < 16; ++j) {
                    const int at = 16 * reg + j;
                    m[j] = static_cast<signed char>(at % 3 == channel ? at / 3 : -1);
                }
                Merge[reg][channel] = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
            }
    }
};

// The three channels (byte 0, 1 and 2 of each pixel) of the 16 pixels at In.
__attribute__((target("ssse3"))) inline void SplitPixels16(const uchar* in, __m128i channels[3])
{
    const TPixelShuffles& s = TPixelShuffles::Get();
    const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
    const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
    for (int k = 0; k < 3; ++k)
        channels[k] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, s.Split[k][0]), _mm_shuffle_epi8(c1, s.Split[k][1])),
                                   _mm_shuffle_epi8(c2, s.Split[k][2]));
}

// The 16 pixels at Out from their three channels: SplitPixels16 the other way.
__attribute__((target("ssse3"))) inline void MergePixels16(const __m128i channels[3], uchar* out)
{
    const TPixelShuffles& s = TPixelShuffles::Get();
    for (int reg = 0; reg < 3; ++reg)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * reg),
                         _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(channels[0], s.Merge[reg][0]),
                                                   _mm_shuffle_epi8(channels[1], s.Merge[reg][1])),
                                      _mm_shuffle_epi8(channels[2], s.Merge[reg][2])));
}

#endif
