// The TIFF page reader. Values of 4 bytes or less are read from inside their IFD entries, as TIFF 6.0
// stores them; everything else is read at its offset, as far as the file holds it. Strips that end
// early, lie outside the file or are missing give rows of zeros (fax rows: white). The IFD chain ends
// at an offset seen before and after kMaxPages pages. A page is sized only after its width and height
// pass the caller's pixel cap and the 1 GiB bitmap cap, and strip tables hold no more entries than
// the page uses and the file can hold.
#include "formats/TiffReader.h"

#include "formats/BitmapHelpers.h"
#include "formats/CcittDecode.h"
#include "formats/MakeThumbnail.h"
#include "formats/RedBlueSwap.h"
#include "platform/Cpus.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// An IFD chain longer than this is taken to end there (each IFD may cost a read of the file).
constexpr int kMaxPages = 4096;
// Texts longer than this are cut.
constexpr std::int64_t kMaxTextBytes = std::int64_t(1) << 20;
// Strip offset and byte count tables hold no more entries than this.
constexpr std::int64_t kMaxStrips = 65536 * 4;
// An old-style JPEG strip larger than this is refused.
constexpr std::int64_t kMaxJpegStripBytes = std::int64_t(256) << 20;
// Consecutive strips are read from the file in pieces of this size.
constexpr std::int64_t kReadAhead = std::int64_t(4) << 20;
// A page whose picture (3 bytes a pixel, as the loader hands it on) is larger than this is read only
// when its strips can fill at least half of its rows (see RowsHeld): a few hundred bytes that declare
// a page of hundreds of megabytes are no picture worth the memory.
constexpr std::int64_t kUncheckedPageBytes = std::int64_t(64) << 20;
// A bilevel page made 24-bit for a caller takes 24 times its bits: one larger than kUncheckedPageBytes
// is made so only when the file holds a byte for every kBilevelPixelsPerFileByte pixels. A fax row
// takes a bit however wide it is, so a few hundred bytes can code 3050 blank rows of 65535 pixels,
// 600 MB at 24 bits; a blank A3 page at 600 dpi holds more than twice what it needs.
constexpr std::int64_t kBilevelPixelsPerFileByte = std::int64_t(1) << 17;

// TIFF tags the reader uses.
enum : std::uint16_t {
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometric = 262,
    tagFillOrder = 266,
    tagImageDescription = 270,
    tagStripOffsets = 273,
    tagOrientation = 274,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagXResolution = 282,
    tagYResolution = 283,
    tagPlanarConfiguration = 284,
    tagPageName = 285,  // kept as the page's document name
    tagT4Options = 292,
    tagT6Options = 293,
    tagResolutionUnit = 296,
    tagPageNumber = 297,
    tagSoftware = 305,
    tagPredictor = 317,
    tagColorMap = 320,
    tagTileWidth = 322,
    tagTileLength = 323,
    tagYCbCrSubSampling = 530,
};

// One 12-byte IFD entry as stored; the value field keeps the file's byte order.
struct TTiffEntry {
    std::uint16_t Tag = 0;
    std::uint16_t Type = 0;
    std::uint32_t Count = 0;
    unsigned char Value[4] = {};
};

// The layouts of samples the reader turns into pixels.
enum class TLayout {
    None,     // sized but not decoded
    Rgb8,     // RGB, 3 or 4 samples of 8 bits (a fourth is skipped)
    Rgb16,    // RGB, 3 or 4 samples of 16 bits
    Rgb555,   // RGB, one 16-bit sample of 5-5-5
    Palette,  // palette, 1 to 8 bits
    Grey,     // grey, 4 or 8 bits
    Grey16,   // grey, 16 bits
    Bilevel,  // 1 bit, into a 1-bit bitmap
    Cmyk8,
    Cmyk16,
    YCbCr,  // 8 bits, subsampled 1 or 2 in each direction
    Lab8,   // CIELab, 8 bits
};

// The reader's state for the page being read.
struct TTiffVars {
    bool Intel = true;
    std::int64_t Base = 0;      // where the TIFF header starts; file offsets are relative to it
    std::int64_t FileSize = 0;  // bytes of the file
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    int SamplesPerPixel = 1;
    int BitsPerSample = 1;
    std::int64_t RowsPerStrip = 0;  // 0: the whole page is one strip
    std::int64_t TileWidth = -1;
    std::int64_t TileLength = -1;
    int Photometric = 2;
    int PlanarConfiguration = 1;
    int Orientation = 1;
    int Compression = 1;
    std::vector<std::uint32_t> StripOffsets;
    std::vector<std::uint32_t> StripByteCounts;
    // Blue, green, red an entry; empty unless the page has a colour map of 2^BitsPerSample entries.
    QByteArray Palette;
    bool HasColorMap = false;
    int ResolutionUnit = 2;
    double XResolution = 0;
    double YResolution = 0;
    int Predictor = 1;
    std::uint32_t T4Options = 0;
    std::uint32_t T6Options = 0;
    int FillOrder = 1;
    QByteArray ImageDescription;
    QByteArray DocumentName;
    QByteArray Software;
    int PageNumber[2] = {0, 0};
    // YCbCr subsampling, horizontal and vertical (the TIFF default 2, 2 when absent).
    int SubsamplingH = 2;
    int SubsamplingV = 2;
    bool Preview = false;
    int Step = 1;
    std::vector<TTiffEntry> Entries;
};

bool IsFax(int compression) { return compression >= 2 && compression <= 4; }

int ValueSize(int type)
{
    switch (type) {
    case tByte:
    case tSByte:
    case tUndefined:
    case tAscii:
        return 1;
    case tShort:
    case tSShort:
        return 2;
    case tLong:
    case tSLong:
        return 4;
    default:
        return 0;
    }
}

// Up to MaxCount integer values of an entry of BYTE, SHORT or LONG type. Values of 4 bytes or less
// are read from the entry itself; longer ones at its offset, as many as the file holds.
std::vector<std::uint32_t> EntryValues(TExifFile& f, const TTiffVars& v, const TTiffEntry& e, std::int64_t maxCount)
{
    std::vector<std::uint32_t> values;
    const int size = ValueSize(e.Type);
    if (size == 0 || e.Count == 0)
        return values;
    std::int64_t count = std::min<std::int64_t>(e.Count, maxCount);
    const unsigned char* p = e.Value;
    QByteArray stored;
    if (std::int64_t(e.Count) * size > 4) {
        const std::int64_t offset = v.Base + Get32(e.Value, v.Intel);
        if (offset >= v.FileSize)
            return values;
        count = std::min<std::int64_t>(count, (v.FileSize - offset) / size);
        f.Seek(offset);
        stored = f.ReadBytes(count * size);
        p = reinterpret_cast<const unsigned char*>(stored.constData());
    }
    values.resize(std::size_t(count));
    for (std::int64_t i = 0; i < count; ++i)
        values[std::size_t(i)] = size == 1   ? p[i]
                                 : size == 2 ? Get16(p + 2 * i, v.Intel)
                                             : Get32(p + 4 * i, v.Intel);
    return values;
}

std::int64_t FirstValue(TExifFile& f, const TTiffVars& v, const TTiffEntry& e, std::int64_t absent)
{
    const auto values = EntryValues(f, v, e, 1);
    return values.empty() ? absent : std::int64_t(values[0]);
}

