// tiff_load IN OUT: reads the first page of the TIFF IN as the picture view does and writes its pixels
// to OUT as R, G, B, A bytes (A = 255), rows top-down: the same work and the same output size as
// libtiff's `tiff2rgba -c none IN OUT`, for the TIFF read benchmark. Exit status 1 when the page
// cannot be read.
#include "formats/TiffReader.h"
#include "platform/KernelLevel.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <immintrin.h>
#include <vector>

namespace {

// Pixels From .. Width - 1 of B, G, R bytes as R, G, B, 255.
void BgrToRgbaPlain(const uchar* in, std::size_t from, std::size_t width, unsigned char* out)
{
    for (std::size_t x = from; x < width; ++x) {
        out[4 * x] = in[3 * x + 2];
        out[4 * x + 1] = in[3 * x + 1];
        out[4 * x + 2] = in[3 * x];
        out[4 * x + 3] = 255;
    }
}

__attribute__((target("ssse3"))) void BgrToRgbaSsse3(const uchar* in, std::size_t width, unsigned char* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    std::size_t x = 0;
    // Four pixels a step from 16 bytes read (12 used); the last pixels of a row go one by one, so that
    // no read passes the row's end.
    for (; x + 6 <= width; x += 4) {
        const __m128i bgr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_or_si128(_mm_shuffle_epi8(bgr, order), alpha));
    }
    BgrToRgbaPlain(in, x, width, out);
}

void BgrToRgba(const uchar* in, std::size_t width, unsigned char* out)
{
    if (KernelsAtLeast(TKernelLevel::Ssse3))
        BgrToRgbaSsse3(in, width, out);
    else
        BgrToRgbaPlain(in, 0, width, out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tiff_load IN OUT\n");
        return 2;
    }
    QImage bitmap;
    if (!LoadTiffFile(QString::fromLocal8Bit(argv[1]), bitmap, false))
        return 1;
    std::FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr)
        return 1;
    // A block of rows at a time, each pixel's bytes put in order with one byte shuffle (SSSE3 where
    // the processor has it: this tool's output work is tiff2rgba's too, done as well as it can be).
    const std::size_t width = std::size_t(bitmap.width());
    constexpr int kBlockRows = 32;
    std::vector<unsigned char> block(width * 4 * kBlockRows + 16);
    for (int y = 0, height = bitmap.height(); y < height; y += kBlockRows) {
        const int rows = std::min(kBlockRows, height - y);
        for (int r = 0; r < rows; ++r)
            BgrToRgba(bitmap.constScanLine(y + r), width, block.data() + std::size_t(r) * width * 4);
        if (std::fwrite(block.data(), 1, std::size_t(rows) * width * 4, file) != std::size_t(rows) * width * 4)
            return 1;
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
