/*
 * Splits a row of three-byte pixels into three byte planes. When KernelsAtLeast reports SSSE3,
 * SplitPixelsSsse3 handles 16 pixels at a time through SplitPixels16 and leaves the rest to the
 * plain loop.
 */
#include "formats/PixelShuffle.h"

#include "platform/KernelLevel.h"

namespace {

void SplitPixels(const uchar* in, int width, uchar* b, uchar* g, uchar* r)
{
    for (int x = 0; x < width; ++x, in += 3) {
        b[x] = in[0];
        g[x] = in[1];
        r[x] = in[2];
    }
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void SplitPixelsSsse3(const uchar* in, int width, uchar* const* planes)
{
    int x = 0;
    for (; x + 16 <= width; x += 16, in += 48) {
        __m128i c[3];
        SplitPixels16(in, c);
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[k] + x), c[k]);
    }
    // Width 37 takes two blocks of 16, then 5 pixels here; below 16, only this loop runs.
    SplitPixels(in, width - x, planes[0] + x, planes[1] + x, planes[2] + x);
}
#endif

} // namespace

void SplitPixelRow(const uchar* in, int width, uchar* const* planes)
{
#if defined(__x86_64__)
    if (KernelsAtLeast(TKernelLevel::Ssse3)) {
        SplitPixelsSsse3(in, width, planes);
        return;
    }
#endif
    SplitPixels(in, width, planes[0], planes[1], planes[2]);
}
