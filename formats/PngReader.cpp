#include "formats/PngReader.h"

#include "formats/BitmapHelpers.h"

#include <climits>

#include <QIODevice>

#include <algorithm>
#include <csetjmp>

namespace {

[[noreturn]] void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, std::size_t length)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length))
        png_error(png, "read");
}

std::uint32_t Be32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// What the chunk walk found.
struct TChunks {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    std::uint64_t idatBytes = 0;
};

// Walks the chunks after the signature up to IEND or the end of the file, without reading any
// chunk's data but the header's. Not ok when the first chunk is not a header or a chunk other than
// picture data is longer than the limit.
TChunks WalkChunks(QIODevice& device)
{
    TChunks found;
    const qint64 size = device.size();
    qint64 pos = 8;
    bool first = true;
    while (pos + 8 <= size) {
        unsigned char head[8];
        if (!device.seek(pos) || device.read(reinterpret_cast<char*>(head), 8) != 8)
            return found;
        const std::uint32_t length = Be32(head);
        const std::uint32_t type = Be32(head + 4);
        constexpr std::uint32_t IHDR = 0x49484452, IDAT = 0x49444154, IEND = 0x49454E44;
        if (length > 0x7FFFFFFFu)
            return found;
        if (first) {
            unsigned char ihdr[13];
            if (type != IHDR || length != 13 || device.read(reinterpret_cast<char*>(ihdr), 13) != 13)
                return found;
            found.width = Be32(ihdr);
            found.height = Be32(ihdr + 4);
            found.depth = ihdr[8];
            found.colorType = ihdr[9];
            found.interlace = ihdr[12];
            first = false;
        } else if (type == IDAT) {
            // What the file holds of it: a cut file counts only what is there.
            found.idatBytes += std::uint64_t(std::min<qint64>(length, size - pos - 8));
        } else if (type == IEND) {
            break;
        } else if (length > kPngMaxChunkBytes) {
            return found;
        }
        pos += 12 + qint64(length);
    }
    found.ok = !first;
    return found;
}

// The bytes the decompressed picture data has (a filter byte before every row of every pass).
std::uint64_t RawBytes(const TChunks& c)
{
    int samples = 1;
    switch (c.colorType) {
    case PNG_COLOR_TYPE_RGB: samples = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: samples = 2; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: samples = 4; break;
    default: break;
    }
    const std::uint64_t bits = std::uint64_t(samples) * std::uint64_t(c.depth);
    auto rows = [&](std::uint64_t width, std::uint64_t height) {
        return width == 0 || height == 0 ? 0 : height * (1 + (width * bits + 7) / 8);
    };
    if (c.interlace == 0)
        return rows(c.width, c.height);
    std::uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass)
        total += rows(PNG_PASS_COLS(std::uint64_t(c.width), pass), PNG_PASS_ROWS(std::uint64_t(c.height), pass));
    return total;
}

// Deflate codes at best 258 bytes in two bits.
constexpr std::uint64_t kDeflateBestRatio = 1032;

// Each guarded call arms the jump and makes the library calls between which nothing with a
// destructor is made.
bool GuardedReadInfo(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    return true;
}

// Sets up the expansion to 8-bit blue, green, red (and alpha); the number of passes, or 0.
int GuardedTransform(png_structp png, png_infop info, int& channels)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    channels = png_get_channels(png, info);
    return passes;
}

bool GuardedReadRow(png_structp png, png_bytep row)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_row(png, row, nullptr);
    return true;
}

}  // namespace

TPngReader::TPngReader()
{
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (m_png != nullptr)
        m_info = png_create_info_struct(m_png);
}

TPngReader::~TPngReader()
{
    png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
}

bool TPngReader::Open(QIODevice& device, std::uint64_t maxPixels)
{
    if (m_png == nullptr || m_info == nullptr || m_device != nullptr)
        return false;
    unsigned char signature[8];
    if (!device.seek(0) || device.read(reinterpret_cast<char*>(signature), 8) != 8
        || png_sig_cmp(signature, 0, 8) != 0)
        return false;
    const TChunks chunks = WalkChunks(device);
    if (!chunks.ok || chunks.width == 0 || chunks.height == 0 || chunks.width > kPngMaxSide
        || chunks.height > kPngMaxSide || std::uint64_t(chunks.width) * chunks.height > maxPixels
        || chunks.idatBytes + 1 < RawBytes(chunks) / kDeflateBestRatio || !device.seek(8))
        return false;

    m_device = &device;
    png_set_read_fn(m_png, m_device, PngRead);
    png_set_sig_bytes(m_png, 8);
    png_set_user_limits(m_png, kPngMaxSide, kPngMaxSide);
    png_set_chunk_malloc_max(m_png, kPngMaxChunkBytes);
    png_set_chunk_cache_max(m_png, 128);
    // Only the picture, its palette, its transparency and its resolution are used: every other
    // chunk is skipped without being kept or looked into. A chunk libpng still finds fault with ends the read.
    png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kResolution[] = "pHYs";
    png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_AS_DEFAULT, kResolution, 1);
    png_set_benign_errors(m_png, 0);
    if (!GuardedReadInfo(m_png, m_info))
        return false;
    const std::uint64_t width = png_get_image_width(m_png, m_info);
    const std::uint64_t height = png_get_image_height(m_png, m_info);
    if (width != chunks.width || height != chunks.height)
        return false;
    int channels = 0;
    const int passes = GuardedTransform(m_png, m_info, channels);
    if ((passes != 1 && passes != 7) || (channels != 3 && channels != 4)
        || png_get_rowbytes(m_png, m_info) != width * std::uint64_t(channels))
        return false;
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(m_png, m_info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x <= INT_MAX && y <= INT_MAX) {
        m_dotsPerMeterX = int(x);
        m_dotsPerMeterY = int(y);
    }
    m_width = int(width);
    m_height = int(height);
    m_channels = channels;
    m_passes = passes;
    return true;
}

bool TPngReader::ReadRow(unsigned char* row)
{
    return m_passes > 0 && GuardedReadRow(m_png, row);
}

bool TPngReader::InPass(int pass, int x, int y) const
{
    return m_passes == 1 || (PNG_ROW_IN_INTERLACE_PASS(y, pass) && PNG_COL_IN_INTERLACE_PASS(x, pass));
}

bool TPngReader::RowInPass(int pass, int y) const
{
    return m_passes == 1 || (PNG_ROW_IN_INTERLACE_PASS(y, pass) && PNG_PASS_COLS(std::uint32_t(m_width), pass) > 0);
}

void PngOnWhite(const unsigned char* source, unsigned char* dest, int width)
{
    for (int x = 0; x < width; ++x, source += 4, dest += 3) {
        const unsigned a = source[3];
        for (int c = 0; c < 3; ++c)
            dest[c] = OnWhite(source[c], a);
    }
}
