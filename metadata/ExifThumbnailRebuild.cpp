#include "metadata/ExifThumbnailRebuild.h"

#include "metadata/BitmapHelpers.h"
#include "metadata/ExifFile.h"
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

// Where IFD1 of the JPEG's Exif block puts the thumbnail: its file offset and length (0 when IFD1
// does not say), the file position of its length value (IFD1's JPEGInterchangeFormatLength) and the
// byte order, found by walking the JPEG's segments to its Exif block; false when there is no IFD1.
struct TThumbPlace {
    std::int64_t Offset = 0, Length = 0, LengthPosition = 0;
    bool Intel = true;
};

bool FindThumbnail(const QString& fileName, TThumbPlace& place)
{
    TExifFile f;
    if (!f.Open(fileName))
        return false;
    try {
        if (ReadBigEndian(f, 2) != 0xFFD8)
            return false;
        for (int segments = 0; segments < 64; ++segments) {
            const std::uint32_t marker = ReadBigEndian(f, 2);
            if ((marker & 0xFF00) != 0xFF00 || marker == 0xFFDA || marker == 0xFFD9)
                return false;
            const std::int64_t start = f.Position();
            const std::int64_t length = ReadBigEndian(f, 2);
            if (marker == 0xFFE1 && length > 16 && ReadRawText(f, 6) == QByteArray("Exif\0\0", 6)) {
                const std::int64_t base = f.Position();
                const QByteArray order = ReadRawText(f, 2);
                if (order != "II" && order != "MM")
                    return false;
                const bool intel = order == "II";
                place.Intel = intel;
                f.Skip(2);
                f.Seek(base + std::uint32_t(ReadLong(f, intel)));
                const int ifd0Entries = ReadWord(f, intel);
                f.Skip(std::int64_t(ifd0Entries) * 12);
                const std::uint32_t ifd1 = std::uint32_t(ReadLong(f, intel));
                if (ifd1 == 0)
                    return false;
                f.Seek(base + ifd1);
                const int entries = ReadWord(f, intel);
                std::int64_t offset = 0;
                for (int i = 0; i < entries; ++i) {
                    const std::int64_t entry = f.Position();
                    const int tag = ReadWord(f, intel);
                    const int type = ReadWord(f, intel);
                    if ((tag == 513 || tag == 514) && type == tLong && ReadLong(f, intel) == 1) {
                        const std::int64_t value = std::uint32_t(ReadLong(f, intel));
                        if (tag == 513) {
                            offset = value;
                        } else {
                            place.Length = value;
                            place.LengthPosition = entry + 8;
                        }
                    }
                    f.Seek(entry + 12);
                }
                if (offset != 0 && place.Length != 0 && base + offset + place.Length <= f.Size())
                    place.Offset = base + offset;
                else
                    place.Length = 0;
                return true;
            }
            f.Seek(start + length);
        }
    } catch (const EExifRead&) {
    }
    return false;
}

// The file position of the thumbnail's length value and the byte order; 0 when it cannot be found.
std::int64_t ThumbnailLengthPosition(const QString& fileName, bool& intel)
{
    TThumbPlace place;
    if (!FindThumbnail(fileName, place))
        return 0;
    intel = place.Intel;
    return place.LengthPosition;
}

// Writes Orientation 1 over any other value: the picture now lies as it is shown. True when the
// value says 1 now (or there is none).
bool WriteUpright(QFile& file, const TExifData& exif)
{
    if (exif.IFD0.Orientation == 1 || exif.IFD0.OrientationPos <= 0)
        return true;
    if (!file.seek(exif.IFD0.OrientationPos))
        return false;
    // A value of 1 to 8 has one non-zero byte, which tells the file's byte order; any other value is
    // read in the order of the Exif block.
    const QByteArray value = file.read(2);
    if (value.size() != 2 || !file.seek(exif.IFD0.OrientationPos))
        return false;
    bool intel = value[0] != 0;
    if ((value[0] == 0) == (value[1] == 0)) {
        TThumbPlace place;
        FindThumbnail(file.fileName(), place);
        intel = place.Intel;
    }
    return file.write(intel ? QByteArray("\x01\x00", 2) : QByteArray("\x00\x01", 2)) == 2;
}

} // namespace

bool SetOrientationUpright(const QString& fileName)
{
    TExifData exif;
    QImage embedded;
    TResourceBlock block;
    try {
        ReadExifData(fileName, embedded, block, exif);
    } catch (...) {
        return false;
    }
    if (exif.IFD0.Orientation == 1 || exif.IFD0.OrientationPos <= 0)
        return true;
    QFile file(fileName);
    return file.open(QIODevice::ReadWrite) && WriteUpright(file, exif) && file.flush();
}

namespace {

// Writes Picture as the file's Exif thumbnail (fitted into 160 x 160, the first quality from 75 down
// that fits the old thumbnail's bytes) and updates its length entry.
bool WriteThumbnail(const QString& fileName, const TExifData& exif, const QImage& picture)
{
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
    // The thumbnail's length entry says how long the new thumbnail is.
    bool intel = true;
    if (const std::int64_t at = ThumbnailLengthPosition(fileName, intel); at > 0 && file.seek(at)) {
        const std::uint32_t n = std::uint32_t(jpeg.size());
        const char le[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        const char be[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        file.write(intel ? le : be, 4);
    }
    return file.flush();
}

bool ReadExif(const QString& fileName, TExifData& exif, QImage& embedded)
{
    TResourceBlock block;
    try {
        ReadExifData(fileName, embedded, block, exif);
    } catch (...) {
        return false;
    }
    if (exif.ThumbOffset != 0 && exif.ThumbLength != 0)
        return true;
    // A thumbnail the reader does not show (IFD1 beside an IFD0 without an Exif sub-IFD) is made
    // anew all the same: it must keep showing the picture as it now lies.
    TThumbPlace place;
    if (exif.FileKind == fkPsd || !FindThumbnail(fileName, place) || place.Offset == 0)
        return false;
    exif.ThumbOffset = place.Offset;
    exif.ThumbLength = place.Length;
    return true;
}

} // namespace

bool RebuildExifThumbnail(const QString& fileName)
{
    TExifData exif;
    QImage embedded;
    if (!ReadExif(fileName, exif, embedded))
        return false;
    // Decoded at the DCT scale that still leaves a few times the thumbnail's pixels, then smoothed down.
    TJpegBgrOptions options;
    options.FitPixels = 160 * 160 * 16;
    options.FastDct = false;
    options.MaxOutputBytes = std::uint64_t(256) << 20;
    QImage picture;
    if (DecodeJpegFile(fileName, picture, options) || picture.isNull())
        return false;
    return WriteThumbnail(fileName, exif, picture);
}

bool TurnExifThumbnail(const QString& fileName, int quarterTurns, bool flip, bool mirror)
{
    TExifData exif;
    QImage embedded;
    if (!ReadExif(fileName, exif, embedded))
        return false;
    // The old thumbnail itself, whole: the one the reader gives may be fitted or missing.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(exif.ThumbOffset) || exif.ThumbLength > (1 << 20))
        return RebuildExifThumbnail(fileName);
    const QByteArray bytes = file.read(exif.ThumbLength);
    file.close();
    QImage old;
    if (bytes.size() != exif.ThumbLength
        || DecodeJpegMemory(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()), old)
        || old.isNull())
        return RebuildExifThumbnail(fileName);
    return WriteThumbnail(fileName, exif, TurnBitmap(old.convertToFormat(QImage::Format_BGR888), quarterTurns, flip, mirror));
}
