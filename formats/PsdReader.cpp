#include "formats/PsdReader.h"

#include "formats/BitmapHelpers.h"
#include "metadata/ExifFile.h"
#include "metadata/PhotoshopResources.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

// The composite (merged picture) of a Photoshop file, read without the layers:
//
//   header        "8BPS", version 1, 6 reserved bytes, channels, height, width, depth, colour mode
//   colour data   32-bit length; an indexed picture's palette (R[256] G[256] B[256])
//   resources     32-bit length, skipped
//   layers        32-bit length, skipped
//   image data    16-bit compression (0 raw, 1 RLE), then the channels' planes one after another.
//                 RLE data starts with a table of 16-bit byte counts, one per row of every plane,
//                 followed by the rows, each coded on its own with PackBits.
//
// Kinds read: bitmap (1 bit, 1 = black), grey and duotone (the grey levels of the first channel),
// indexed, RGB and CMYK, at 8 bits a channel (bitmap 1, and 16 bits a channel read by each
// sample's high byte). Channels beyond the colour channels (alpha, spot colours) are ignored.
// Lab and multichannel pictures, large-document files (version 2) and ZIP-coded data are refused.
//
// CMYK is stored inverted (255 = no ink) and is turned into RGB with the multiplicative form
// R = C' x K' / 255 (C' and K' as stored), rounded to nearest, which is the form ImageMagick uses
// for a composite that has no profile: its RGB equals ours exactly.
//
// A reduced read keeps every s-th row and column, starting with the first, and decodes only the
// rows it keeps: the RLE row table gives every skipped row's length without decoding it.

namespace {

enum : int {
    ModeBitmap = 0,
    ModeGrey = 1,
    ModeIndexed = 2,
    ModeRgb = 3,
    ModeCmyk = 4,
    ModeDuotone = 8,
};

// The largest side of a version-1 file and the most channels it may have.
constexpr std::uint32_t kMaxSide = 30000;
constexpr int kMaxChannels = 56;
constexpr int kPaletteBytes = 768;

std::uint32_t Big32(TExifFile& f) { return ReadUInt(f, false, 4); }

// The bytes one PackBits-coded row of RowBytes takes at the least: a run of 128 in two bytes.
std::int64_t MinPackedRow(std::int64_t rowBytes) { return (rowBytes + 127) / 128 * 2; }

// Unpacks Packed into Row (RowBytes long). False when the code does not fill the row or a literal
// run goes past the coded bytes; what a run would put past the row's end is dropped.
bool UnpackRow(const unsigned char* packed, std::size_t count, unsigned char* row, std::size_t rowBytes)
{
    std::size_t in = 0, out = 0;
    while (out < rowBytes) {
        if (in >= count)
            return false;
        const int header = static_cast<signed char>(packed[in++]);
        if (header >= 0) {
            const std::size_t n = std::size_t(header) + 1;
            if (n > count - in)
                return false;
            const std::size_t kept = std::min(n, rowBytes - out);
            std::copy_n(packed + in, kept, row + out);
            in += n;
            out += kept;
        } else if (header != -128) {
            if (in >= count)
                return false;
            const std::size_t n = std::min<std::size_t>(std::size_t(1 - header), rowBytes - out);
            std::fill_n(row + out, n, packed[in++]);
            out += n;
        }
    }
    return true;
}

// Where each plane's rows lie: for raw data by arithmetic, for RLE data by walking the row table.
struct TPlanes {
    int Compression = 0;
    std::int64_t DataStart = 0;       // the first plane's first row
    std::int64_t RowBytes = 0;        // decoded bytes in one row of one plane
    int Height = 0;
    QByteArray Counts;                // RLE: the row table, 2 bytes a row, planes one after another
    std::vector<std::int64_t> Starts; // RLE: where each plane's rows begin

    int Count(int plane, int y) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(Counts.constData()) + 2 * (std::int64_t(plane) * Height + y);
        return (p[0] << 8) | p[1];
    }
};

