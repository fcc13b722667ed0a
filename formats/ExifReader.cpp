/*
 * Reads a picture file's metadata and a small preview into a TExifData, a resource-block reference
 * and a thumbnail image. ReadExifData runs one TExifReader, which picks a path by the file's
 * extension, or by the text "Exif" at offset 6 for JPEGs that start with their Exif segment. Each
 * path finds where a TIFF header lies (m_base) and hands on to tiffHeader and then tiffStage.
 * tiffStage reads IFD0, GPS, the Exif IFD and the maker note, and then takes a thumbnail from a
 * maker-note preview or from IFD1. ReadIccProfile later reads the profile bytes that the walk
 * located.
 */
#include "formats/ExifReader.h"

#include "formats/BitmapHelpers.h"
#include "formats/JpegDecode.h"
#include "formats/MakeThumbnail.h"
#include "formats/PhotoshopThumbnail.h"
#include "formats/RgbThumbnail.h"
#include "metadata/ContainerMetadata.h"
#include "metadata/ExifFile.h"
#include "metadata/GpsIfd.h"
#include "metadata/IfdReader.h"
#include "metadata/JConvert.h"
#include "metadata/MakerArrays.h"
#include "metadata/MakerNote.h"
#include "metadata/NumText.h"
#include "metadata/PhotoshopResources.h"

#include <QFile>
#include <algorithm>
#include <cmath>

// Global switch checked with a relaxed load before each maker note is decoded; when false, maker
// notes are skipped.
std::atomic<bool> ReadMakerNotes {true};

namespace {
// JPEG marker codes, compared with the big-endian words read at the start of each segment.
constexpr std::uint16_t mSOF0 = 0xFFC0, mSOF2 = 0xFFC2, mAPP1 = 0xFFE1, mAPP2 = 0xFFE2, mAPP13 = 0xFFED,
                        mCOM = 0xFFFE;

// Embedded thumbnails and previews larger than this are not read into memory.
constexpr std::int64_t MaxEmbeddedJpeg = 64 * 1024 * 1024;

// Lower-cased extension with its dot, or "" when the last dot lies before the last slash: "a.b/c"
// gives "".
QString extensionOf(const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? fileName.mid(dot).toLower() : QString();
}

// Exact, case-sensitive match, so callers pass lower-cased extensions.
bool extIn(const QString& ext, std::initializer_list<const char*> list)
{
    for (const char* e : list)
        if (ext == QLatin1String(e))
            return true;
    return false;
}

bool isJpegExt(const QString& ext) { return extIn(ext, {".jpe", ".jpg", ".jpeg"}); }

// The THM file that cameras write beside a RAW file: the same name with ".thm" in either case
// (cards written by cameras carry upper-case names); "" when there is none.
QString companionThm(const QString& fileName)
{
    // Unlike extensionOf, a dot inside a folder name leaves the whole path as the stem.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? fileName.left(dot) : fileName;
    for (const char* ext : {".thm", ".THM"}) {
        const QString name = stem + QLatin1String(ext);
        if (QFile::exists(name))
            return name;
    }
    return {};
}

// Small decoded pictures go into Thumb as they are, larger ones are fitted into 160 x 160. Picture is
// not used again.
void copyOrFit(QImage& picture, QImage& thumb)
{
    // Pictures of at most 200 x 200 are moved without resampling; anything wider or taller is
    // resampled into the FitBox result for a 160 x 160 box.
    if (picture.width() <= 200 && picture.height() <= 200) {
        MoveBitmap(picture, thumb);
        return;
    }
    const QRect r = FitBox(picture.width(), picture.height(), 160, 160);
    ResampleBitmap(r.width(), r.height(), picture, thumb);
}

// How an embedded JPEG is decoded: at full size, reduced by the thumbnail decoders (the Intel
// path when it is on), or reduced by the fast decoder whatever that option says.
enum class TEmbeddedDecode { Full, Fit, FastFit };

// Reads Length bytes at Position and decodes them; false when that fails.
bool decodeAt(TExifFile& f, std::int64_t position, std::int64_t length, QImage& picture, TEmbeddedDecode how,
              bool minolta = false)
{
    // Rejects empty, negative and over-limit lengths before any read, so no buffer larger than
    // MaxEmbeddedJpeg is allocated.
    if (length <= 0 || length > MaxEmbeddedJpeg)
        return false;
    f.Seek(position);
    // Small thumbnails are decoded where the file's buffer holds them; others are read out first.
    const std::uint8_t* bytes = minolta ? nullptr : f.ReadView(length);
    QByteArray data;
    if (bytes == nullptr) {
        data = f.ReadBytes(length);
        if (minolta)
            data[0] = '\xFF';
        bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    }
    // The three decoders return zero on success, hence the negations below.
    const auto size = static_cast<size_t>(length);
    switch (how) {
    case TEmbeddedDecode::Full: return !DecodeJpegMemory(bytes, size, picture);
    case TEmbeddedDecode::Fit: return !DecodeJpegMemoryFit(bytes, size, picture);
    case TEmbeddedDecode::FastFit: return !LoadJpegFast(bytes, size, picture, true);
    }
    return false;
}

// Reads one file's metadata in a single Run; it holds references to the caller's name, thumbnail,
// block and result, so it must not outlive them.
class TExifReader {
public:
    TExifReader(const QString& fileName, QImage& thumb, TResourceBlock& block, TExifData& exif)
        : m_fileName(fileName), m_thumb(thumb), m_block(block), m_exif(exif), m_ext(extensionOf(fileName))
    {
    }

