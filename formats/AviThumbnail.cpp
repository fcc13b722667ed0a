#include "formats/AviThumbnail.h"

#include "formats/BitmapHelpers.h"
#include "formats/JpegDecode.h"
#include "formats/MakeThumbnail.h"
#include "metadata/ExifFile.h"

#include <algorithm>
#include <cstring>

namespace {

// LIST nesting inside 'movi' ('rec ' groups) is shallow in real files.
constexpr int kMaxDepth = 4;
// Chunks looked at before giving up; the first frame comes early in every real file.
constexpr int kMaxChunks = 100000;
// A single frame larger than this is not a thumbnail source.
constexpr std::int64_t kMaxFrameBytes = std::int64_t(64) << 20;

enum class TFound { None, Frame, NotJpeg };

struct TWalk {
    TExifFile& file;
    int chunks = 0;
    QByteArray frame;
};

bool IsVideoChunk(const char id[4])
{
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    return hex(id[0]) && hex(id[1]) && id[2] == 'd' && (id[3] == 'c' || id[3] == 'b');
}

// Walks the chunks between Begin and End; inside 'movi' (InMovi) it looks for the first non-empty
// video chunk, outside it for the 'movi' list.
TFound Walk(TWalk& walk, std::int64_t begin, std::int64_t end, bool inMovi, int depth)
{
    TExifFile& f = walk.file;
    std::int64_t p = begin;
    while (p + 8 <= end) {
        if (++walk.chunks > kMaxChunks)
            return TFound::None;
        f.Seek(p);
        char id[4];
        f.Read(id, 4);
        const std::int64_t size = static_cast<std::uint32_t>(ReadLong(f, true));
        const std::int64_t data = p + 8;
        if (std::memcmp(id, "LIST", 4) == 0 && size >= 4 && data + 4 <= end) {
            char type[4];
            f.Read(type, 4);
            // A film cut short keeps what was written: the list ends with its parent.
            const std::int64_t listEnd = std::min(data + size, end);
            const bool movi = std::memcmp(type, "movi", 4) == 0;
            if ((movi && !inMovi) || (inMovi && std::memcmp(type, "rec ", 4) == 0)) {
                if (depth >= kMaxDepth)
                    return TFound::None;
                const TFound found = Walk(walk, data + 4, listEnd, true, depth + 1);
                if (found != TFound::None || movi)
                    return found;
            }
        } else if (inMovi && IsVideoChunk(id) && size > 0) {
            if (size < 2 || size > end - data || size > kMaxFrameBytes)
                return TFound::NotJpeg;
            walk.frame = f.ReadBytes(size);
            const auto* bytes = reinterpret_cast<const unsigned char*>(walk.frame.constData());
            return bytes[0] == 0xFF && bytes[1] == 0xD8 ? TFound::Frame : TFound::NotJpeg;
        }
        p = data + size + (size & 1);
    }
    return TFound::None;
}

}  // namespace

bool ExtractAviThumbnail(const QString& fileName, QImage& bitmap, int maxWidth, int maxHeight,
                         const std::atomic<bool>* abort)
{
    if (maxWidth <= 0 || maxHeight <= 0 || (abort && *abort))
        return false;
    TExifFile f;
    if (!f.Open(fileName))
        return false;
    QByteArray frame;
    try {
        if (f.Size() < 12)
            return false;
        char riff[4], form[4];
        f.Read(riff, 4);
        const std::int64_t riffSize = static_cast<std::uint32_t>(ReadLong(f, true));
        f.Read(form, 4);
        if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(form, "AVI ", 4) != 0)
            return false;
        const std::int64_t end = std::min(8 + riffSize, f.Size());
        TWalk walk {f, 0, {}};
        if (Walk(walk, 12, end, false, 0) != TFound::Frame)
            return false;
        frame = std::move(walk.frame);
    } catch (const EExifRead&) {
        return false;
    }
    f.Close();

    // Decoded near the box's pixel count, then fitted exactly.
    TJpegBgrOptions options;
    options.FitPixels = std::uint64_t(maxWidth) * std::uint64_t(maxHeight);
    options.MaxCoefficientBytes = kMaxThumbnailCoefficientBytes;
    options.Abort = abort;
    QImage picture;
    if (DecodeJpegBgr(reinterpret_cast<const std::uint8_t*>(frame.constData()), std::size_t(frame.size()), picture,
                      options))
        return false;
    const QRect r = FitBox(picture.width(), picture.height(), maxWidth, maxHeight);
    ResampleBitmap(r.width(), r.height(), picture, bitmap);
    return !bitmap.isNull();
}
