#include "formats/RawPreview.h"

#include "formats/BitmapHelpers.h"
#include "formats/MakeThumbnail.h"
#include "metadata/ContainerMetadata.h"
#include "metadata/ExifFile.h"
#include "metadata/IfdReader.h"
#include "metadata/MakerNote.h"

#include <QFileInfo>

#include <cmath>

namespace {

// No camera's preview comes near this; a larger one is refused rather than read.
constexpr std::int64_t kMaxPreviewBytes = std::int64_t(48) << 20;
// The TIFF magic number stands at bytes 2 and 3; a file without it there is searched this far.
constexpr std::int64_t kMaxMagicScan = 1024;
// An MRW file's blocks walked before its TIFF block, at most.
constexpr int kMaxMrwBlocks = 10;

enum class TRawKind { Crw, Raf, Nef, Pef, Srf, Erf, Mrw, X3f };

bool RawKindFromExt(const QString& ext, TRawKind& kind)
{
    static const struct {
        const char* ext;
        TRawKind kind;
    } kKinds[] = {{"crw", TRawKind::Crw}, {"raf", TRawKind::Raf}, {"nef", TRawKind::Nef}, {"pef", TRawKind::Pef},
                  {"srf", TRawKind::Srf}, {"erf", TRawKind::Erf}, {"mrw", TRawKind::Mrw}, {"x3f", TRawKind::X3f}};
    for (const auto& k : kKinds)
        if (ext == QLatin1String(k.ext)) {
            kind = k.kind;
            return true;
        }
    return false;
}

// Where a format's walk found the JPEG preview, and what the loader does with it besides.
struct TPreviewSpot {
    std::int64_t Offset = 0; // absolute
    std::int64_t Length = 0;
    // ERF: the JPEG runs from Offset to the end of the file (bounded), and its first two bytes are
    // replaced by the start-of-image marker. MRW: its first byte is replaced by 0xFF.
    bool ToEnd = false;
    int PatchBytes = 0;
    // MRW: the picture size its PRD block declares (0 when none).
    int PictureWidth = 0;
    int PictureHeight = 0;
};

// Reads the file's byte order at Base ("II" Intel, "MM" Motorola) and moves past the 42, 0 pair;
// false for any other order mark or no magic number near the start.
bool ReadTiffHeader(TExifFile& f, std::int64_t base, bool& intel)
{
    f.Seek(base);
    const std::uint32_t order = ReadBigEndian(f, 2);
    if (order != 0x4949 && order != 0x4D4D)
        return false;
    intel = order == 0x4949;
    std::uint8_t previous = 255;
    for (std::int64_t i = 0; i < kMaxMagicScan && !f.AtEnd(); ++i) {
        const std::uint8_t cur = ReadByte(f);
        if ((previous == 42 && cur == 0) || (previous == 0 && cur == 42))
            return true;
        previous = cur;
    }
    return false;
}

// An IFD at a relative offset, when the offset is inside the file and the IFD's entry count could be read.
bool ReadIfdAt(TExifFile& f, bool intel, std::int64_t base, std::int64_t offset, TSubIFDResult& ifd, TTempData& temp,
               int& makerKind)
{
    if (offset <= 0 || base + offset >= f.Size())
        return false;
    ReadIFD(f, intel, base, ifd, temp, makerKind, base + offset);
    return ifd.Count >= 0;
}

// The link word behind an IFD just read (the file stands at it).
std::int64_t NextIfdOffset(TExifFile& f, bool intel)
{
    return static_cast<std::uint32_t>(ReadLong(f, intel));
}

// IFD0 of a TIFF-structured file whose header is at Base; the file then stands at IFD0's link word.
bool ReadIfd0(TExifFile& f, std::int64_t base, bool& intel, TSubIFDResult& ifd0, TTempData& temp, int& makerKind)
{
    if (!ReadTiffHeader(f, base, intel))
        return false;
    const std::int64_t offset = static_cast<std::uint32_t>(ReadLong(f, intel));
    return ReadIfdAt(f, intel, base, offset, ifd0, temp, makerKind);
}

bool FindCrw(TExifFile& f, TPreviewSpot& spot)
{
    const bool intel = ReadBigEndian(f, 2) == 0x4949;
    const std::int64_t headerLength = static_cast<std::uint32_t>(ReadLong(f, intel));
    if (ReadRawText(f, 8) != "HEAPCCDR" || headerLength <= 0 || headerLength >= f.Size())
        return false;
    std::int64_t offset = 0, length = 0;
    FindCrwPreview(f, intel, headerLength, length, offset, f.Size() - headerLength);
    spot.Offset = offset;
    spot.Length = length;
    return offset != 0;
}

bool FindRaf(TExifFile& f, TPreviewSpot& spot)
{
    if (ReadRawText(f, 16) != "FUJIFILMCCD-RAW ")
        return false;
    f.Skip(4 + 8); // format version, camera id
    const QByteArray model = ReadTextSkipNul(f, 32);
    if (model != "FinePixS2Pro") {
        f.Seek(154);
        if (ReadRawText(f, 4) != "Exif")
            return false;
    }
    f.Seek(84);
    spot.Offset = ReadBigEndian(f, 4);
    spot.Length = ReadBigEndian(f, 4);
    return spot.Offset != 0;
}

bool FindNef(TExifFile& f, TPreviewSpot& spot)
{
    bool intel = true;
    int makerKind = mkUnknown;
    TSubIFDResult ifd;
    TTempData temp;
    // The list may hold fewer offsets than counted when the file ends inside the entry's values.
    if (!ReadIfd0(f, 0, intel, ifd, temp, makerKind) || temp.SubIFDCount != 3 || temp.SubIFDOffsets.size() < 2)
        return false;
    const std::int64_t second = temp.SubIFDOffsets[1];
    if (!ReadIfdAt(f, intel, 0, second, ifd, temp, makerKind))
        return false;
    spot.Offset = ifd.ThumbOffset;
    spot.Length = ifd.ThumbLength;
    return spot.Offset != 0;
}

// PEF (the third IFD's thumbnail) and SRF (the second's): IFD0, then along the link words.
bool FindLinkedIfdThumbnail(TExifFile& f, int ifdIndex, TPreviewSpot& spot)
{
    bool intel = true;
    int makerKind = mkUnknown;
    TSubIFDResult ifd;
    TTempData temp;
    if (!ReadIfd0(f, 0, intel, ifd, temp, makerKind))
        return false;
    for (int i = 1; i <= ifdIndex; ++i)
        if (!ReadIfdAt(f, intel, 0, NextIfdOffset(f, intel), ifd, temp, makerKind))
            return false;
    spot.Offset = ifd.ThumbOffset;
    spot.Length = ifd.ThumbLength;
    return spot.Offset != 0;
}

// The maker note's preview of a TIFF-structured file whose header is at Base: IFD0, the Exif IFD,
// the note. Offset is absolute; the note's own offsets count from its base.
bool FindMakerNotePreview(TExifFile& f, std::int64_t base, TPreviewSpot& spot)
{
    bool intel = true;
    int makerKind = mkUnknown;
    TSubIFDResult ifd0, exif;
    TTempData temp;
    if (!ReadIfd0(f, base, intel, ifd0, temp, makerKind)
        || !ReadIfdAt(f, intel, base, ifd0.ExifOffset, exif, temp, makerKind) || exif.MakerNoteOffset == 0)
        return false;
    bool noteIntel = intel;
    if (exif.MakerNoteOrder != 0)
        noteIntel = exif.MakerNoteOrder == 1;
    const std::int64_t noteBase = base + exif.MakerNoteBase;
    const std::int64_t notePosition = base + exif.MakerNoteOffset;
    if (notePosition <= 0 || notePosition >= f.Size())
        return false;
    if (!IsDecodedMakerKind(makerKind))
        return false;
    TMakerResult note;
    ReadMakerNote(f, noteIntel, noteBase, notePosition, makerKind, note);
    if (note.PreviewOffset == 0)
        return false;
    spot.Offset = noteBase + note.PreviewOffset;
    spot.Length = note.PreviewLength;
    return true;
}

bool FindErf(TExifFile& f, TPreviewSpot& spot)
{
    if (!FindMakerNotePreview(f, 0, spot))
        return false;
    spot.ToEnd = true;
    spot.PatchBytes = 2;
    return true;
}

bool FindMrw(TExifFile& f, TPreviewSpot& spot)
{
    f.Seek(1);
    if (ReadRawText(f, 3) != "MRM")
        return false;
    const std::int64_t areaEnd = std::int64_t(ReadBigEndian(f, 4)) + 8;
    std::int64_t block = 8, base = -1;
    for (int i = 0; i < kMaxMrwBlocks && base < 0; ++i) {
        f.Seek(block + 1);
        const QByteArray name = ReadRawText(f, 3);
        const std::int64_t length = ReadBigEndian(f, 4);
        const std::int64_t data = block + 8;
        if (data >= areaEnd)
            return false;
        if (name == "TTW")
            base = data;
        else if (name == "PRD") {
            f.Seek(data + 12);
            spot.PictureHeight = static_cast<int>(ReadBigEndian(f, 2));
            spot.PictureWidth = static_cast<int>(ReadBigEndian(f, 2));
        }
        block = data + length;
    }
    if (base < 0 || !FindMakerNotePreview(f, base, spot))
        return false;
    spot.PatchBytes = 1;
    return true;
}

// The preview's place, by one walk of the file's structure; false when the file has none (X3F
// previews are not JPEGs and have none here).
bool FindPreview(TExifFile& f, TRawKind kind, TPreviewSpot& spot)
{
    f.Seek(0);
    switch (kind) {
    case TRawKind::Crw: return FindCrw(f, spot);
    case TRawKind::Raf: return FindRaf(f, spot);
    case TRawKind::Nef: return FindNef(f, spot);
    case TRawKind::Pef: return FindLinkedIfdThumbnail(f, 2, spot);
    case TRawKind::Srf: return FindLinkedIfdThumbnail(f, 1, spot);
    case TRawKind::Erf: return FindErf(f, spot);
    case TRawKind::Mrw: return FindMrw(f, spot);
    case TRawKind::X3f: return false;
    }
    return false;
}

// The preview's bytes as the file holds them: the place and length checked against the file before
// anything is read or allocated.
bool ReadPreviewBytes(TExifFile& f, TRawKind kind, TPreviewSpot& spot, QByteArray& jpeg)
{
    if (!FindPreview(f, kind, spot) || spot.Offset <= 0 || spot.Offset >= f.Size())
        return false;
    std::int64_t length = spot.Length;
    if (spot.ToEnd)
        length = std::min(f.Size() - spot.Offset, kMaxPreviewBytes);
    if (length < 2 || length > f.Size() - spot.Offset || length > kMaxPreviewBytes)
        return false;
    f.Seek(spot.Offset);
    jpeg = f.ReadBytes(length);
    return true;
}

bool Decode(const QByteArray& jpeg, QImage& picture, TPreviewSize size)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(jpeg.constData());
    const auto length = static_cast<std::size_t>(jpeg.size());
    const bool failed = size == TPreviewSize::Full ? DecodeJpegMemory(data, length, picture)
                                                   : DecodeJpegMemoryFit(data, length, picture);
    return !failed && !picture.isNull();
}