    void Run();

private:
    enum class TNext { TiffHeader, TiffStage, Done };

    void clearFields();
    void readSegment(std::uint16_t marker, std::int64_t length, std::int64_t p);
    std::int64_t jpegWalk(bool general);
    TNext dispatch();
    TNext generalJpegWalk();
    TNext tiffHeader();
    void tiffStage();
    void thumbnailFromPreview();
    void thumbnailFromIfd1();
    void finishIcc();

    const QString& m_fileName;
    QImage& m_thumb;
    TResourceBlock& m_block;
    TExifData& m_exif;
    const QString m_ext;
    TExifFile m_file;
    // File offset of the TIFF header; IFD, GPS and thumbnail offsets are added to it. The default
    // 12 is the header's place in a JPEG that starts with its Exif segment: SOI 2 + marker 2 +
    // length 2 + "Exif" and two zero bytes 6.
    std::int64_t m_base = 12;
    // Subtracted from m_base to give a maker note's base when the note gives no base of its own.
    std::int64_t m_shift = 0;
    // IFD0's offset from m_base, read from the TIFF header.
    std::int64_t m_ifd0Offset = 0;
    // Byte order of the TIFF data: true for "II", false for "MM".
    bool m_intel = true;
    int m_makerKind = 0;
    // Values ReadIFD collects as it goes (sizes, focal range, IPTC, ICC and resource offsets,
    // strip data), shared by tiffStage and the thumbnail methods.
    TTempData m_temp;
    TResourceBlock m_exifWalkBlock; // the Photoshop block of a file that starts with its Exif segment
};

// Resets every result field that a path may leave untouched, so values from an earlier file never
// carry over.
void TExifReader::clearFields()
{
    TExifData& x = m_exif;
    x.FileName = m_fileName;
    x.FileKind = 0;
    x.HasThumbnail = false;
    x.Width = 0;
    x.Height = 0;
    x.IccOffset = 0;
    x.IccLength = 0;
    x.IccChunks.clear();
    x.HasComment = false;
    x.ThumbOffset = 0;
    x.ThumbLength = 0;
    x.IFD0.Count = 0;
    x.IFD0.Items.clear();
    x.IFD0.RotationCode = 0;
    x.IFD0.Orientation = 0;
    x.IFD0.NextIFDOffset = 0;
    x.IFD0.ExifOffset = 0;
    x.IFD0.OrientationPos = 0;
    x.ExifIFD.Count = 0;
    x.ExifIFD.Items.clear();
    x.ExifIFD.MakerNoteOffset = 0;
    x.ExifIFD.MakerNoteBase = 0;
    x.ExifIFD.MakerNoteOrder = 0;
    x.ExifIFD.FocalLength = 0;
    x.Maker.Count = 0;
    x.Maker.Items.clear();
    x.Maker.PreviewOffset = 0;
    x.Maker.MinFocal = 0;
    x.Maker.MaxFocal = 0;
    x.Maker.ExifPos = 0;
    x.GPS.Count = 0;
    x.GPS.Items.clear();
    m_block.Kind = 0;
    m_block.Offset = 0;
}

void TExifReader::Run()
{
    // For .crw the companion THM is read first through a nested reader with the same outputs; the
    // CRW's own pass below then writes over what it sets.
    clearFields();
    if (m_ext == QLatin1String(".crw")) {
        const QString thm = companionThm(m_fileName);
        if (!thm.isEmpty())
            ReadExifData(thm, m_thumb, m_block, m_exif);
    }
    if (!m_file.Open(m_fileName)) {
        m_exif.ReadError = 1;
        return;
    }
    bool exifFirst = false;
    try {
        // Offset 6 follows SOI, the first marker and its length word; a file shorter than that
        // throws, which is swallowed here and leaves exifFirst false.
        m_file.Seek(6);
        exifFirst = ReadRawText(m_file, 4) == "Exif";
    } catch (const EExifRead&) {
    }
    TNext next;
    if (exifFirst) {
        // This walk only notes size, ICC profile, comment and resource block; its return is unused
        // because the header is taken to be at offset 12.
        jpegWalk(false);
        m_base = 12;
        next = TNext::TiffHeader;
    } else {
        try {
            next = dispatch();
        } catch (const EExifRead&) {
            // a RAW or PSD header cut short: no readable structure
            m_exif.ReadError = 1;
            next = TNext::Done;
        }
    }
    // Each stage returns the next one to run, so a failure in tiffHeader stops before tiffStage.
    if (next == TNext::TiffHeader)
        next = tiffHeader();
    if (next == TNext::TiffStage)
        tiffStage();
}

// Size, ICC profile and comment of one segment of a JPEG walk.
void TExifReader::readSegment(std::uint16_t marker, std::int64_t length, std::int64_t p)
{
    if (marker == mAPP2) {
        // The read starts at p, just past the segment's length word.
        if (ReadRawText(m_file, 11) != "ICC_PROFILE")
            return;
        // Behind the signature's NUL: this chunk's number and the number of chunks.
        m_file.Seek(p + 12);
        const int sequence = ReadByte(m_file);
        TIccChunk chunk{sequence, p + 14, length - 16};
        if (chunk.Length < 0)
            return;
        auto& chunks = m_exif.IccChunks;
        // A repeated sequence number replaces the older chunk, so each number appears at most
        // once.
        chunks.erase(std::remove_if(chunks.begin(), chunks.end(),
                                    [&](const TIccChunk& c) { return c.Sequence == sequence; }),
                     chunks.end());
        // Chunks stay sorted by sequence, which ReadIccProfile relies on when it joins them.
        chunks.insert(std::upper_bound(chunks.begin(), chunks.end(), chunk,
                                       [](const TIccChunk& a, const TIccChunk& b) { return a.Sequence < b.Sequence; }),
                      chunk);
        // Offset and length are recomputed after each chunk, so they always describe the chunks
        // seen so far.
        finishIcc();
    } else if (marker == mCOM) {
        // The length word counts its own two bytes, hence length - 2 for the comment text.
        m_exif.Comment = JpegCommentToQString(ReadTextSkipNul(m_file, length - 2));
        m_exif.HasComment = true;
    }
}

// The profile starts with the first chunk and is as long as all chunks together.
void TExifReader::finishIcc()
{
    const auto& chunks = m_exif.IccChunks;
    if (chunks.empty())
        return;
    std::int64_t total = 0;
    for (const TIccChunk& c : chunks)
        total += c.Length;
    // After sorting, the front is the chunk with the lowest sequence number.
    m_exif.IccOffset = chunks.front().Offset;
    m_exif.IccLength = total;
}

// Walks the segments of a JPEG up to the frame header, which gives the picture's size. The walk of a
// file that starts with its Exif segment notes the ICC profile, the comment and a Photoshop block (for
// the IPTC page only); the general walk also looks for an Exif segment further on. A damaged segment ends
// the walk quietly. Returns where the TIFF header of the last Exif segment lies (0: none).
std::int64_t TExifReader::jpegWalk(bool general)
{
    std::int64_t exifStart = 0;
    try {
        m_file.Seek(2);
        // The segment count is capped (100 or 50) so a file with bogus lengths cannot make the
        // walk run on for long.
        for (int i = 0; i < (general ? 100 : 50); ++i) {
            std::uint16_t marker, length;
            ReadWordPair(m_file, false, marker, length);
            const std::int64_t p = m_file.Position();
            if (marker == mSOF0 || marker == mSOF2) {
                // Skips the sample-precision byte; the frame header then holds height before
                // width.
                m_file.Seek(p + 1);
                std::uint16_t h, w;
                ReadWordPair(m_file, false, h, w);
                m_exif.Height = h;
                m_exif.Width = w;
                break;
            }
            if (general && marker == mAPP1) {
                // A later Exif segment overwrites an earlier one; p + 6 skips "Exif" and its two
                // zero bytes.
                if (ReadRawText(m_file, 4) == "Exif")
                    exifStart = p + 6;
            } else if (marker == mAPP13) {
                // A file that starts with its Exif segment keeps its Photoshop block apart: the block
                // is there for the IPTC page, not for the thumbnail, which the Exif segment gives.
                TResourceBlock& block = general ? m_block : m_exifWalkBlock;
                if (length > 20) {
                    const QByteArray text = ReadTextSkipNul(m_file, 20);
                    if (text.startsWith("Photoshop 3.0"))
                        block = TResourceBlock{rbPhotoshopJpeg, p + 13, length};
                    else if (text.startsWith("Adobe_Photoshop2.5"))
                        block = TResourceBlock{rbPhotoshopJpeg, p + 27, length};
                }
            } else
                readSegment(marker, length, p);
            // The next segment starts length - 2 bytes after p, since the length word counts
            // itself.
            const std::int64_t next = p + length - 2;
            m_file.Seek(next);
            // Stops at the exact end of file instead of failing on the next read; a walk past the
            // end throws and is swallowed below.
            if (general && next == m_file.Size())
                break;
        }
    } catch (const EExifRead&) {
    }
    return exifStart;
}

TExifReader::TNext TExifReader::dispatch()
{
    const QString& ext = m_ext;
    if (ext == QLatin1String(".avi")) {
        TMakerResult result;
        try {
            ReadAvi(m_file, true, 0, result);
        } catch (const EExifRead&) {
        }
        m_exif.Maker = result;
        m_exif.FileKind = fkAvi;
        // Without an Exif position in the AVI there is no TIFF data to read.
        if (result.ExifPos == 0)
            return TNext::Done;
        m_base = result.ExifPos;
        // The TIFF header is taken to lie at ExifPos, and the maker note base m_base - m_shift
        // works out to 12.
        m_shift = result.ExifPos - 12;
        m_intel = true;
        m_ifd0Offset = 0;
        return TNext::TiffStage;
    }
    if (ext == QLatin1String(".mov")) {
        TMakerResult result;
        try {
            ReadQuickTime(m_file, true, 0, result);
        } catch (const EExifRead&) {
            // the items read before the damage stay
        }
        m_exif.Maker = result;
        try {
            QImage picture;
            if (result.PreviewOffset != 0 &&
                decodeAt(m_file, result.PreviewOffset, result.PreviewLength, picture, TEmbeddedDecode::FastFit)) {
                copyOrFit(picture, m_thumb);
                m_exif.HasThumbnail = true;
            }
        } catch (...) {
        }
        m_exif.FileKind = fkQuickTime;
        return TNext::Done;
    }
    if (ext == QLatin1String(".x3f")) {
        QImage picture;
        TMakerResult result;
        bool loaded = false;
        try {
            ReadX3f(m_file, picture, loaded, result, m_exif.Height, m_exif.Width, 2);
        } catch (const EExifRead&) {
            // the items read before the damage stay
        }
        m_exif.HasThumbnail = loaded;
        m_exif.Maker = result;
        if (loaded)
            copyOrFit(picture, m_thumb);
        m_exif.FileKind = fkX3f;
        return TNext::Done;
    }
    if (ext == QLatin1String(".crw")) {
        try {
            int rotation = 0;
            ReadCrwMetadata(m_file, 0, m_exif.Width, m_exif.Maker, rotation, m_exif.Height);
            // Maps the CRW rotation to both codes: 90 gives RotationCode 1 and Orientation 6, 180
            // gives 2 and 3, 270 gives 3 and 8, any other angle 0 and 1.
            m_exif.IFD0.RotationCode = rotation == 90 ? 1 : rotation == 180 ? 2 : rotation == 270 ? 3 : 0;
            m_exif.IFD0.Orientation = rotation == 90 ? 6 : rotation == 180 ? 3 : rotation == 270 ? 8 : 1;
            try {
                QImage picture;
                if (m_exif.Maker.PreviewOffset != 0 &&
                    decodeAt(m_file, m_exif.Maker.PreviewOffset, m_exif.Maker.PreviewLength, picture,
                             TEmbeddedDecode::Fit)) {
                    copyOrFit(picture, m_thumb);
                    m_exif.HasThumbnail = true;
                }
            } catch (...) {
            }
            m_exif.FileKind = fkCrw;
        } catch (const EExifRead&) {
        }
        return TNext::Done;
    }
    if (ext == QLatin1String(".psd")) {
        TPsdHeader header;
        // Not inside a try: a short header throws to Run, which sets ReadError.
        ReadPsdHeader(m_file, false, 0, header);
        m_exif.Width = header.Width;
        m_exif.Height = header.Height;
        m_exif.HasComment = true;
        if (header.Mode == 0)
            m_exif.Comment = QStringLiteral("モノクロ2階調");
        else {
            static const struct {
                int mode;
                const char16_t* text;
            } modes[] = {{1, u"グレースケール"}, {2, u"インデックス"}, {3, u"RGB"},  {4, u"CMYK"},
                         {7, u"マルチチャンネル"}, {8, u"ダブルトーン"}, {9, u"Lab"}};
            // Mode numbers absent from the table keep the UnknownValueText result.
            QString mode = UnknownValueText(header.Mode);
            for (const auto& m : modes)
                if (m.mode == header.Mode)
                    mode = QString::fromUtf16(m.text);
            // For example, depth 8 and mode 3 give "8bit RGB".
            m_exif.Comment = QStringLiteral("%1bit %2").arg(header.Depth).arg(mode);
        }
        m_block = TResourceBlock{rbPhotoshopPsd, header.ResourceOffset, header.ResourceLength};
        std::int64_t exifPos = 0;
        m_exif.HasThumbnail = ScanPhotoshopResources(m_file, false, header.ResourceOffset, m_exif.ThumbLength,
                                                     m_exif.ThumbOffset, -1, m_exif.IccLength, m_exif.IccOffset,
                                                     exifPos, m_thumb, header.ResourceLength, TResourceNames::Pascal);
        // The Exif position found among the resources becomes the TIFF header offset; 0 leaves
        // tiffHeader reading at the file's start.
        m_base = exifPos;
        m_exif.FileKind = fkPsd;
        return TNext::TiffHeader;
    }
    if (ext == QLatin1String(".raf")) {
        m_exif.FileKind = fkRaf;
        m_file.Seek(0);
        // Files without this header text keep m_base at 12.
        if (ReadRawText(m_file, 16) == "FUJIFILMCCD-RAW ") {
            m_file.Skip(12);
            const QByteArray camera = ReadTextSkipNul(m_file, 32);
            m_file.Seek(84);
            const std::int64_t j = ReadUInt(m_file, false, 4);
            // For every camera name but the one compared here, the offsets are taken only when
            // "Exif" stands at offset 154; m_shift is set as well so maker note offsets count from
            // 12.
            if (camera != "FinePixS2Pro") {
                m_file.Seek(154);
                if (ReadRawText(m_file, 4) == "Exif") {
                    m_shift = j;
                    m_base = j + 12;
                }
            } else
                m_base = j + 12;
        }
        return TNext::TiffHeader;
    }
    if (ext == QLatin1String(".mrw")) {
        m_file.Seek(1);
        if (ReadRawText(m_file, 3) == "MRM") {
            // d is the end of the block list: its big-endian length is counted from just after the
            // length word.
            const std::int64_t d = ReadBigEndian(m_file, 4) + m_file.Position();
            m_base = 0;
            for (int i = 0; i < 10; ++i) {
                m_file.Skip(1);
                const QByteArray name = ReadRawText(m_file, 3);
                const std::int64_t length = ReadBigEndian(m_file, 4);
                const std::int64_t p = m_file.Position();
                // The TTW block holds the TIFF data, so its start becomes m_base and the walk
                // ends.
                if (name == "TTW") {
                    m_base = p;
                    break;
                }
                if (name == "PRD") {
                    // The picture's height comes first, then its width.
                    m_file.Seek(p + 12);
                    m_exif.Height = ReadBigEndian(m_file, 2);
                    m_exif.Width = ReadBigEndian(m_file, 2);
                }
                // The walk also ends at d or after 10 blocks, whichever comes first.
                if (p >= d)
                    break;
                m_file.Seek(p + length);
            }
        }
        m_exif.FileKind = fkTiff;
        return TNext::TiffHeader;
    }
    if (ext == QLatin1String(".dng")) {
        m_base = 0;
        m_exif.FileKind = fkDng;
        return TNext::TiffHeader;
    }
    if (extIn(ext, {".cr2", ".tiff", ".tif", ".srf", ".orf", ".nsk", ".nef", ".dcr", ".pef", ".erf"})) {
        m_base = 0;
        m_exif.FileKind = fkTiff;
        return TNext::TiffHeader;
    }
    return generalJpegWalk();
}

TExifReader::TNext TExifReader::generalJpegWalk()
{
    const std::int64_t exifStart = jpegWalk(true);
    if (exifStart != 0) {
        m_base = exifStart;
        return TNext::TiffHeader;
    }
    // A JPEG without Exif can still give a thumbnail from its resource block; the result is still
    // marked ReadError.
    if (m_block.Kind == rbPhotoshopJpeg && m_block.Offset != 0) {
        try {
            m_exif.HasThumbnail = ReadPhotoshopThumbnail(m_file, false, m_block.Offset, m_exif.ThumbLength,
                                                         m_exif.ThumbOffset, m_thumb, m_block.Length);
        } catch (const EExifRead&) {
        }
    }
    if (isJpegExt(m_ext))
        m_exif.FileKind = fkJpeg;
    m_exif.ReadError = 1;
    return TNext::Done;
}

TExifReader::TNext TExifReader::tiffHeader()
{
    try {
        m_file.Seek(m_base);
        const QByteArray order = ReadRawText(m_file, 2);
        if (order == "II")
            m_intel = true;
        else if (order == "MM")
            m_intel = false;
        else {
            m_exif.ReadError = 1;
            return TNext::Done;
        }
        // After the two order bytes a check reads the next word pair, with other values for .orf.
        if (m_ext == QLatin1String(".orf"))
            ScanForPairs(m_file, 'O', 'R', 'R', 'S');
        else
            ScanForPair(m_file, 0, 42);
        // Read as unsigned 32 bits so a large offset does not turn negative.
        m_ifd0Offset = static_cast<std::uint32_t>(ReadLong(m_file, m_intel));
    } catch (const EExifRead&) {
        m_exif.ReadError = 1;
        return TNext::Done;
    }
    return TNext::TiffStage;
}

void TExifReader::tiffStage()
{
    TExifData& x = m_exif;
    m_makerKind = 0;
    // IFD0 is read first because its offsets lead to GPS, the Exif IFD and IFD1.
    ReadIFD(m_file, m_intel, m_base, x.IFD0, m_temp, m_makerKind, m_base + m_ifd0Offset);
    if (m_temp.MinFocal != 0) {
        x.Maker.MinFocal = m_temp.MinFocal;
        x.Maker.MaxFocal = m_temp.MaxFocal;
    }
    // A resource-block offset found in the IFD below takes precedence over this IPTC block.
    if (m_temp.IptcOffset != 0)
        m_block = TResourceBlock{rbIptcTiff, m_temp.IptcOffset, m_temp.IptcLength};
    // An ICC profile found in a JPEG segment is kept over one named in the IFD.
    if (x.IccOffset == 0 && m_temp.IccOffset != 0) {
        x.IccOffset = m_temp.IccOffset;
        x.IccLength = m_temp.IccLength;
    }
    if (x.IFD0.Count == -1)
        x.FileKind = fkBadIfd;
    else
        x.IFD0.NextIFDOffset = ReadUInt(m_file, m_intel, 4);
    if (x.IFD0.Version == QLatin1String("EP1.0.0.0"))
        x.FileKind = fkTiffEp;
    if (x.IFD0.GPSOffset != 0)
        ReadGpsIfd(m_file, m_intel, m_base, x.GPS, m_base + x.IFD0.GPSOffset);
    if (extIn(m_ext, {".tiff", ".tif", ".nsk", ".orf"})) {
        x.Width = static_cast<int>(m_temp.Width);
        x.Height = static_cast<int>(m_temp.Height);
    }
    if (m_temp.PhotoshopOffset != 0)
        m_block = TResourceBlock{rbPhotoshopTiff, m_temp.PhotoshopOffset, m_temp.PhotoshopLength};
    // Only resource blocks, not IPTC blocks, are searched for a thumbnail.
    if ((m_block.Kind == rbPhotoshopJpeg || m_block.Kind == rbPhotoshopTiff) && m_block.Offset != 0) {
        try {
            x.HasThumbnail = ReadPhotoshopThumbnail(m_file, false, m_block.Offset, x.ThumbLength, x.ThumbOffset,
                                                    m_thumb, m_block.Length);
        } catch (const EExifRead&) {
        }
    }
    // The block noted by an Exif-first walk is used only when nothing else set a block.
    if (m_block.Offset == 0 && m_exifWalkBlock.Offset != 0)
        m_block = m_exifWalkBlock;
    if (x.IFD0.ExifOffset != 0) {
        // m_temp is reused, so its width and height now come from the Exif IFD.
        ReadIFD(m_file, m_intel, m_base, x.ExifIFD, m_temp, m_makerKind, m_base + x.IFD0.ExifOffset);
        if (x.FileKind == fkRaf) {
            x.Width = static_cast<int>(m_temp.Width);
            x.Height = static_cast<int>(m_temp.Height);
        } else if (extIn(m_ext, {".tiff", ".tif", ".mrw", ".srf", ".cr2", ".orf", ".pef"})) {
            x.FileKind = m_ext == QLatin1String(".pef") ? fkTiffEp : fkExifTiff;
            x.Width = static_cast<int>(m_temp.Width);
            x.Height = static_cast<int>(m_temp.Height);
        } else if (isJpegExt(m_ext)) {
            x.FileKind = fkExifJpeg;
            if (x.Width == 0 && x.Height == 0 && m_temp.Width != 0 && m_temp.Height != 0) {
                x.Width = static_cast<int>(m_temp.Width);
                x.Height = static_cast<int>(m_temp.Height);
            }
        }
        if (m_makerKind == mkToshibaHex) {
            TMakerResult result;
            DecodeToshibaNote(x.ExifIFD.MakerNoteText, result);
            x.Maker = result;
        }
        if (x.ExifIFD.MakerNoteOffset != 0 && IsDecodedMakerKind(m_makerKind) &&
            ReadMakerNotes.load(std::memory_order_relaxed)) {
            // The note's byte order is the TIFF order unless the maker kind fixes one, a note text
            // of "MM" asks for big-endian, or the IFD gave an order (1 meaning little-endian).
            bool intel = m_intel;
            if (m_makerKind == mkFujifilm)
                intel = true;
            else if (m_makerKind == mkSigma && x.ExifIFD.MakerNoteText == QLatin1String("MM"))
                intel = false;
            else if (x.ExifIFD.MakerNoteOrder != 0)
                intel = x.ExifIFD.MakerNoteOrder == 1;
            // A note that counts its offsets from its own start gets that start as its base.
            const std::int64_t base =
                x.ExifIFD.MakerNoteBase != 0 ? m_base + x.ExifIFD.MakerNoteBase : m_base - m_shift;
            try {
                ReadMakerNote(m_file, intel, base, m_base + x.ExifIFD.MakerNoteOffset, m_makerKind, x.Maker);
            } catch (...) {
                // A failing note is told in the comment, unless the file has a comment of its own.
                if (!x.HasComment) {
                    x.Comment = QStringLiteral("Makernote Error");
                    x.HasComment = true;
                }
            }
        }
    }
    // An IFD1 thumbnail is looked for only when IFD0 links to a next IFD and no thumbnail has been
    // found; PSD files never take that path.
    if (x.FileKind == fkPsd || x.IFD0.NextIFDOffset == 0 || x.HasThumbnail)
        thumbnailFromPreview();
    else
        thumbnailFromIfd1();
    if (!x.HasThumbnail && m_ext == QLatin1String(".mrw")) {
        const QString thm = companionThm(m_fileName);
        int width = 0, height = 0;
        if (!thm.isEmpty())
            x.HasThumbnail = MakeThumbnail(thm, m_thumb, width, height, fkJpeg);
    }
    // Set last so it overrides the kind chosen from the Exif IFD.
    if (m_ext == QLatin1String(".cr2"))
        x.FileKind = fkCrw;
}

void TExifReader::thumbnailFromPreview()
{
    TExifData& x = m_exif;
    // A maker note's preview offset counts from the note's base, an IFD0 thumbnail's from the TIFF header.
    std::int64_t origin = m_base + x.ExifIFD.MakerNoteBase;
    // For AVI the IFD0 thumbnail is used as the preview, counted from m_base alone.
    if (x.FileKind == fkAvi && x.IFD0.ThumbLength != 0) {
        x.Maker.PreviewOffset = x.IFD0.ThumbOffset;
        x.Maker.PreviewLength = x.IFD0.ThumbLength;
        origin = m_base;
    }
    // .erf files and files that already have a thumbnail skip the preview.
    if (m_ext == QLatin1String(".erf") || x.HasThumbnail || x.Maker.PreviewOffset == 0 || x.Maker.PreviewLength == 0)
        return;
    try {
        x.ThumbLength = x.Maker.PreviewLength;
        x.ThumbOffset = origin + x.Maker.PreviewOffset;
        QImage preview;
        if (!decodeAt(m_file, x.ThumbOffset, x.ThumbLength, preview, TEmbeddedDecode::Full, m_makerKind == mkMinolta))
            return;
        const double W = x.Width, H = x.Height;
        const double w = preview.width(), h = preview.height();
        // p is half the height the preview would have at the picture's aspect ratio: a 640-wide
        // preview of a 3008 x 2000 picture gives 640 / 3008 * 2000 / 2 = 212.8, rounded to 213.
        const std::int64_t p = W != 0 && H != 0 ? RoundHalfEven(w / W * H / 2) : 0;
        if (H != 0 && p == 213 && w == 640 && h == 480) {
            // For that 3008 x 2000 example the band is ceil((480 - 425.5) / 2) = 28, so 28 is
            // passed to CropBitmapRows; other bands keep the whole 640 x 480 preview.
            const double band = std::ceil((480 - w / W * H) / 2);
            if (band == 28)
                CropBitmapRows(preview, m_thumb, 28);
            else
                MoveBitmap(preview, m_thumb);
        } else
            copyOrFit(preview, m_thumb);
        x.HasThumbnail = true;
    } catch (...) {
        x.HasThumbnail = false;
    }
}

void TExifReader::thumbnailFromIfd1()
{
    TExifData& x = m_exif;
    std::int64_t t = 0, l = 0;
    ReadThumbnailIfd(m_file, m_intel, m_base, m_temp, t, l, m_base + x.IFD0.NextIFDOffset);
    // IFD1 is skipped unless the file has an Exif version, the IFD is marked as a reduced image
    // (NewSubFileType 1), or it is a .pef or .srf file.
    if (x.ExifIFD.Version.isEmpty() && m_temp.NewSubFileType != 1 && !extIn(m_ext, {".pef", ".srf"}))
        return;
    try {
        // With no JPEG length and RGB photometric values, the thumbnail is an uncompressed strip
        // read directly.
        if (l == 0 && m_temp.Photometric == 2) {
            TRgbStrip strip{m_temp.Width, m_temp.Height, m_base + m_temp.StripOffset, m_temp.StripByteCounts};
            LoadRgbThumbnail(m_file, m_thumb, x, strip);
            return;
        }
        if (l == 0 || t == 0)
            return;
        QImage picture;
        if (!decodeAt(m_file, m_base + t, l, picture, TEmbeddedDecode::Full))
            return;
        x.ThumbOffset = m_base + t;
        x.ThumbLength = l;
        const double W = x.Width, H = x.Height;
        const double w = picture.width(), h = picture.height();
        // For a 160 x 120 thumbnail of a 3000 x 2000 picture: 160 / 3000 * 2000 = 106.7, (120 -
        // 106.7) / 2 = 6.7, rounded to 7, which lies in 6..19.
        const std::int64_t p = W != 0 && H != 0 ? RoundHalfEven((120 - w / W * H) / 2) : 0;
        if (H != 0 && p >= 6 && p <= 19 && w == 160 && h == 120) {
            // With h at 120 this equals p, so the band here is also 7 and is passed to
            // CropBitmapRows.
            const std::int64_t band = RoundHalfEven((h - w / W * H) / 2);
            if (band >= 1 && band <= 19)
                CropBitmapRows(picture, m_thumb, static_cast<int>(band));
            else
                MoveBitmap(picture, m_thumb);
        } else
            copyOrFit(picture, m_thumb);
        x.HasThumbnail = true;
    } catch (...) {
        x.HasThumbnail = false;
    }
}
} // namespace

void ReadExifData(const QString& fileName, QImage& thumb, TResourceBlock& block, TExifData& exif)
{
    TExifReader(fileName, thumb, block, exif).Run();
}

QByteArray ReadIccProfile(const QString& fileName, const TExifData& exif)
{
    // Nothing is read when no profile was located.
    if (exif.IccOffset == 0 || exif.IccLength <= 0)
        return {};
    TExifFile f;
    if (!f.Open(fileName))
        return {};
    try {
        // A profile named by an IFD or a resource block has no chunks and is read in one piece;
        // JPEG chunks are joined in sequence order.
        if (exif.IccChunks.empty()) {
            f.Seek(exif.IccOffset);
            return f.ReadBytes(exif.IccLength);
        }
        QByteArray profile;
        for (const TIccChunk& c : exif.IccChunks) {
            f.Seek(c.Offset);
            profile += f.ReadBytes(c.Length);
        }
        return profile;
    } catch (const EExifRead&) {
        return {};
    }
}