// Reads the image data's layout at the file's position and checks that the first Used planes lie
// inside the file and can fill their rows. False when they cannot.
bool ReadPlanes(TExifFile& f, int channels, int used, TPlanes& planes)
{
    planes.Compression = ReadWord(f, false);
    const std::int64_t height = planes.Height;
    if (planes.Compression == 0) {
        planes.DataStart = f.Position();
        return planes.RowBytes * height * used <= f.Remaining();
    }
    if (planes.Compression != 1)
        return false;
    const std::int64_t tableBytes = 2 * std::int64_t(channels) * height;
    if (tableBytes > f.Remaining())
        return false;
    planes.Counts = f.ReadBytes(tableBytes);
    planes.DataStart = f.Position();
    const std::int64_t minRow = MinPackedRow(planes.RowBytes);
    planes.Starts.assign(std::size_t(used), 0);
    std::int64_t position = planes.DataStart;
    for (int c = 0; c < used; ++c) {
        planes.Starts[std::size_t(c)] = position;
        for (int y = 0; y < planes.Height; ++y) {
            const int count = planes.Count(c, y);
            if (count < minRow)
                return false;
            position += count;
        }
    }
    // The planes behind the used ones are never read; only the used ones must be in the file.
    return position <= f.Size();
}

// The picture kind's colour planes: how many are read, and in which order (CMYK reads black
// first, see below).
int UsedPlanes(int mode)
{
    switch (mode) {
    case ModeRgb:
        return 3;
    case ModeCmyk:
        return 4;
    default:
        return 1;
    }
}

} // namespace

int PsdSubsampling(int width, int height, int subsampling)
{
    if (subsampling != 255)
        return std::max(subsampling, 1);
    constexpr std::int64_t kTarget = 25600;
    int best = 1;
    std::int64_t bestDistance = -1;
    for (int s : {1, 2, 4, 8}) {
        const std::int64_t pixels = std::int64_t(std::max(width, 0) / s) * (std::max(height, 0) / s);
        const std::int64_t distance = std::llabs(pixels - kTarget);
        if (bestDistance < 0 || distance < bestDistance) {
            best = s;
            bestDistance = distance;
        }
    }
    return best;
}