// A RATIONAL as a double; a 0 denominator counts as 1, an unreadable value as 0.
double RationalValue(TExifFile& f, const TTiffVars& v, const TTiffEntry& e)
{
    if (e.Type != tRational && e.Type != tSRational)
        return double(FirstValue(f, v, e, 0));
    const std::int64_t offset = v.Base + Get32(e.Value, v.Intel);
    if (e.Count == 0 || offset < 0 || offset > v.FileSize - 8)
        return 0;
    f.Seek(offset);
    unsigned char b[8];
    f.Read(b, 8);
    const std::uint32_t numerator = Get32(b, v.Intel);
    const std::uint32_t denominator = Get32(b + 4, v.Intel);
    return double(numerator) / double(denominator == 0 ? 1 : denominator);
}

// A text value, cut at its first NUL; one of 4 bytes or less is held in the entry.
QByteArray TextValue(TExifFile& f, const TTiffVars& v, const TTiffEntry& e)
{
    std::int64_t count = std::min<std::int64_t>(e.Count, kMaxTextBytes);
    QByteArray text;
    if (e.Count <= 4) {
        text = QByteArray(reinterpret_cast<const char*>(e.Value), qsizetype(count));
    } else {
        const std::int64_t offset = v.Base + Get32(e.Value, v.Intel);
        if (offset >= v.FileSize)
            return text;
        count = std::min(count, v.FileSize - offset);
        f.Seek(offset);
        text = f.ReadBytes(count);
    }
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

// Reads the entries of the page into V; false when its BitsPerSample values differ.
bool ReadTags(TExifFile& f, TTiffVars& v)
{
    const TTiffEntry* stripOffsets = nullptr;
    const TTiffEntry* stripByteCounts = nullptr;
    const TTiffEntry* colorMap = nullptr;
    // A tag that comes again is ignored: each one is read once, however many entries a file has.
    std::vector<bool> seen(65536, false);
    for (const TTiffEntry& e : v.Entries) {
        if (seen[e.Tag])
            continue;
        seen[e.Tag] = true;
        switch (e.Tag) {
        case tagImageWidth:
            v.Width = FirstValue(f, v, e, 0);
            break;
        case tagImageLength:
            v.Height = FirstValue(f, v, e, 0);
            break;
        case tagBitsPerSample: {
            const auto values = EntryValues(f, v, e, 64);
            if (!values.empty())
                v.BitsPerSample = int(std::min<std::uint32_t>(values[0], 1024));
            for (std::uint32_t b : values)
                if (b != values[0])
                    return false;
            break;
        }
        case tagCompression:
            v.Compression = int(FirstValue(f, v, e, 1));
            break;
        case tagPhotometric:
            v.Photometric = int(FirstValue(f, v, e, 2));
            break;
        case tagFillOrder:
            v.FillOrder = int(FirstValue(f, v, e, 1));
            break;
        case tagImageDescription:
            v.ImageDescription = TextValue(f, v, e);
            break;
        case tagPageName:
            v.DocumentName = TextValue(f, v, e);
            break;
        case tagStripOffsets:
            stripOffsets = &e;
            break;
        case tagOrientation:
            v.Orientation = int(FirstValue(f, v, e, 1));
            break;
        case tagSamplesPerPixel:
            v.SamplesPerPixel = int(std::min<std::int64_t>(FirstValue(f, v, e, 1), 65535));
            break;
        case tagRowsPerStrip:
            v.RowsPerStrip = FirstValue(f, v, e, 0);
            break;
        case tagStripByteCounts:
            stripByteCounts = &e;
            break;
        case tagXResolution:
            v.XResolution = RationalValue(f, v, e);
            break;
        case tagYResolution:
            v.YResolution = RationalValue(f, v, e);
            break;
        case tagPlanarConfiguration:
            v.PlanarConfiguration = int(FirstValue(f, v, e, 1));
            break;
        case tagT4Options:
            v.T4Options = std::uint32_t(FirstValue(f, v, e, 0));
            break;
        case tagT6Options:
            v.T6Options = std::uint32_t(FirstValue(f, v, e, 0));
            break;
        case tagResolutionUnit:
            v.ResolutionUnit = int(FirstValue(f, v, e, 2));
            break;
        case tagPageNumber: {
            const auto values = EntryValues(f, v, e, 2);
            for (std::size_t i = 0; i < values.size(); ++i)
                v.PageNumber[i] = int(values[i]);
            break;
        }
        case tagSoftware:
            v.Software = TextValue(f, v, e);
            break;
        case tagPredictor:
            v.Predictor = int(FirstValue(f, v, e, 1));
            break;
        case tagColorMap:
            colorMap = &e;
            break;
        case tagTileWidth:
            v.TileWidth = FirstValue(f, v, e, -1);
            break;
        case tagTileLength:
            v.TileLength = FirstValue(f, v, e, -1);
            break;
        case tagYCbCrSubSampling: {
            const auto values = EntryValues(f, v, e, 2);
            if (values.size() == 2) {
                v.SubsamplingH = int(std::min<std::uint32_t>(values[0], 64));
                v.SubsamplingV = int(std::min<std::uint32_t>(values[1], 64));
            }
            break;
        }
        default:
            break;
        }
    }
    if (v.Compression == 32946)
        v.Compression = 8;
    if (v.RowsPerStrip <= 0 || v.RowsPerStrip == 0xFFFFFFFF || v.RowsPerStrip > v.Height)
        v.RowsPerStrip = v.Height;

    // No more strips than the page can use.
    std::int64_t strips = v.RowsPerStrip > 0 ? (v.Height + v.RowsPerStrip - 1) / v.RowsPerStrip : 0;
    if (v.PlanarConfiguration == 2)
        strips *= v.SamplesPerPixel;
    strips = std::min(strips, kMaxStrips);
    if (stripOffsets != nullptr)
        v.StripOffsets = EntryValues(f, v, *stripOffsets, strips);
    if (stripByteCounts != nullptr)
        v.StripByteCounts = EntryValues(f, v, *stripByteCounts, strips);

    // The colour map: three tables of 2^BitsPerSample 16-bit values, red, green, blue; each entry
    // keeps the high bytes.
    if (colorMap != nullptr && v.BitsPerSample >= 1 && v.BitsPerSample <= 8) {
        const std::int64_t n = std::int64_t(1) << v.BitsPerSample;
        const auto values = EntryValues(f, v, *colorMap, 3 * n);
        if (std::int64_t(values.size()) == 3 * n) {
            v.Palette.resize(qsizetype(3 * n));
            auto* p = reinterpret_cast<unsigned char*>(v.Palette.data());
            for (std::int64_t i = 0; i < n; ++i) {
                p[3 * i] = static_cast<unsigned char>(values[std::size_t(2 * n + i)] >> 8);
                p[3 * i + 1] = static_cast<unsigned char>(values[std::size_t(n + i)] >> 8);
                p[3 * i + 2] = static_cast<unsigned char>(values[std::size_t(i)] >> 8);
            }
            v.HasColorMap = true;
        }
    }
    return true;
}

int CompressionCode(const TTiffVars& v)
{
    switch (v.Compression) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return (v.T4Options & 1) != 0 ? 3 : 2;
    case 32773:
        return 8;
    default:
        return v.Compression;
    }
}

int PhotometricCode(int photometric) { return photometric == 8 ? 7 : photometric; }

int Dpi(double resolution, double factor, int screenDpi)
{
    const double dpi = std::trunc(resolution * factor);
    if (!(dpi >= 1))
        return screenDpi;
    return dpi >= double(INT_MAX) ? INT_MAX : int(dpi);
}

