// tiff_load IN OUT: reads the first page of the TIFF IN as the picture view does and writes its pixels
// to OUT as R, G, B, A bytes (A = 255), rows top-down: the same work and the same output size as
// libtiff's `tiff2rgba -c none IN OUT`, for the TIFF read benchmark. Exit status 1 when the page
// cannot be read.
#include "formats/TiffReader.h"

#include <QImage>
#include <QString>

#include <cstdio>
#include <vector>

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
    const std::size_t width = std::size_t(bitmap.width());
    std::vector<unsigned char> row(width * 4);
    unsigned char* __restrict out = row.data();
    for (int y = 0, height = bitmap.height(); y < height; ++y) {
        const uchar* __restrict p = bitmap.constScanLine(y);
        for (std::size_t x = 0; x < width; ++x) {
            out[4 * x] = p[3 * x + 2];
            out[4 * x + 1] = p[3 * x + 1];
            out[4 * x + 2] = p[3 * x];
            out[4 * x + 3] = 255;
        }
        std::fwrite(out, 1, row.size(), file);
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