bool LoadPsdFile(const QString& fileName, QImage& bitmap, int subsampling, const TReadControl& control)
{
    try {
        TExifFile f;
        if (!f.Open(fileName))
            return false;
        TPsdHeader header;
        ReadPsdHeader(f, false, 0, header);
        if (header.Width == 0 && header.Height == 0 && header.Channels == 0)
            return false; // not "8BPS" version 1
        // The header keeps the sides' low 16 bits only; a side beyond the format's limit is a lie.
        f.Seek(14);
        const std::uint32_t height32 = Big32(f), width32 = Big32(f);
        const int mode = header.Mode, depth = header.Depth, channels = header.Channels;
        if (height32 == 0 || width32 == 0 || height32 > kMaxSide || width32 > kMaxSide || channels < 1 ||
            channels > kMaxChannels)
            return false;
        const bool kindRead = mode == ModeBitmap ? depth == 1
                            : mode == ModeIndexed ? depth == 8
                            : (mode == ModeGrey || mode == ModeDuotone || mode == ModeRgb || mode == ModeCmyk) &&
                                  (depth == 8 || depth == 16);
        const int used = UsedPlanes(mode);
        if (!kindRead || channels < used)
            return false;
        const int width = int(width32), height = int(height32);

        // Colour-mode data: the palette of an indexed picture; then skip the resources and layers.
        f.Seek(26);
        const std::int64_t colourLength = Big32(f);
        if (colourLength > f.Remaining())
            return false;
        unsigned char palette[kPaletteBytes];
        if (mode == ModeIndexed) {
            if (colourLength < kPaletteBytes)
                return false;
            f.Read(palette, kPaletteBytes);
            f.Skip(colourLength - kPaletteBytes);
        } else {
            f.Skip(colourLength);
        }
        for (int section = 0; section < 2; ++section) {
            const std::int64_t length = Big32(f);
            if (length > f.Remaining())
                return false;
            f.Skip(length);
        }

        TPlanes planes;
        planes.Height = height;
        planes.RowBytes = (std::int64_t(width) * depth + 7) / 8;
        if (!ReadPlanes(f, channels, used, planes))
            return false;

        const int s = PsdSubsampling(width, height, subsampling);
        const int outWidth = width / s, outHeight = height / s;
        if (outWidth == 0 || outHeight == 0 || !control.SizeAllowed(std::uint64_t(outWidth), std::uint64_t(outHeight)))
            return false;
        QImage picture = NewBitmap(outWidth, outHeight, QImage::Format_BGR888);
        if (picture.isNull())
            return false;

        // The planes are read one after another, each from its first row to its last, so the file
        // is read forward. CMYK reads black first and puts it in all three bytes; cyan, magenta and
        // yellow then scale red, green and blue by it.
        static constexpr int kCmykOrder[] = {3, 0, 1, 2};
        const std::size_t rowBytes = std::size_t(planes.RowBytes);
        const int sampleBytes = depth == 16 ? 2 : 1;
        std::vector<unsigned char> row(rowBytes), packed;
        const std::int64_t steps = std::int64_t(used) * outHeight;
        int lastPercent = -1;
        for (int step = 0; step < used; ++step) {
            const int plane = mode == ModeCmyk ? kCmykOrder[step] : step;
            std::int64_t rlePosition = planes.Compression == 1 ? planes.Starts[std::size_t(plane)] : 0;
            int nextSourceRow = 0;
            for (int oy = 0; oy < outHeight; ++oy) {
                if (control.Aborted())
                    return false;
                const int y = oy * s;
                if (planes.Compression == 0) {
                    f.Seek(planes.DataStart + (std::int64_t(plane) * height + y) * planes.RowBytes);
                    f.Read(row.data(), planes.RowBytes);
                } else {
                    for (; nextSourceRow < y; ++nextSourceRow)
                        rlePosition += planes.Count(plane, nextSourceRow);
                    const int count = planes.Count(plane, y);
                    packed.resize(std::size_t(count));
                    f.Seek(rlePosition);
                    f.Read(packed.data(), count);
                    if (!UnpackRow(packed.data(), packed.size(), row.data(), rowBytes))
                        return false;
                }
                uchar* dest = picture.scanLine(oy);
                const unsigned char* src = row.data();
                switch (mode) {
                case ModeBitmap:
                    for (int ox = 0; ox < outWidth; ++ox, dest += 3) {
                        const int x = ox * s;
                        const uchar v = (src[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
                        dest[0] = dest[1] = dest[2] = v;
                    }
                    break;
                case ModeIndexed:
                    for (int ox = 0; ox < outWidth; ++ox, dest += 3) {
                        const int i = src[std::size_t(ox) * s];
                        dest[0] = palette[512 + i];
                        dest[1] = palette[256 + i];
                        dest[2] = palette[i];
                    }
                    break;
                case ModeGrey:
                case ModeDuotone:
                    for (int ox = 0; ox < outWidth; ++ox, dest += 3)
                        dest[0] = dest[1] = dest[2] = src[std::size_t(ox) * s * sampleBytes];
                    break;
                case ModeRgb:
                    for (int ox = 0; ox < outWidth; ++ox, dest += 3)
                        dest[2 - plane] = src[std::size_t(ox) * s * sampleBytes];
                    break;
                case ModeCmyk:
                    if (plane == 3) {
                        for (int ox = 0; ox < outWidth; ++ox, dest += 3)
                            dest[0] = dest[1] = dest[2] = src[std::size_t(ox) * s * sampleBytes];
                    } else {
                        for (int ox = 0; ox < outWidth; ++ox, dest += 3) {
                            uchar& v = dest[2 - plane];
                            v = uchar((unsigned(src[std::size_t(ox) * s * sampleBytes]) * v + 127) / 255);
                        }
                    }
                    break;
                }
                const int percent = int((std::int64_t(step) * outHeight + oy + 1) * 100 / steps);
                if (percent != lastPercent && percent < 100) {
                    control.Report(percent);
                    lastPercent = percent;
                }
            }
        }
        bitmap = std::move(picture);
        control.Report(100);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