TLayout LayoutOf(const TTiffVars& v)
{
    const int p = v.Photometric, s = v.SamplesPerPixel, b = v.BitsPerSample;
    if (v.PlanarConfiguration == 2)
        return p == 2 && s == 3 && b == 8 ? TLayout::Rgb8 : TLayout::None;
    if (v.PlanarConfiguration != 1)
        return TLayout::None;
    if (s == 1 && b == 1 && (p == 0 || p == 1))
        return TLayout::Bilevel;
    if (IsFax(v.Compression))
        return TLayout::None;
    switch (p) {
    case 2:
        if ((s == 3 || s == 4) && b == 8)
            return TLayout::Rgb8;
        if ((s == 3 || s == 4) && b == 16)
            return TLayout::Rgb16;
        if (s == 1 && b == 16)
            return TLayout::Rgb555;
        return TLayout::None;
    case 3:
        return s == 1 && b >= 1 && b <= 8 ? TLayout::Palette : TLayout::None;
    case 0:
    case 1:
        if (s == 1 && (b == 4 || b == 8))
            return TLayout::Grey;
        return s == 1 && b == 16 ? TLayout::Grey16 : TLayout::None;
    case 5:
        return s == 4 && b == 8 ? TLayout::Cmyk8 : s == 4 && b == 16 ? TLayout::Cmyk16 : TLayout::None;
    case 6:
        return s == 3 && b == 8 ? TLayout::YCbCr : TLayout::None;
    case 8:
        return s == 3 && b == 8 ? TLayout::Lab8 : TLayout::None;
    default:
        return TLayout::None;
    }
}

bool SupportedCompression(int compression)
{
    return compression == 1 || IsFax(compression) || compression == 8 || compression == 32773;
}

// A window onto the file that strips are served from: consecutive strips come out of one large
// read. Bytes past the end of the file are not served.
class TStripWindow {
public:
    TStripWindow(TExifFile& f, std::int64_t fileSize, bool readAhead)
        : m_file(f), m_fileSize(fileSize), m_readAhead(readAhead)
    {
    }
    // Up to Length bytes at Offset: Got receives how many the file holds there.
    const std::uint8_t* Get(std::int64_t offset, std::int64_t length, std::int64_t& got)
    {
        got = 0;
        if (offset < 0 || offset >= m_fileSize || length <= 0)
            return nullptr;
        length = std::min(length, m_fileSize - offset);
        got = length;
        if (offset >= m_start && offset + length <= m_start + m_length)
            return m_buffer.get() + (offset - m_start);
        const std::int64_t want = std::min(m_fileSize - offset, std::max(length, m_readAhead ? kReadAhead : 0));
        if (want > m_capacity) {
            m_buffer.reset();
            m_buffer.reset(new std::uint8_t[std::size_t(want)]);
            m_capacity = want;
        }
        m_start = offset;
        m_length = 0;
        m_file.Seek(offset);
        m_file.Read(m_buffer.get(), want);
        m_length = want;
        return m_buffer.get();
    }

private:
    TExifFile& m_file;
    std::int64_t m_fileSize;
    bool m_readAhead;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::int64_t m_capacity = 0;
    std::int64_t m_start = 0;
    std::int64_t m_length = 0;
};

// This thread's libdeflate decompressor, made on first use and freed when the thread ends; null
// when it cannot be made.
libdeflate_decompressor* ThreadDecompressor()
{
    struct THolder {
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        ~THolder()
        {
            if (d != nullptr)
                libdeflate_free_decompressor(d);
        }
    };
    thread_local THolder holder;
    return holder.d;
}

// A whole Deflate strip is decoded in one call when it is at most this large; larger strips (a
// page in one strip) go row by row, so that the rows need no buffer of the strip's size.
constexpr std::size_t kMaxWholeStripBytes = std::size_t(8) << 20;

// Hands out the rows of one strip after another, decompressed; data that ends early gives zeros
// (fax rows: white).
class TRowDecoder {
public:
    TRowDecoder(const TTiffVars& v, std::size_t rowBytes, int width)
        : m_compression(v.Compression), m_rowBytes(rowBytes), m_row(rowBytes + 1)
    {
        if (m_compression == 8) {
            std::memset(&m_z, 0, sizeof m_z);
            // Raw inflate behind the zlib header: the Adler-32 check at the end of a strip would
            // come after its rows are used, and costs time on every byte.
            m_zReady = inflateInit2(&m_z, -15) == Z_OK;
        } else if (IsFax(m_compression)) {
            const TFaxCoding coding = m_compression == 2   ? TFaxCoding::ModifiedHuffman
                                      : m_compression == 3 ? TFaxCoding::Group3
                                                           : TFaxCoding::Group4;
            m_fax = std::make_unique<TCcittDecoder>(coding, width, (v.T4Options & 1) != 0, v.FillOrder == 2);
        }
    }
    ~TRowDecoder()
    {
        if (m_zReady)
            inflateEnd(&m_z);
    }
    TRowDecoder(const TRowDecoder&) = delete;
    TRowDecoder& operator=(const TRowDecoder&) = delete;

    // Rows, when not 0, is the number of rows the strip holds and that will all be asked for: a
    // Deflate strip is then decoded whole at once when it can be.
    void StartStrip(const std::uint8_t* data, std::size_t size, std::size_t rows = 0)
    {
        m_data = data;
        m_size = data != nullptr ? size : 0;
        m_pos = 0;
        m_runLeft = 0;
        m_dataEnded = false;
        m_whole = false;
        if (m_compression == 8) {
            // The zlib header: deflate with a window of at most 32 KiB, no preset dictionary.
            const bool header = m_size >= 2 && (m_data[0] & 0x0F) == 8 && (m_data[0] >> 4) <= 7 &&
                                (m_data[0] * 256 + m_data[1]) % 31 == 0 && (m_data[1] & 0x20) == 0;
            const std::size_t skip = header ? 2 : 0;
            if (header && rows > 0 && InflateWhole(m_data + skip, m_size - skip, rows))
                return;
            m_dataEnded = !m_zReady || inflateReset(&m_z) != Z_OK;
            if (!header)
                m_dataEnded = true;
            m_z.next_in = const_cast<Bytef*>(m_data + skip);
            m_z.avail_in = uInt(std::min<std::size_t>(m_size - skip, UINT_MAX));
        } else if (m_fax) {
            m_fax->StartStrip(m_data != nullptr ? m_data : m_row.data(), m_size);
        }
    }

    // The next row's RowBytes bytes; valid until the next call. Writable unless the page is
    // uncompressed (its rows are served in place).
    std::uint8_t* NextRow()
    {
        std::uint8_t* row = m_row.data();
        switch (m_compression) {
        case 1:
            if (m_size - m_pos >= m_rowBytes) {
                // In place: the strip's own bytes.
                std::uint8_t* inPlace = const_cast<std::uint8_t*>(m_data) + m_pos;
                m_pos += m_rowBytes;
                return inPlace;
            } else {
                const std::size_t n = m_size - m_pos;
                if (n > 0)
                    std::memcpy(row, m_data + m_pos, n);
                std::memset(row + n, 0, m_rowBytes - n);
                m_pos = m_size;
            }
            break;
        case 8:
            if (m_whole) {
                // The rows of the strip decoded at the start, in turn.
                if (m_pos + m_rowBytes <= m_strip.size()) {
                    row = m_strip.data() + m_pos;
                    m_pos += m_rowBytes;
                } else {
                    std::memset(row, 0, m_rowBytes);
                }
                break;
            }
            Inflate(row);
            break;
        case 32773:
            PackBits(row);
            break;
        default:
            if (m_fax)
                m_fax->DecodeRow(row);
            else
                std::memset(row, 0, m_rowBytes);
            break;
        }
        return row;
    }

private:
    // Decodes the raw Deflate data (behind the zlib header; the Adler-32 check is not made) of a
    // strip of Rows rows into the strip buffer in one call. False, and nothing to be used, when the
    // data does not give exactly those rows (damaged, short or longer): the strip then goes row by
    // row, which keeps the rows a damaged strip gives.
    bool InflateWhole(const std::uint8_t* data, std::size_t size, std::size_t rows)
    {
        if (m_rowBytes == 0 || rows > kMaxWholeStripBytes / m_rowBytes)
            return false;
        const std::size_t bytes = rows * m_rowBytes;
        // Deflate gives at most 258 bytes for 2 bits of data: too little data cannot fill the strip.
        if (bytes / 1032 > size + 64)
            return false;
        libdeflate_decompressor* d = ThreadDecompressor();
        if (d == nullptr)
            return false;
        if (m_strip.size() != bytes)
            m_strip.resize(bytes);
        std::size_t out = 0;
        if (libdeflate_deflate_decompress(d, data, size, m_strip.data(), bytes, &out) != LIBDEFLATE_SUCCESS ||
            out != bytes)
            return false;
        m_whole = true;
        return true;
    }