// An MRW preview of 640 x 480 made from a 3008 x 2000 picture carries a black band at the top and
// the bottom; the band is cut off. A reduced decode of the same preview loses its share of the band.
void CutMrwLetterbox(const TPreviewSpot& spot, QImage& picture)
{
    if (spot.PictureWidth != 3008 || spot.PictureHeight != 2000)
        return;
    for (int scale : {1, 2, 4, 8}) {
        if (picture.width() != 640 / scale || picture.height() != 480 / scale)
            continue;
        const double band = std::ceil((480 - 640.0 / 3008 * 2000) / 2); // 28
        QImage cut;
        CropBitmapRows(picture, cut, static_cast<int>(std::lround(band / scale)));
        picture = std::move(cut);
        return;
    }
}

bool LoadJpegPreview(const QString& fileName, TRawKind kind, QImage& bitmap, TPreviewSize size)
{
    try {
        TExifFile f;
        if (!f.Open(fileName))
            return false;
        TPreviewSpot spot;
        QByteArray jpeg;
        if (!ReadPreviewBytes(f, kind, spot, jpeg))
            return false;
        f.Close();
        if (spot.PatchBytes >= 1)
            jpeg[0] = char(0xFF);
        if (spot.PatchBytes >= 2)
            jpeg[1] = char(0xD8);
        QImage picture;
        if (!Decode(jpeg, picture, size))
            return false;
        if (kind == TRawKind::Mrw)
            CutMrwLetterbox(spot, picture);
        if (picture.isNull())
            return false;
        bitmap = std::move(picture);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

bool ReadRawPreviewBytes(const QString& fileName, QByteArray& jpeg)
{
    TRawKind kind;
    if (!RawKindFromExt(QFileInfo(fileName).suffix().toLower(), kind))
        return false;
    try {
        TExifFile f;
        if (!f.Open(fileName))
            return false;
        TPreviewSpot spot;
        QByteArray bytes;
        if (!ReadPreviewBytes(f, kind, spot, bytes))
            return false;
        jpeg = std::move(bytes);
        return true;
    } catch (...) {
        return false;
    }
}

bool LoadCrwPreview(const QString& fileName, QImage& bitmap, TPreviewSize size)
{
    return LoadJpegPreview(fileName, TRawKind::Crw, bitmap, size);
}

bool LoadRafPreview(const QString& fileName, QImage& bitmap, TPreviewSize size)
{
    return LoadJpegPreview(fileName, TRawKind::Raf, bitmap, size);
}

bool LoadNefPreview(const QString& fileName, QImage& bitmap, TPreviewSize size)
{
    return LoadJpegPreview(fileName, TRawKind::Nef, bitmap, size);
}

bool LoadPefPreview(const QString& fileName, QImage& bitmap, TPreviewSize size)
{
    return LoadJpegPreview(fileName, TRawKind::Pef, bitmap, size);
}

bool LoadSrfPreview(const QString& fileName, QImage& bitmap, TPreviewSize size)
{
    return LoadJpegPreview(fileName, TRawKind::Srf, bitmap, size);
}

bool LoadErfPreview(const QString& fileName, QImage& bitmap, TPreviewSize size)
{
    return LoadJpegPreview(fileName, TRawKind::Erf, bitmap, size);
}

bool LoadMrwPreview(const QString& fileName, QImage& bitmap, TPreviewSize size)
{
    return LoadJpegPreview(fileName, TRawKind::Mrw, bitmap, size);
}

// X3F files keep an uncompressed picture, which the container reader decodes itself; the size
// asked for makes no difference.
bool LoadX3fPreview(const QString& fileName, QImage& bitmap, TPreviewSize)
{
    try {
        TExifFile f;
        if (!f.Open(fileName))
            return false;
        QImage picture;
        bool loaded = false;
        TMakerResult result;
        int height = 0, width = 0;
        ReadX3f(f, picture, loaded, result, height, width, 1);
        if (!loaded || picture.isNull())
            return false;
        if (picture.format() != QImage::Format_BGR888)
            picture = picture.convertToFormat(QImage::Format_BGR888);
        bitmap = std::move(picture);
        return true;
    } catch (...) {
        return false;
    }
}

TRawPreviewLoader RawPreviewLoader(const QString& ext)
{
    static const struct {
        const char* ext;
        TRawPreviewLoader loader;
    } kLoaders[] = {{"x3f", LoadX3fPreview}, {"srf", LoadSrfPreview}, {"pef", LoadPefPreview},
                    {"mrw", LoadMrwPreview}, {"erf", LoadErfPreview}, {"nef", LoadNefPreview},
                    {"raf", LoadRafPreview}, {"crw", LoadCrwPreview}};
    for (const auto& l : kLoaders)
        if (ext == QLatin1String(l.ext))
            return l.loader;
    return nullptr;
}
