#include "formats/PhotoshopThumbnail.h"

#include "formats/BitmapHelpers.h"
#include "formats/MakeThumbnail.h"
#include "metadata/PhotoshopResourceWalk.h"

#include <utility>

namespace {
// Photoshop writes thumbnails of at most 160 pixels a side; anything far beyond that is damage.
constexpr std::int64_t MaxRawThumbSide = 512;
// A thumbnail JPEG larger than this is not read into memory.
constexpr std::int64_t MaxThumbJpeg = 16 * 1024 * 1024;

// Exchanges the blue and red bytes of every pixel (Photoshop 4 thumbnails store them the other way).
void swapRedBlue(QImage& picture)
{
    if (picture.format() != QImage::Format_BGR888)
        picture = picture.convertToFormat(QImage::Format_BGR888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* p = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x, p += 3)
            std::swap(p[0], p[2]);
    }
}

// The JPEG of a thumbnail resource; false when it does not decode.
bool decodeJpegThumbnail(TExifFile& f, const TResourceRecord& r, QImage& picture)
{
    const std::int64_t length = r.Size - ThumbHeaderSize;
    if (length > MaxThumbJpeg)
        return false;
    f.Seek(r.Data + ThumbHeaderSize);
    const QByteArray data = f.ReadBytes(length);
    if (DecodeJpegMemory(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<size_t>(data.size()),
                         picture))
        return false;
    if (r.Id == IdThumbnail4)
        swapRedBlue(picture);
    return true;
}

// An uncompressed thumbnail: width, height and stored row length behind the format, then the rows
// behind the 28-byte header, three bytes a pixel (red, green, blue; Photoshop 4 stores blue first).
// False unless the size is sane and every row lies inside the resource.
bool readRawThumbnail(TExifFile& f, bool intel, const TResourceRecord& r, QImage& picture)
{
    if (r.Size < ThumbHeaderSize)
        return false;
    f.Seek(r.Data + 4);
    const std::int64_t width = ReadUInt(f, intel, 4);
    const std::int64_t height = ReadUInt(f, intel, 4);
    const std::int64_t rowLength = ReadUInt(f, intel, 4);
    if (width <= 0 || height <= 0 || width > MaxRawThumbSide || height > MaxRawThumbSide || rowLength < 3 * width ||
        rowLength * height > r.Size - ThumbHeaderSize)
        return false;
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_BGR888);
    if (image.isNull())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        f.Seek(r.Data + ThumbHeaderSize + y * rowLength);
        f.Read(image.scanLine(y), 3 * width);
    }
    if (r.Id != IdThumbnail4)
        swapRedBlue(image);
    picture = image;
    return true;
}

} // namespace

bool ScanPhotoshopResources(TExifFile& f, bool intel, std::int64_t offset, std::int64_t& thumbLength,
                            std::int64_t& thumbOffset, int flag, std::int64_t& iccLength, std::int64_t& iccOffset,
                            std::int64_t& exifPos, QImage& thumb, std::int64_t length, TResourceNames names)
{
    bool found = false;
    try {
        TResourceWalk walk = names == TResourceNames::Pascal ? TResourceWalk(f, intel, offset, length, true)
                                                             : TResourceWalk::ByFirstByte(f, intel, offset, length);
        TResourceRecord r;
        while (walk.Next(r)) {
            if (r.Signature != "8BIM")
                continue;
            if ((r.Id == IdThumbnail4 || r.Id == IdThumbnail) && r.Size >= 4) {
                f.Seek(r.Data);
                const std::uint32_t format = ReadUInt(f, intel, 4);
                if (format == 1) {
                    QImage picture;
                    if (r.Size > ThumbHeaderSize && decodeJpegThumbnail(f, r, picture)) {
                        thumbOffset = r.Data + ThumbHeaderSize;
                        thumbLength = r.Size - ThumbHeaderSize;
                        CopyBitmap(picture, thumb);
                        found = true;
                    }
                    if (flag == 0)
                        break;
                } else if (format == 0) {
                    QImage picture;
                    if (readRawThumbnail(f, intel, r, picture)) {
                        thumb = picture;
                        found = true;
                    }
                }
            } else if (r.Id == IdIcc) {
                iccOffset = r.Data;
                iccLength = r.Size;
            } else if (r.Id == IdExif)
                exifPos = r.Data;
        }
    } catch (...) {
        // A damaged block: what was found so far stands.
    }
    return found;
}

bool ReadPhotoshopThumbnail(TExifFile& f, bool intel, std::int64_t offset, std::int64_t& thumbLength,
                            std::int64_t& thumbOffset, QImage& thumb, std::int64_t length)
{
    std::int64_t iccLength = 0, iccOffset = 0, exifPos = 0;
    return ScanPhotoshopResources(f, intel, offset, thumbLength, thumbOffset, 0, iccLength, iccOffset, exifPos, thumb,
                                  length, TResourceNames::ByFirstByte);
}