    void Inflate(std::uint8_t* row)
    {
        std::size_t done = 0;
        if (!m_dataEnded) {
            m_z.next_out = row;
            m_z.avail_out = uInt(m_rowBytes);
            while (m_z.avail_out > 0) {
                const int ret = inflate(&m_z, Z_NO_FLUSH);
                if (ret != Z_OK) {
                    // The stream's end, damaged data or no more input: the rest of the strip is zeros.
                    m_dataEnded = true;
                    break;
                }
            }
            done = m_rowBytes - m_z.avail_out;
        }
        std::memset(row + done, 0, m_rowBytes - done);
    }

    void PackBits(std::uint8_t* row)
    {
        std::size_t done = 0;
        while (done < m_rowBytes) {
            if (m_runLeft > 0) {
                const std::size_t n = std::min<std::size_t>(m_runLeft, m_rowBytes - done);
                if (m_runRepeat) {
                    std::memset(row + done, m_runByte, n);
                } else {
                    const std::size_t have = std::min(n, m_size - m_pos);
                    std::memcpy(row + done, m_data + m_pos, have);
                    std::memset(row + done + have, 0, n - have);
                    m_pos += have;
                }
                done += n;
                m_runLeft -= n;
                continue;
            }
            if (m_pos >= m_size)
                break;
            const int n = static_cast<signed char>(m_data[m_pos++]);
            if (n >= 0) {
                m_runRepeat = false;
                m_runLeft = std::size_t(n) + 1;
            } else if (n != -128) {
                if (m_pos >= m_size)
                    break;
                m_runRepeat = true;
                m_runByte = m_data[m_pos++];
                m_runLeft = std::size_t(1 - n);
            }
        }
        std::memset(row + done, 0, m_rowBytes - done);
    }

    int m_compression;
    std::size_t m_rowBytes;
    std::vector<std::uint8_t> m_row;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
    bool m_dataEnded = false;
    z_stream m_z {};
    bool m_zReady = false;
    bool m_whole = false;
    std::vector<std::uint8_t> m_strip;
    std::unique_ptr<TCcittDecoder> m_fax;
    std::size_t m_runLeft = 0;
    bool m_runRepeat = false;
    std::uint8_t m_runByte = 0;
};

// Undoes horizontal differencing of 8- or 16-bit samples (Samples a pixel) in one row.
void UndoPredictor(std::uint8_t* row, std::int64_t width, int samples, int bits, bool intel)
{
    if (bits == 8) {
        const std::int64_t n = width * samples;
        for (std::int64_t i = samples; i < n; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - samples]);
        return;
    }
    const std::int64_t n = width * samples;
    std::uint16_t previous[8] = {};
    for (std::int64_t i = 0; i < n; ++i) {
        std::uint8_t* p = row + 2 * i;
        const int c = int(i % samples);
        std::uint16_t value = Get16(p, intel);
        if (i >= samples)
            value = static_cast<std::uint16_t>(value + previous[c]);
        previous[c] = value;
        if (intel) {
            p[0] = std::uint8_t(value);
            p[1] = std::uint8_t(value >> 8);
        } else {
            p[0] = std::uint8_t(value >> 8);
            p[1] = std::uint8_t(value);
        }
    }
}

// Samples of 1 to 7 bits, one byte each, most significant bits first.
void Unpack(const std::uint8_t* row, std::uint8_t* out, std::int64_t count, int bits)
{
    const int mask = (1 << bits) - 1;
    std::int64_t bit = 0;
    for (std::int64_t i = 0; i < count; ++i, bit += bits) {
        const std::int64_t byte = bit >> 3;
        const int shift = 16 - bits - int(bit & 7);
        const int word = (row[byte] << 8) | (bit + bits > (byte + 1) * 8 ? row[byte + 1] : 0);
        out[i] = static_cast<std::uint8_t>((word >> shift) & mask);
    }
}

// R, G, B to B, G, R for Width pixels.
void SwapRgb(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int64_t width)
{
    red_blue::Swap(in, out, std::size_t(width));
}

std::uint8_t Clamp255(double value)
{
    const double r = std::nearbyint(value);
    return r <= 0 ? 0 : r >= 255 ? 255 : static_cast<std::uint8_t>(r);
}

// CIELab (L unsigned, a and b signed) to sRGB, D65 white.
void LabToBgr(const std::uint8_t* lab, std::uint8_t* out)
{
    const double l = lab[0] / 255.0 * 100.0;
    const double a = static_cast<signed char>(lab[1]);
    const double b = static_cast<signed char>(lab[2]);
    double x, y, z;
    if (l < 7.9996) {
        y = l / 903.3;
        x = a / 3893.5 + y;
        z = y - b / 1557.4;
    } else {
        const double fy = (l + 16) / 116;
        x = std::pow(a / 500 + fy, 3);
        y = fy * fy * fy;
        z = std::pow(fy - b / 200, 3);
    }
    x *= 0.95047;
    z *= 1.0883;
    const double rgb[3] = {3.2406 * x - 1.5372 * y - 0.4986 * z, -0.9689 * x + 1.8758 * y + 0.0415 * z,
                           0.0557 * x - 0.204 * y + 1.057 * z};
    for (int i = 0; i < 3; ++i) {
        double c = rgb[i];
        c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
        out[2 - i] = !(c > 0) ? 0 : c >= 1 ? 255 : static_cast<std::uint8_t>(std::trunc(c * 255));
    }
}

// Turns rows of samples into pixels.
class TConverter {
public:
    TConverter(const TTiffVars& v, TLayout layout) : m_v(v), m_layout(layout)
    {
        m_lookAtMolli = v.Compression == 1 && v.Software.left(15) == "Look@Molli v1.1";
        if (layout == TLayout::Palette || layout == TLayout::Grey)
            m_unpacked.resize(std::size_t(v.Width) + 8);
    }

