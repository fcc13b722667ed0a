/*
 * Brings 24-bit bitmaps into one pixel format and then copies, crops, resamples, turns or mirrors
 * them, and checks whether a folder exists. CopyBitmap, CropBitmapRows and ResampleBitmap take the
 * source by non-const reference and convert it to kBitmapFormat in place first, so the caller's
 * image changes format. RotateBitmap and FlipBitmap do not convert: a bitmap in another format
 * gives an empty image or an exception. Each result is a new image, so the source's pixels are
 * left as they were.
 */
#include "metadata/BitmapHelpers.h"

#include <QFile>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr QImage::Format kBitmapFormat = QImage::Format_BGR888;

void MakeBitmapFormat(QImage& image)
{
    if (!image.isNull() && image.format() != kBitmapFormat)
        image.convertTo(kBitmapFormat);
}

// Padded row size of a 24-bit DIB N pixels wide.
std::int64_t DibRowBytes(std::int64_t n)
{
    // Each row is rounded up to a whole number of 32-bit words. For 5 pixels, 120 bits become 151
    // / 32 = 4 words, which is 16 bytes.
    return (n * 24 + 31) / 32 * 4;
}

}  // namespace

bool FolderExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st {};
    // stat follows symbolic links, so a link to a folder also counts.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RotatedDibGrowth(int width, int height)
{
    // A quarter turn gives Width rows of Height pixels. For 5 × 2, turned is 5 × 8 = 40 bytes and
    // plain is 16 × 2 = 32, so the growth is 8.
    const std::int64_t turned = width * DibRowBytes(height);
    const std::int64_t plain = DibRowBytes(width) * height;
    if (turned <= plain)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(turned - plain, INT_MAX));
}

void CopyBitmap(QImage& source, QImage& dest)
{
    MakeBitmapFormat(source);
    dest = source.copy();
}

void CropBitmapRows(QImage& source, QImage& dest, int band)
{
    MakeBitmapFormat(source);
    // A negative band counts as 0. The band is cut from both the top and the bottom: height 10
    // with band 3 keeps rows 3 to 6.
    const std::int64_t cut = std::max(band, 0);
    const std::int64_t rows = source.height() - 2 * cut;
    if (rows <= 0) {
        dest = QImage();
        return;
    }
    dest = source.copy(0, static_cast<int>(cut), source.width(), static_cast<int>(rows));
}

void ResampleBitmap(int width, int height, QImage& source, QImage& dest)
{
    MakeBitmapFormat(source);
    if (width <= 0 || height <= 0 || source.isNull()) {
        dest = QImage();
        return;
    }
    QImage result(width, height, kBitmapFormat);
    if (result.isNull()) {
        dest = QImage();
        return;
    }
    const int sourceWidth = source.width();
    const int sourceHeight = source.height();
    // Byte offset in a source row of each destination column.
    std::vector<int> columns(static_cast<std::size_t>(width));
    // Nearest-neighbour sampling. With a source 10 wide and a result 4 wide, columns 0, 2, 5 and 7
    // are taken.
    for (int x = 0; x < width; ++x) {
        const int column = static_cast<int>(static_cast<double>(sourceWidth) * x / width);
        columns[static_cast<std::size_t>(x)] = std::min(column, sourceWidth - 1) * 3;
    }
    for (int y = 0; y < height; ++y) {
        const int row = std::min(static_cast<int>(static_cast<double>(y) * sourceHeight / height), sourceHeight - 1);
        const uchar* in = source.constScanLine(row);
        uchar* out = result.scanLine(y);
        for (const int offset : columns) {
            out[0] = in[offset];
            out[1] = in[offset + 1];
            out[2] = in[offset + 2];
            out += 3;
        }
    }
    dest = std::move(result);
}

QImage Rotate180Bitmap(const QImage& source)
{
    return source.mirrored(true, true);
}

QImage RotateBitmap(int angle, const QImage& bitmap)
{
    if (bitmap.format() != kBitmapFormat)
        return QImage();
    // Only 90, 180 and 270, plus whole turns such as 450, give a picture. 0, negative angles and
    // other values give an empty image.
    const int quarter = (angle / 90) % 4;
    if (quarter == 2)
        return Rotate180Bitmap(bitmap);
    if (quarter != 1 && quarter != 3)
        return QImage();

    const int width = bitmap.width();
    const int height = bitmap.height();
    QImage turned(height, width, kBitmapFormat);
    if (turned.isNull())
        return QImage();
    // The turned image is Height wide, so Y runs over the source's columns.
    for (int y = 0; y < width; ++y) {
        uchar* out = turned.scanLine(y);
        if (quarter == 1) {
            // Counter-clockwise: the source's right column becomes the top row.
            const int column = (width - 1 - y) * 3;
            for (int x = 0; x < height; ++x, out += 3)
                std::memcpy(out, bitmap.constScanLine(x) + column, 3);
        } else {
            // Clockwise: the source's left column, read bottom-up, becomes the top row.
            const int column = y * 3;
            for (int x = 0; x < height; ++x, out += 3)
                std::memcpy(out, bitmap.constScanLine(height - 1 - x) + column, 3);
        }
    }
    return turned;
}

QImage FlipBitmap(bool vertical, bool horizontal, const QImage& bitmap)
{
    if (bitmap.format() != kBitmapFormat)
        throw std::runtime_error("RevErr");
    // Here a wrong format throws rather than returning an empty image as RotateBitmap does.
    return bitmap.mirrored(horizontal, vertical);
}
