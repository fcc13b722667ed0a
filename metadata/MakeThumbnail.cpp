#include "metadata/MakeThumbnail.h"

#include "metadata/JpegDecode.h"
#include "metadata/NumText.h"

QRect FitBox(int width, int height, int maxWidth, int maxHeight)
{
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0)
        return QRect();
    const double a = static_cast<double>(width) / maxWidth;
    const double b = static_cast<double>(height) / maxHeight;
    if (b >= a)
        return QRect(0, 0, static_cast<int>(RoundHalfEven(width / b)), maxHeight);
    return QRect(0, 0, maxWidth, static_cast<int>(RoundHalfEven(height / a)));
}

bool DecodeJpegMemory(const std::uint8_t* data, std::size_t size, QImage& bitmap)
{
    return LoadJpegFast(data, size, bitmap, false);
}

bool DecodeJpegMemoryFit(const std::uint8_t* data, std::size_t size, QImage& bitmap)
{
    return LoadJpegFast(data, size, bitmap, true);
}

bool MakeThumbnail(const QString& fileName, QImage& thumb, int& width, int& height, TFileKind kind)
{
    // The per-kind loaders come with the thumbnail work.
    Q_UNUSED(fileName);
    Q_UNUSED(thumb);
    Q_UNUSED(width);
    Q_UNUSED(height);
    Q_UNUSED(kind);
    return false;
}