    // One row of samples (in preview mode every Step-th pixel) into one bitmap row.
    void Row(std::uint8_t* raw, std::uint8_t* out, std::int64_t width) const
    {
        const TTiffVars& v = m_v;
        const bool intel = v.Intel;
        const int s = v.SamplesPerPixel;
        const bool white0 = v.Photometric == 0;
        switch (m_layout) {
        case TLayout::Rgb8: {
            const std::int64_t stride = std::int64_t(s) * v.Step;
            const std::uint8_t* p = raw;
            if (stride == 3) {
                SwapRgb(p, out, width);
            } else {
                for (std::int64_t x = 0; x < width; ++x, p += stride, out += 3) {
                    out[0] = p[2];
                    out[1] = p[1];
                    out[2] = p[0];
                }
            }
            break;
        }
        case TLayout::Rgb16: {
            const int hi = intel ? 1 : 0;
            for (std::int64_t x = 0; x < width; ++x, out += 3) {
                const std::uint8_t* p = raw + x * 2 * s;
                out[0] = p[4 + hi];
                out[1] = p[2 + hi];
                out[2] = p[hi];
            }
            break;
        }
        case TLayout::Rgb555:
            for (std::int64_t x = 0; x < width; ++x, out += 3) {
                const unsigned value = Get16(raw + 2 * x, intel);
                out[2] = static_cast<std::uint8_t>(((value >> 10) & 31) * 8);
                out[1] = static_cast<std::uint8_t>(((value >> 5) & 31) * 8);
                out[0] = static_cast<std::uint8_t>((value & 31) * 8);
            }
            break;
        case TLayout::Palette: {
            const std::uint8_t* index = raw;
            if (v.BitsPerSample < 8) {
                Unpack(raw, m_unpacked.data(), width, v.BitsPerSample);
                index = m_unpacked.data();
            }
            const auto* palette = reinterpret_cast<const std::uint8_t*>(v.Palette.constData());
            for (std::int64_t x = 0; x < width; ++x, out += 3)
                std::memcpy(out, palette + 3 * index[x], 3);
            break;
        }
        case TLayout::Grey: {
            const std::uint8_t* grey = raw;
            int scale = 1;
            if (v.BitsPerSample == 4) {
                Unpack(raw, m_unpacked.data(), width, 4);
                grey = m_unpacked.data();
                scale = 17;
            }
            for (std::int64_t x = 0; x < width; ++x, out += 3) {
                const int g = grey[x] * scale;
                out[0] = out[1] = out[2] = static_cast<std::uint8_t>(white0 ? 255 - g : g);
            }
            break;
        }
        case TLayout::Grey16: {
            const int shift = m_lookAtMolli ? 4 : 8;
            for (std::int64_t x = 0; x < width; ++x, out += 3) {
                const unsigned value = Get16(raw + 2 * x, intel);
                const unsigned g = std::min((white0 ? 65535 - value : value) >> shift, 255u);
                out[0] = out[1] = out[2] = static_cast<std::uint8_t>(g);
            }
            break;
        }
        case TLayout::Cmyk8:
            for (std::int64_t x = 0; x < width; ++x, out += 3) {
                const std::uint8_t* p = raw + 4 * x;
                const int k = 255 - p[3];
                out[2] = static_cast<std::uint8_t>((255 - p[0]) * k / 255);
                out[1] = static_cast<std::uint8_t>((255 - p[1]) * k / 255);
                out[0] = static_cast<std::uint8_t>((255 - p[2]) * k / 255);
            }
            break;
        case TLayout::Cmyk16:
            for (std::int64_t x = 0; x < width; ++x, out += 3) {
                const std::uint8_t* p = raw + 8 * x;
                const int k = 255 - (Get16(p + 6, intel) >> 8);
                out[2] = static_cast<std::uint8_t>(k * (255 - (Get16(p, intel) >> 8)) >> 8);
                out[1] = static_cast<std::uint8_t>(k * (255 - (Get16(p + 2, intel) >> 8)) >> 8);
                out[0] = static_cast<std::uint8_t>(k * (255 - (Get16(p + 4, intel) >> 8)) >> 8);
            }
            break;
        case TLayout::Lab8:
            for (std::int64_t x = 0; x < width; ++x, out += 3)
                LabToBgr(raw + 3 * x, out);
            break;
        default:
            break;
        }
    }

    // One row of YCbCr data units into Rows (SubsamplingV bitmap rows, those past the page null).
    void YCbCrRows(const std::uint8_t* raw, std::uint8_t* const* rows, std::int64_t width) const
    {
        const int h = m_v.SubsamplingH, vs = m_v.SubsamplingV;
        const int unit = h * vs + 2;
        const std::int64_t units = (width + h - 1) / h;
        for (std::int64_t u = 0; u < units; ++u) {
            const std::uint8_t* p = raw + u * unit;
            const double cb = p[h * vs] - 128.0, cr = p[h * vs + 1] - 128.0;
            for (int r = 0; r < vs; ++r) {
                if (rows[r] == nullptr)
                    continue;
                for (int c = 0; c < h; ++c) {
                    const std::int64_t x = u * h + c;
                    if (x >= width)
                        break;
                    const double y = p[r * h + c];
                    std::uint8_t* out = rows[r] + 3 * x;
                    out[2] = Clamp255(y + 1.4022 * cr);
                    out[1] = Clamp255(y - 0.3456 * cb - 0.7145 * cr);
                    out[0] = Clamp255(y + 1.771 * cb);
                }
            }
        }
    }

private:
    const TTiffVars& m_v;
    TLayout m_layout;
    bool m_lookAtMolli = false;
    mutable std::vector<std::uint8_t> m_unpacked;
};

// Decodes the strips of a sized page into Bitmap; false when the abort flag stopped it. Rows the
// strips do not reach are left to the caller.
class TStripReader {
public:
    TStripReader(TExifFile& f, const TTiffVars& v, TLayout layout, QImage& bitmap, TDecodeProgress& progress)
        : m_v(v), m_layout(layout), m_file(f), m_progress(progress),
          m_window(f, v.FileSize, v.Step == 1), m_converter(v, layout), m_bits(bitmap.bits()),
          m_stride(bitmap.bytesPerLine())
    {
        const bool ycbcr = layout == TLayout::YCbCr;
        m_vs = ycbcr ? v.SubsamplingV : 1;
        // Bytes of a row of samples (of data units for YCbCr), padded to whole bytes; in preview
        // mode the row is read as far as its last kept pixel.
        m_rowBytes = ycbcr ? (v.Width + v.SubsamplingH - 1) / v.SubsamplingH * (v.SubsamplingH * m_vs + 2)
                           : (std::int64_t(v.SamplesPerPixel) * v.Width * v.Step * v.BitsPerSample + 7) / 8;
        m_rowsPerStrip = v.Step == 1 ? v.RowsPerStrip : 1;
    }

    // Rows written so far, from the top.
    std::int64_t RowsDone() const { return m_rowsDone; }

    bool Run()
    {
        const TTiffVars& v = m_v;
        m_progress.PerRow = 100.0 / double(v.Height);
        m_progress.Value = 0;
        if (v.PlanarConfiguration == 2)
            return Planar();
        const std::int64_t strips = (v.Height + m_rowsPerStrip - 1) / m_rowsPerStrip;
        // Deflate, PackBits and fax strips are each coded on their own (a fax strip's first row is
        // coded against a white row): several are decoded at once.
        const int threads = std::min(UsableCpuCount(), 16);
        const bool ownStrips = v.Compression == 8 || v.Compression == 32773 || IsFax(v.Compression);
        if (ownStrips && v.Step == 1 && threads > 1 && strips > 1 && m_rowBytes * v.Height >= (std::int64_t(1) << 20))
            return Parallel(threads, strips);

        TRowDecoder decoder(v, std::size_t(m_rowBytes), int(v.Width));
        for (std::int64_t strip = 0, row = 0; row < v.Height; ++strip, row += m_rowsPerStrip) {
            // In preview mode each bitmap row is the first row of every 16th strip.
            const std::int64_t index = strip * v.Step;
            const std::int64_t rows = std::min(m_rowsPerStrip, v.Height - row);
            std::int64_t got = 0;
            const std::uint8_t* data = StripBytes(index, DataRows(rows) * m_rowBytes, got);
            // In preview mode only a strip's first row is used: it is not decoded whole.
            decoder.StartStrip(data, std::size_t(got), v.Step == 1 ? std::size_t(DataRows(rows)) : 0);
            const std::int64_t done = DecodeRows(decoder, m_converter, row, rows, [this] { return RowDone(); });
            if (done < rows || Aborting())
                return false;
        }
        return true;
    }

private:
    std::int64_t DataRows(std::int64_t rows) const { return (rows + m_vs - 1) / m_vs; }

