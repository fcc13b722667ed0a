#include "formats/ExifThumbnailRebuild.h"

#include "formats/BitmapHelpers.h"
#include "formats/ExifReader.h"
#include "formats/JpegDecode.h"
#include "formats/MakeThumbnail.h"
#include "metadata/ExifFile.h"

#include <QBuffer>

#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <cstdint>
#include <vector>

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
    std::int64_t SegmentEnd = 0; // the file position just past the Exif segment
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
                place.SegmentEnd = start + length;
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

// The positions (in Tiff, the bytes after an Exif segment's "Exif\0\0") of the values of every
// Orientation entry (tag 274, SHORT, held in the entry): in IFD0, IFD1, the Exif sub-IFD and the GPS
// and interoperability IFDs, where a stray one may stand. Each IFD is read once; offsets outside
// Tiff end the walk there.
std::vector<qsizetype> OrientationValues(const QByteArray& tiff, bool& intel)
{
    std::vector<qsizetype> found;
    if (tiff.size() < 8 || (tiff.left(2) != "II" && tiff.left(2) != "MM"))
        return found;
    intel = tiff[0] == 'I';
    const auto* b = reinterpret_cast<const unsigned char*>(tiff.constData());
    const auto word = [&](qsizetype at) -> std::uint32_t { return Get16(b + at, intel); };
    const auto lng = [&](qsizetype at) { return Get32(b + at, intel); };
    std::vector<std::uint32_t> todo{lng(4)}, seen;
    while (!todo.empty() && seen.size() < 16) {
        const std::uint32_t ifd = todo.back();
        todo.pop_back();
        const std::uint64_t size = std::uint64_t(tiff.size());
        if (ifd < 8 || std::uint64_t(ifd) + 2 > size || std::find(seen.begin(), seen.end(), ifd) != seen.end())
            continue;
        seen.push_back(ifd);
        const std::uint32_t n = word(ifd);
        const std::uint64_t end = std::uint64_t(ifd) + 2 + std::uint64_t(n) * 12; // the entries' end
        if (end > size)
            continue;
        for (std::uint32_t i = 0; i < n; ++i) {
            const qsizetype e = qsizetype(ifd) + 2 + qsizetype(i) * 12;
            const std::uint32_t tag = word(e), type = word(e + 2), count = lng(e + 4);
            if (tag == 274 && type == 3 && count >= 1 && count <= 2)
                found.push_back(e + 8);
            else if ((tag == 34665 || tag == 34853 || tag == 40965) && (type == 4 || type == 13) && count == 1)
                todo.push_back(lng(e + 8));
        }
        // IFD0 is followed by IFD1 (the thumbnail's); the other IFDs end the chain.
        if (seen.size() == 1 && end + 4 <= size)
            todo.push_back(lng(qsizetype(end)));
    }
    return found;
}

// Writes 1 over every Orientation of an Exif segment's Tiff bytes; true when one changed.
bool UprightInExif(QByteArray& tiff)
{
    bool intel = true;
    bool changed = false;
    for (const qsizetype at : OrientationValues(tiff, intel)) {
        const QByteArray one = intel ? QByteArray("\x01\x00", 2) : QByteArray("\x00\x01", 2);
        if (tiff.mid(at, 2) != one) {
            tiff.replace(at, 2, one);
            changed = true;
        }
    }
    return changed;
}

// Writes 1 over the value of every tiff:Orientation of an XMP packet, as an attribute
// (tiff:Orientation="6") or an element (<tiff:Orientation>6</tiff:Orientation>), when the value is
// one digit; true when one changed.
bool UprightInXmp(QByteArray& xmp)
{
    static const QByteArray name("tiff:Orientation");
    bool changed = false;
    for (qsizetype at = xmp.indexOf(name); at >= 0; at = xmp.indexOf(name, at + 1)) {
        qsizetype p = at + name.size();
        const auto skipSpace = [&] {
            while (p < xmp.size() && (xmp[p] == ' ' || xmp[p] == '\t' || xmp[p] == '\r' || xmp[p] == '\n'))
                ++p;
        };
        skipSpace();
        if (p >= xmp.size())
            break;
        char close = 0;
        if (xmp[p] == '=') {
            ++p;
            skipSpace();
            if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\''))
                continue;
            close = xmp[p++];
        } else if (xmp[p] == '>') {
            ++p;
            close = '<';
        } else {
            continue;
        }
        if (p + 1 < xmp.size() && xmp[p] >= '0' && xmp[p] <= '9' && xmp[p + 1] == close && xmp[p] != '1') {
            xmp[p] = '1';
            changed = true;
        }
    }
    return changed;
}

} // namespace

