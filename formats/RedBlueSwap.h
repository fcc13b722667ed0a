#pragma once
// Rows of 24-bit pixels with their first and third bytes exchanged (red, green, blue to blue, green,
// red and back), the turn both the TIFF reader and writer make between a file's samples and the
// bitmap. With SSSE3 five pixels a step.
#include "platform/KernelLevel.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace red_blue {

inline void SwapPlain(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t from,
                      std::size_t width)
{
    for (std::size_t i = 3 * from, end = 3 * width; i < end; i += 3) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// 16 bytes in, the first five pixels turned, the 16th byte (the next pixel's first) written again by
// the next step.
__attribute__((target("ssse3"))) inline void SwapSsse3(const std::uint8_t* __restrict in,
                                                       std::uint8_t* __restrict out, std::size_t width)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    const std::size_t bytes = 3 * width;
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 15)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), swap));
    SwapPlain(in, out, i / 3, width);
}
#endif

// Width pixels of In into Out (the two do not overlap).
inline void Swap(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::size_t width)
{
#if defined(__x86_64__) || defined(__i386__)
    if (KernelsAtLeast(TKernelLevel::Ssse3)) {
        SwapSsse3(in, out, width);
        return;
    }
#endif
    SwapPlain(in, out, 0, width);
}

}  // namespace red_blue