    std::uint8_t* Line(std::int64_t y) const { return m_bits + y * m_stride; }

    // Decodes Rows bitmap rows from Row on out of Decoder, its strip started. RowDone is called after
    // each bitmap row and stops the strip when false. Returns the bitmap rows written.
    template <class F>
    std::int64_t DecodeRows(TRowDecoder& decoder, const TConverter& converter, std::int64_t row, std::int64_t rows,
                            F&& rowDone) const
    {
        const TTiffVars& v = m_v;
        const bool bilevel = m_layout == TLayout::Bilevel;
        const bool invert = bilevel && (IsFax(v.Compression) ? v.Photometric == 1 : v.Photometric == 0);
        const std::int64_t bytesOut = bilevel ? (v.Width + 7) / 8 : 3 * v.Width;
        std::int64_t done = 0;
        for (std::int64_t d = 0, dataRows = DataRows(rows); d < dataRows; ++d) {
            std::uint8_t* raw = decoder.NextRow();
            const std::int64_t y = row + d * m_vs;
            if (v.Predictor == 2 && v.Compression == 8)
                UndoPredictor(raw, v.Width * v.Step, v.SamplesPerPixel, v.BitsPerSample, v.Intel);
            if (m_layout == TLayout::YCbCr) {
                std::uint8_t* out[4] = {};
                for (int r = 0; r < m_vs && y + r < row + rows; ++r)
                    out[r] = Line(y + r);
                converter.YCbCrRows(raw, out, v.Width);
            } else if (bilevel) {
                std::uint8_t* out = Line(y);
                if (invert)
                    for (std::int64_t i = 0; i < bytesOut; ++i)
                        out[i] = static_cast<std::uint8_t>(~raw[i]);
                else
                    std::memcpy(out, raw, std::size_t(bytesOut));
            } else {
                converter.Row(raw, Line(y), v.Width);
            }
            for (std::int64_t r = 0; r < m_vs && y + r < row + rows; ++r) {
                ++done;
                if (!rowDone())
                    return done;
            }
        }
        return done;
    }

    // The strips of one batch, read straight into one buffer.
    struct TJob {
        std::int64_t row, rows;
        std::size_t at, size;
        std::int64_t done;
    };
    struct TBatch {
        std::vector<std::uint8_t> data;
        std::vector<TJob> jobs;
    };

    // Reads the strips from Strip on into Batch: about kBatchBytes and an eighth of the page at most
    // (the progress and the abort flag are seen between batches), those that follow one another in
    // the file in one read. Gives the strip after the batch.
    std::int64_t ReadBatch(std::int64_t strip, std::int64_t strips, int threads, TBatch& batch)
    {
        constexpr std::size_t kBatchBytes = std::size_t(8) << 20;
        const TTiffVars& v = m_v;
        const std::int64_t batchRows = std::max(v.Height / 8, threads * m_rowsPerStrip);
        batch.data.clear();
        batch.jobs.clear();
        const std::int64_t first = strip * m_rowsPerStrip;
        std::size_t total = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
        while (strip < strips && total < kBatchBytes && strip * m_rowsPerStrip - first < batchRows) {
            const std::int64_t row = strip * m_rowsPerStrip;
            const std::int64_t rows = std::min(m_rowsPerStrip, v.Height - row);
            std::int64_t offset = 0, length = 0;
            StripRange(strip, DataRows(rows) * m_rowBytes, offset, length);
            batch.jobs.push_back({row, rows, total, std::size_t(length), 0});
            ranges.emplace_back(offset, length);
            total += std::size_t(length);
            ++strip;
        }
        batch.data.resize(total);
        for (std::size_t j = 0; j < batch.jobs.size();) {
            std::size_t k = j + 1;
            std::int64_t end = ranges[j].first + ranges[j].second;
            while (k < batch.jobs.size() && ranges[k].first == end) {
                end += ranges[k].second;
                ++k;
            }
            if (end > ranges[j].first) {
                m_file.Seek(ranges[j].first);
                m_file.Read(batch.data.data() + batch.jobs[j].at, end - ranges[j].first);
            }
            j = k;
        }
        return strip;
    }

    // The strips read in batches (ReadBatch), each batch's strips shared out among Threads; while
    // they decode one batch, the first of them reads the next.
    bool Parallel(int threads, std::int64_t strips)
    {
        const TTiffVars& v = m_v;
        TBatch batches[2];
        int current = 0;
        std::int64_t strip = ReadBatch(0, strips, threads, batches[current]);
        while (!batches[current].jobs.empty()) {
            TBatch& batch = batches[current];
            TBatch& next = batches[1 - current];
            next.jobs.clear();
            const std::int64_t from = strip;
            std::atomic<std::size_t> nextJob {0};
            std::atomic<bool> stop {false}, failed {false};
            RunSideBySide(int(std::min<std::size_t>(std::size_t(threads), batch.jobs.size() + (from < strips))), [&](int worker) {
                try {
                    if (worker == 0 && from < strips)
                        strip = ReadBatch(from, strips, threads, next);
                    TRowDecoder decoder(v, std::size_t(m_rowBytes), int(v.Width));
                    TConverter converter(v, m_layout);
                    for (std::size_t j; !stop.load(std::memory_order_relaxed) && (j = nextJob++) < batch.jobs.size();) {
                        TJob& job = batch.jobs[j];
                        decoder.StartStrip(batch.data.data() + job.at, job.size, std::size_t(DataRows(job.rows)));
                        job.done = DecodeRows(decoder, converter, job.row, job.rows, [this] { return !Aborting(); });
                        if (job.done < job.rows)
                            stop = true;
                    }
                } catch (...) {
                    failed = true;
                    stop = true;
                }
            });
            // Rows a stopped strip did not reach are blank; the progress counts the batch's rows.
            for (const TJob& job : batch.jobs) {
                for (std::int64_t y = job.row + job.done; y < job.row + job.rows; ++y)
                    std::memset(Line(y), 0, std::size_t(m_stride));
                m_rowsDone = job.row + job.rows;
                for (std::int64_t r = 0; r < job.done; ++r)
                    ReportRow();
            }
            if (failed)
                throw std::bad_alloc();
            if (stop || Aborting())
                return false;
            current = 1 - current;
        }
        return true;
    }

private:
    // RGB in three planes: strip i of each plane gives the same rows.
    bool Planar()
    {
        const TTiffVars& v = m_v;
        const std::int64_t stripsPerPlane = (v.Height + v.RowsPerStrip - 1) / v.RowsPerStrip;
        std::unique_ptr<TRowDecoder> planes[3];
        // Each plane's strip is read whole, so that the three do not take turns in one window.
        for (auto& plane : planes)
            plane = std::make_unique<TRowDecoder>(v, std::size_t(v.Width), int(v.Width));
        std::vector<std::uint8_t> stripData[3];
        for (std::int64_t strip = 0, row = 0; row < v.Height; ++strip, row += v.RowsPerStrip) {
            const std::int64_t rows = std::min(v.RowsPerStrip, v.Height - row);
            for (int c = 0; c < 3; ++c) {
                const std::int64_t index = c * stripsPerPlane + strip;
                std::int64_t got = 0;
                const std::uint8_t* data = StripBytes(index, rows * v.Width, got);
                stripData[c].assign(data, data + got);
                planes[c]->StartStrip(stripData[c].data(), std::size_t(got), std::size_t(rows));
            }
            for (std::int64_t y = row; y < row + rows; ++y) {
                const std::uint8_t* r = planes[0]->NextRow();
                const std::uint8_t* g = planes[1]->NextRow();
                const std::uint8_t* b = planes[2]->NextRow();
                std::uint8_t* out = Line(y);
                for (std::int64_t x = 0; x < v.Width; ++x, out += 3) {
                    out[0] = b[x];
                    out[1] = g[x];
                    out[2] = r[x];
                }
                if (!RowDone())
                    return false;
            }
        }
        return true;
    }

