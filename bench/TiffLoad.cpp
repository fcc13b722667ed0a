// tiff_load IN OUT: reads the first page of the TIFF IN as the picture view does and writes its pixels
// to OUT as R, G, B, A bytes (A = 255), rows top-down: the same work and the same output size as
// libtiff's `tiff2rgba -c none IN OUT`, for the TIFF read benchmark. Exit status 1 when the page
// cannot be read.
#include "metadata/TiffReader.h"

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
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr)
        return 1;
    std::vector<unsigned char> row(std::size_t(bitmap.width()) * 4);
    for (int y = 0; y < bitmap.height(); ++y) {
        const uchar* p = bitmap.constScanLine(y);
        for (int x = 0; x < bitmap.width(); ++x, p += 3) {
            row[4 * std::size_t(x)] = p[2];
            row[4 * std::size_t(x) + 1] = p[1];
            row[4 * std::size_t(x) + 2] = p[0];
            row[4 * std::size_t(x) + 3] = 255;
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
