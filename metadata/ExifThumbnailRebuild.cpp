#include "metadata/ExifThumbnailRebuild.h"

#include "metadata/ExifReader.h"
#include "metadata/JpegDecode.h"
#include "metadata/MakeThumbnail.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

namespace {

QByteArray EncodeJpeg(const QImage& picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    return writer.write(picture) ? bytes : QByteArray();
}

} // namespace

bool RebuildExifThumbnail(const QString& fileName)
{
    TExifData exif;
    QImage embedded;
    TResourceBlock block;
    try {
        ReadExifData(fileName, embedded, block, exif);
    } catch (...) {
        return false;
    }
    if (exif.ThumbOffset == 0 || exif.ThumbLength == 0)
        return false;

    // Decoded at the DCT scale that still leaves a few times the thumbnail's pixels, then smoothed down.
    TJpegBgrOptions options;
    options.FitPixels = 160 * 160 * 16;
    options.FastDct = false;
    options.MaxOutputBytes = std::uint64_t(256) << 20;
    QImage picture;
    if (DecodeJpegFile(fileName, picture, options) || picture.isNull())
        return false;
    const QRect box = FitBox(picture.width(), picture.height(), 160, 160);
    if (box.isEmpty())
        return false;
    const QImage small =
        picture.scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB888);
    QByteArray jpeg;
    for (int i = 0; i <= 8 && jpeg.isEmpty(); ++i) {
        QByteArray candidate = EncodeJpeg(small, 75 - 5 * i);
        if (!candidate.isEmpty() && candidate.size() <= exif.ThumbLength)
            jpeg = std::move(candidate);
    }
    if (jpeg.isEmpty())
        return false;

    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(exif.ThumbOffset))
        return false;
    const QByteArray start = file.read(2);
    if (start != QByteArray("\xFF\xD8", 2) || !file.seek(exif.ThumbOffset) || file.write(jpeg) != jpeg.size())
        return false;
    if (exif.IFD0.RotationCode != 0 && exif.IFD0.OrientationPos > 0 && file.seek(exif.IFD0.OrientationPos)) {
        // The value is 1 to 8: its one non-zero byte tells the file's byte order.
        const QByteArray value = file.read(2);
        if (value.size() == 2 && file.seek(exif.IFD0.OrientationPos))
            file.write(value[0] != 0 ? QByteArray("\x01\x00", 2) : QByteArray("\x00\x01", 2));
    }
    return file.flush();
}