    // The bytes of strip Index that the file holds: its byte count, or to the end of the file when
    // the count is missing or 0; never more than its rows (Raw bytes) can use.
    const std::uint8_t* StripBytes(std::int64_t index, std::int64_t raw, std::int64_t& got)
    {
        std::int64_t offset = 0, length = 0;
        StripRange(index, raw, offset, length);
        return m_window.Get(offset, length, got);
    }

    // Where strip Index lies and how many of its bytes StripBytes serves (0 when it lies outside the
    // file or has no offset).
    void StripRange(std::int64_t index, std::int64_t raw, std::int64_t& offset, std::int64_t& length) const
    {
        const TTiffVars& v = m_v;
        offset = 0;
        length = 0;
        if (index >= std::int64_t(v.StripOffsets.size()))
            return;
        offset = v.Base + v.StripOffsets[std::size_t(index)];
        if (offset >= v.FileSize)
            return;
        length = index < std::int64_t(v.StripByteCounts.size()) ? v.StripByteCounts[std::size_t(index)] : 0;
        if (length == 0)
            length = v.FileSize - offset;
        // Compressed data a little larger than its rows is possible (fax codes many times so).
        const std::int64_t most = v.Compression == 1 ? raw : IsFax(v.Compression) ? raw * 64 + 65536 : raw * 2 + 65536;
        length = std::min({length, most, v.FileSize - offset});
    }

    bool Aborting() const { return m_progress.Aborting != nullptr && m_progress.Aborting->load(); }

    void ReportRow()
    {
        ++m_progress.Value;
        if (m_progress.OnProgress)
            m_progress.OnProgress(m_progress.Sender, int(std::trunc(m_progress.Value * m_progress.PerRow)));
    }

    // Counts a row written; false when the abort flag is set.
    bool RowDone()
    {
        ++m_rowsDone;
        ReportRow();
        return !Aborting();
    }

    const TTiffVars& m_v;
    TLayout m_layout;
    TExifFile& m_file;
    TDecodeProgress& m_progress;
    TStripWindow m_window;
    TConverter m_converter;
    std::uint8_t* m_bits;
    std::int64_t m_stride;
    std::int64_t m_rowBytes = 0;
    std::int64_t m_rowsPerStrip = 1;
    int m_vs = 1;
    std::int64_t m_rowsDone = 0;
};

void SetAbort(TDecodeProgress& progress)
{
    if (progress.Aborting != nullptr)
        progress.Aborting->store(true);
}

bool Aborting(const TDecodeProgress& progress) { return progress.Aborting != nullptr && progress.Aborting->load(); }

// Old-style JPEG in one strip: the strip is a whole JPEG stream.
bool DecodeJpegStrip(TExifFile& f, const TTiffVars& v, QImage& bitmap, TTiffParams& params)
{
    if (v.StripOffsets.empty())
        return false;
    const std::int64_t offset = v.Base + v.StripOffsets[0];
    if (offset >= v.FileSize)
        return false;
    std::int64_t length = v.StripByteCounts.empty() ? 0 : v.StripByteCounts[0];
    if (length == 0 || length > v.FileSize - offset)
        length = v.FileSize - offset;
    if (length > kMaxJpegStripBytes)
        return false;
    f.Seek(offset);
    const QByteArray data = f.ReadBytes(length);
    QImage picture;
    if (DecodeJpegMemory(reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()), picture) ||
        picture.isNull())
        return false;
    TReadControl limits;
    limits.MaxPixels = params.MaxPixels;
    if (!limits.SizeAllowed(std::uint64_t(picture.width()), std::uint64_t(picture.height())))
        return false;
    if (picture.format() != QImage::Format_BGR888)
        picture.convertTo(QImage::Format_BGR888);
    bitmap = std::move(picture);
    return true;
}

// The rows of the page that its strips can fill at most: the bytes the file holds at the strips'
// offsets (no more than the whole file, however often strips repeat an offset), at the coding's best
// ratio. A fax row takes at least one bit, PackBits gives at most 128 bytes of 2, Deflate at most
// 1032 of 1; uncoded rows are stored whole. Pages that are not decoded fill none.
std::int64_t RowsHeld(const TTiffVars& v, TLayout layout)
{
    if (layout == TLayout::None || !SupportedCompression(v.Compression))
        return 0;
    std::int64_t held = 0;
    for (std::size_t i = 0; i < v.StripOffsets.size() && held < v.FileSize; ++i) {
        const std::int64_t offset = v.Base + std::int64_t(v.StripOffsets[i]);
        if (offset >= v.FileSize)
            continue;
        const std::int64_t declared = i < v.StripByteCounts.size() ? std::int64_t(v.StripByteCounts[i]) : v.FileSize;
        held += std::min(declared, v.FileSize - offset);
    }
    held = std::min(held, v.FileSize);
    if (IsFax(v.Compression))
        return held * 8;
    std::int64_t ratio = 1;
    if (v.Compression == 32773)
        ratio = 64;
    else if (v.Compression == 8)
        ratio = 1032;
    // Stored bytes of one row, all planes; subsampled chroma counted at its smallest share.
    std::int64_t rowBits = v.Width * v.SamplesPerPixel * v.BitsPerSample;
    if (layout == TLayout::YCbCr)
        rowBits /= std::max(1, v.SubsamplingH * v.SubsamplingV);
    const std::int64_t rowBytes = std::max<std::int64_t>(1, (rowBits + 7) / 8);
    return held / rowBytes * ratio + (held % rowBytes) * ratio / rowBytes;
}