bool SetOrientationUpright(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite) || file.read(2) != QByteArray("\xFF\xD8", 2))
        return false;
    static const QByteArray exifId("Exif\0\0", 6), xmpId("http://ns.adobe.com/xap/1.0/\0", 29);
    // The segments before the scan, each read whole and written back in place when it changed.
    for (int segments = 0; segments < 1024; ++segments) {
        const qint64 start = file.pos();
        const QByteArray head = file.read(4);
        if (head.size() < 2 || uchar(head[0]) != 0xFF)
            return head.isEmpty();
        const uchar marker = uchar(head[1]);
        if (marker == 0xDA || marker == 0xD9)
            break;
        if (head.size() < 4)
            return false;
        const int length = (uchar(head[2]) << 8) | uchar(head[3]);
        if (length < 2)
            return false;
        if (marker != 0xE1) {
            if (!file.seek(start + 2 + length))
                return false;
            continue;
        }
        QByteArray body = file.read(length - 2);
        if (body.size() != length - 2)
            return false;
        qsizetype from = 0;
        bool changed = false;
        if (body.startsWith(exifId)) {
            from = exifId.size();
            QByteArray tiff = body.mid(from);
            changed = UprightInExif(tiff);
            body.replace(from, tiff.size(), tiff);
        } else if (body.startsWith(xmpId)) {
            changed = UprightInXmp(body);
        }
        if (changed && (!file.seek(start + 4) || file.write(body) != body.size()))
            return false;
        if (!file.seek(start + 2 + length))
            return false;
    }
    return file.flush();
}

namespace {

// Writes Picture as the file's Exif thumbnail (fitted into 160 x 160, the first quality from 75 down
// that fits the room there, else smaller at the lowest quality) and updates its length entry. The room is the old thumbnail's bytes and,
// where the thumbnail ends the Exif segment, the zero bytes after it up to the segment's end: what an
// earlier, smaller thumbnail left free (the bytes it no longer uses are zeroed here).
bool WriteThumbnail(const QString& fileName, const TExifData& exif, const QImage& picture)
{
    if (FitBox(picture.width(), picture.height(), 160, 160).isEmpty())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(exif.ThumbOffset) || file.read(2) != QByteArray("\xFF\xD8", 2))
        return false;
    TThumbPlace place;
    const bool placed = FindThumbnail(fileName, place) && place.Offset == exif.ThumbOffset;
    std::int64_t room = exif.ThumbLength;
    const std::int64_t end = exif.ThumbOffset + exif.ThumbLength;
    if (placed && place.SegmentEnd > end && place.SegmentEnd - end <= 65536 && file.seek(end)) {
        const QByteArray tail = file.read(place.SegmentEnd - end);
        if (tail.size() == place.SegmentEnd - end && tail.count('\0') == tail.size())
            room = place.SegmentEnd - exif.ThumbOffset;
    }
    // A picture with more detail than the old thumbnail may not fit at 160 pixels even at the
    // lowest quality: then it is made smaller, which still shows the picture as it now is.
    QByteArray jpeg;
    for (const int side : {160, 120, 96, 64, 48}) {
        const QRect fit = FitBox(picture.width(), picture.height(), side, side);
        if (fit.isEmpty())
            break;
        const QImage small = picture.scaled(fit.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_RGB888);
        for (int i = side == 160 ? 0 : 8; i <= 8 && jpeg.isEmpty(); ++i) {
            QByteArray candidate = EncodeJpeg(small, 75 - 5 * i);
            if (!candidate.isEmpty() && candidate.size() <= room)
                jpeg = std::move(candidate);
        }
        if (!jpeg.isEmpty())
            break;
    }
    if (jpeg.isEmpty())
        return false;
    const QByteArray freed(std::max<qint64>(0, exif.ThumbLength - jpeg.size()), '\0');
    if (!file.seek(exif.ThumbOffset) || file.write(jpeg) != jpeg.size() || file.write(freed) != freed.size())
        return false;
    // The thumbnail's length entry says how long the new thumbnail is.
    if (placed && place.LengthPosition > 0 && file.seek(place.LengthPosition)) {
        const std::uint32_t n = std::uint32_t(jpeg.size());
        const char le[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        const char be[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
        file.write(place.Intel ? le : be, 4);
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
