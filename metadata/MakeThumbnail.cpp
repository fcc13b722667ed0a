#include "metadata/MakeThumbnail.h"

#include "metadata/AviThumbnail.h"
#include "metadata/BitmapHelpers.h"
#include "metadata/IjlDecode.h"
#include "metadata/Jpeg2000Decode.h"
#include "metadata/JpegDecode.h"
#include "metadata/NumText.h"

#include <QImageReader>

namespace {

// The JPEG reader aims its DCT scale at the thumbnail box's pixel count.
constexpr std::uint64_t kThumbPixels = 160 * 120;
// Pictures read whole (BMP, PNG) larger than this are refused before anything is allocated.
constexpr qint64 kMaxReaderPixels = 100'000'000;
// A working picture up to this size stays with its thread for the next file.
constexpr qsizetype kKeptWorkingBytes = qsizetype(8) << 20;

bool Aborted(const std::atomic<bool>* abort)
{
    return abort != nullptr && abort->load(std::memory_order_relaxed);
}

bool LoadJpeg(const QString& fileName, QImage& picture, const std::atomic<bool>* abort)
{
    if (IjlPathOn())
        return IjlLoadJpeg(picture, fileName, true, abort);
    TJpegBgrOptions options;
    options.FitPixels = kThumbPixels;
    options.FastDct = true;
    options.Abort = abort;
    return !DecodeJpegFile(fileName, picture, options);
}

bool LoadWithReader(const QString& fileName, const char* format, QImage& picture)
{
    QImageReader reader(fileName, format);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxReaderPixels)
        return false;
    return reader.read(&picture) && !picture.isNull();
}

bool LoadByKind(const QString& fileName, TFileKind kind, QImage& picture, int& width, int& height,
                const std::atomic<bool>* abort)
{
    switch (kind) {
    case fkExifJpeg:
    case fkJpeg:
        return LoadJpeg(fileName, picture, abort);
    case fkBitmap:
    case fkPng:
        if (!LoadWithReader(fileName, kind == fkBitmap ? "bmp" : "png", picture))
            return false;
        width = picture.width();
        height = picture.height();
        return true;
    case fkJpeg2000: {
        // The smallest resolution level that still fills the thumbnail's working size.
        QSize size;
        if (!LoadJpeg2000Reduced(fileName, picture, size, 320, 240))
            return false;
        width = size.width();
        height = size.height();
        return true;
    }
    case fkAvi:
        // The shell's thumbnail box: 160 wide, 240 high.
        return ExtractAviThumbnail(fileName, picture, 160, 240, abort);
    case fkExifTiff:
    case fkTiff:
    case fkTiffEp:
    case fkDng:
        // The TIFF reader (preview mode) is not part of this library yet.
    case fkPcx:
    case fkPsd:
        // Neither are the PCX and PSD readers.
    default:
        return false;
    }
}

}  // namespace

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
    if (IjlPathOn())
        return IjlLoadJpegMemory(bitmap, data, size) == -1;
    return LoadJpegFast(data, size, bitmap, false);
}

bool DecodeJpegMemoryFit(const std::uint8_t* data, std::size_t size, QImage& bitmap)
{
    if (IjlPathOn())
        return IjlLoadJpegMemoryFit(bitmap, data, size, true) == -1;
    return LoadJpegFast(data, size, bitmap, true);
}

bool MakeThumbnail(const QString& fileName, QImage& thumb, int& width, int& height, TFileKind kind,
                   const std::atomic<bool>* abort)
{
    if (Aborted(abort))
        return false;
    // Each thread keeps its working picture when it is not large: a pass decodes one picture size
    // after another, and the JPEG decoder writes over a picture of the right size instead of taking
    // fresh memory.
    thread_local QImage working;
    struct TRelease {
        QImage& picture;
        ~TRelease()
        {
            if (picture.sizeInBytes() > kKeptWorkingBytes)
                picture = QImage();
        }
    } release {working};
    QImage& picture = working;
    int pictureWidth = width, pictureHeight = height;
    if (!LoadByKind(fileName, kind, picture, pictureWidth, pictureHeight, abort) || Aborted(abort))
        return false;
    width = pictureWidth;
    height = pictureHeight;
    if (picture.format() != QImage::Format_BGR888)
        picture = picture.convertToFormat(QImage::Format_BGR888);
    if (picture.width() == 0 || picture.height() == 0)
        return false;
    if (picture.width() >= 200 || picture.height() >= 200) {
        const QRect r = FitBox(picture.width(), picture.height(), 160, 120);
        ResampleBitmap(r.width(), r.height(), picture, thumb);
    } else {
        CopyBitmap(picture, thumb);
    }
    return true;
}