void ReadPage(QImage& bitmap, TExifFile& f, std::int64_t start, int& pageCount, TTiffParams& params,
              TDecodeProgress& progress, bool paramsOnly, bool preview)
{
    params.Decoded = false;
    TTiffVars v;
    v.Base = start;
    v.FileSize = f.Size();
    if (start < 0 || start > v.FileSize - 8) {
        SetAbort(progress);
        return;
    }
    unsigned char header[8];
    f.Seek(start);
    f.Read(header, 8);
    if (header[0] == 'I' && header[1] == 'I')
        v.Intel = true;
    else if (header[0] == 'M' && header[1] == 'M')
        v.Intel = false;
    else {
        SetAbort(progress);
        return;
    }

    // The IFD chain: counted to its end, which is also an offset met before or one outside the file.
    std::uint32_t ifd = Get32(header + 4, v.Intel);
    std::unordered_set<std::uint32_t> seen;
    bool found = false;
    while (ifd != 0 && pageCount < kMaxPages && seen.insert(ifd).second) {
        const std::int64_t pos = start + ifd;
        if (pos > v.FileSize - 2)
            break;
        f.Seek(pos);
        const int entries = ReadWord(f, v.Intel);
        const std::int64_t held = std::min<std::int64_t>(entries, (v.FileSize - pos - 2) / 12);
        if (pageCount == params.PageIndex) {
            const QByteArray bytes = f.ReadBytes(held * 12);
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
            v.Entries.resize(std::size_t(held));
            for (std::int64_t i = 0; i < held; ++i, p += 12) {
                TTiffEntry& e = v.Entries[std::size_t(i)];
                e.Tag = Get16(p, v.Intel);
                e.Type = Get16(p + 2, v.Intel);
                e.Count = Get32(p + 4, v.Intel);
                std::memcpy(e.Value, p + 8, 4);
            }
            found = true;
        }
        ++pageCount;
        const std::int64_t next = pos + 2 + std::int64_t(entries) * 12;
        if (held < entries || next > v.FileSize - 4)
            break;
        f.Seek(next);
        ifd = std::uint32_t(ReadLong(f, v.Intel));
    }
    if (!found)
        return;

    if (!ReadTags(f, v)) {
        SetAbort(progress);
        return;
    }
    if (preview && v.PlanarConfiguration == 1 && v.Photometric == 2 && v.BitsPerSample == 8 && v.RowsPerStrip == 1 &&
        (v.SamplesPerPixel == 3 || v.SamplesPerPixel == 4)) {
        v.Preview = true;
        v.Step = 16;
        v.Width /= 16;
        v.Height /= 16;
    }

    params.BitsPerSample = v.BitsPerSample;
    params.SamplesPerPixel = v.SamplesPerPixel;
    params.Width = int(std::min<std::int64_t>(v.Width, INT_MAX));
    params.Height = int(std::min<std::int64_t>(v.Height, INT_MAX));
    params.Compression = CompressionCode(v);
    params.Photometric = PhotometricCode(v.Photometric);
    params.PlanarConfiguration = v.PlanarConfiguration;
    params.ImageDescription = v.ImageDescription;
    params.DocumentName = v.DocumentName;
    params.PageNumber[0] = v.PageNumber[0];
    params.PageNumber[1] = v.PageNumber[1];
    params.ColorMap = v.Palette;
    const double factor = v.ResolutionUnit == 3 ? 2.54 : 1;
    params.DpiX = Dpi(v.XResolution, factor, params.ScreenDpi);
    params.DpiY = Dpi(v.YResolution, factor, params.ScreenDpi);

    if (v.Compression == 5) {
        SetAbort(progress);
        return;
    }
    if (paramsOnly)
        return;
    const bool tiled = v.TileWidth > 0 || v.TileLength > 0;
    if (v.Compression == 6 && v.StripOffsets.size() == 1 && !tiled) {
        if (DecodeJpegStrip(f, v, bitmap, params))
            params.Decoded = true;
        else
            SetAbort(progress);
        return;
    }

    const TLayout layout = SupportedCompression(v.Compression) ? LayoutOf(v) : TLayout::None;
    const bool bilevel = v.BitsPerSample == 1 && v.SamplesPerPixel == 1 && v.Photometric != 3;
    TReadControl limits;
    limits.MaxPixels = params.MaxPixels;
    // Pages refused before their bitmap is had: nothing drawn, tiles, a size the caps do not allow, a
    // palette page without its whole colour map, subsampling other than 1 or 2 each way (the
    // vertical no more than the horizontal), a predictor that cannot be undone.
    const bool badSubsampling = layout == TLayout::YCbCr &&
                                (v.SubsamplingH < 1 || v.SubsamplingH > 2 || v.SubsamplingV < 1 ||
                                 v.SubsamplingV > v.SubsamplingH ||
                                 (v.RowsPerStrip < v.Height && v.RowsPerStrip % v.SubsamplingV != 0));
    const bool badPredictor = v.Compression == 8 && v.Predictor != 1 &&
                              !(v.Predictor == 2 && (v.BitsPerSample == 8 || v.BitsPerSample == 16) &&
                                v.SamplesPerPixel <= 8 && layout != TLayout::YCbCr);
    // A large page must be at least half present in the file.
    const bool hollow = v.Width > 0 && v.Height > 0 && v.Width <= 65535 && v.Height <= 65535 &&
                        v.Width * v.Height * 3 > kUncheckedPageBytes &&
                        RowsHeld(v, layout) < (v.Height + 1) / 2;
    if (v.Width <= 0 || v.Height <= 0 || tiled || hollow ||
        !limits.SizeAllowed(std::uint64_t(v.Width), std::uint64_t(v.Height), bilevel ? 1 : 3) ||
        (v.Photometric == 3 && !v.HasColorMap) || badSubsampling || badPredictor) {
        SetAbort(progress);
        return;
    }
    QImage picture = NewBitmap(int(v.Width), int(v.Height), bilevel ? QImage::Format_Mono : QImage::Format_BGR888);
    if (picture.isNull()) {
        SetAbort(progress);
        return;
    }
    if (bilevel)
        picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});

    std::int64_t rowsDone = 0;
    if (layout != TLayout::None) {
        TStripReader reader(f, v, layout, picture, progress);
        try {
            params.Decoded = reader.Run();
        } catch (...) {
            rowsDone = reader.RowsDone();
            // Blank the rest, then hand on the failure.
            for (std::int64_t y = rowsDone; y < v.Height; ++y)
                std::memset(picture.scanLine(int(y)), 0, std::size_t(picture.bytesPerLine()));
            bitmap = std::move(picture);
            throw;
        }
        rowsDone = reader.RowsDone();
    }
    // Rows not reached (an abort, or a page that is not decoded) are blank.
    for (std::int64_t y = rowsDone; y < v.Height; ++y)
        std::memset(picture.scanLine(int(y)), 0, std::size_t(picture.bytesPerLine()));
    bitmap = std::move(picture);
}

}  // namespace

void ReadTiffStream(QImage& bitmap, TExifFile& stream, std::int64_t start, int& pageCount, TTiffParams& params,
                    TDecodeProgress& progress, bool paramsOnly, bool preview)
{
    pageCount = 0;
    try {
        ReadPage(bitmap, stream, start, pageCount, params, progress, paramsOnly, preview);
    } catch (const EExifRead&) {
        params.Decoded = false;
        SetAbort(progress);
    } catch (const std::bad_alloc&) {
        params.Decoded = false;
        SetAbort(progress);
    }
    if (Aborting(progress))
        params.Decoded = false;
}

namespace {

bool LoadFirstPage(const QString& fileName, QImage& bitmap, bool preview, bool keepBilevel,
                   const TReadControl& control)
{
    if (control.Aborted())
        return false;
    TExifFile file;
    if (!file.Open(fileName))
        return false;
    TTiffParams params;
    params.MaxPixels = control.MaxPixels;
    std::atomic<bool> aborting {false};
    TDecodeProgress progress;
    progress.Aborting = &aborting;
    int reported = -1;
    progress.OnProgress = [&](QObject*, int percent) {
        if (percent != reported) {
            reported = percent;
            control.Report(percent);
        }
        if (control.Aborted())
            aborting.store(true);
    };
    QImage picture;
    int pageCount = 0;
    ReadTiffStream(picture, file, 0, pageCount, params, progress, false, preview);
    if (aborting.load() || control.Aborted() || !params.Decoded || picture.isNull())
        return false;
    const bool bilevel = picture.format() == QImage::Format_Mono;
    if (bilevel && !keepBilevel) {
        const std::int64_t pixels = std::int64_t(picture.width()) * picture.height();
        if (pixels * 3 > kUncheckedPageBytes && file.Size() * kBilevelPixelsPerFileByte < pixels)
            return false;
    }
    if (picture.format() != QImage::Format_BGR888 && !(keepBilevel && bilevel)) {
        picture.convertTo(QImage::Format_BGR888);
        if (picture.isNull())
            return false;
    }
    SetBitmapResolution(picture, params.DpiX, params.DpiY);
    bitmap = std::move(picture);
    return true;
}

}  // namespace

bool LoadTiffFile(const QString& fileName, QImage& bitmap, bool preview, const TReadControl& control)
{
    return LoadFirstPage(fileName, bitmap, preview, false, control);
}

bool LoadTiffThumbnailPage(const QString& fileName, QImage& bitmap, const TReadControl& control)
{
    return LoadFirstPage(fileName, bitmap, true, true, control);
}
