#include "formats/BmpReader.h"

#include "formats/BitmapHelpers.h"

#include <QIODevice>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int kMaxSide = 65535;
// Run-length coded pixel data may leave out what it likes (the rest of a row, rows, the rest of the
// picture), so a file of a few bytes can declare 14000 x 14000 pixels, whose bitmap alone is beyond
// what one file may cost. Up to kFreeRunLengthPixels pixels it may hold what it likes; a larger
// picture needs a byte of data for every kRunLengthPixelsPerByte pixels, which a coder that writes
// every pixel (two bytes for a run of at most 255) always gives.
constexpr std::uint64_t kFreeRunLengthPixels = std::uint64_t(16) << 20;
constexpr std::uint64_t kRunLengthPixelsPerByte = 256;

std::uint16_t Le16(const unsigned char* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Bytes of a device read in pieces, one at a time.
class TByteSource {
public:
    explicit TByteSource(QIODevice& device) : m_device(device), m_buffer(64 * 1024) {}
    // False at the end of the data.
    bool Next(unsigned char& byte)
    {
        if (m_pos == m_length) {
            const qint64 got = m_device.read(reinterpret_cast<char*>(m_buffer.data()), qint64(m_buffer.size()));
            if (got <= 0)
                return false;
            m_length = std::size_t(got);
            m_pos = 0;
        }
        byte = m_buffer[m_pos++];
        return true;
    }

private:
    QIODevice& m_device;
    std::vector<unsigned char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_length = 0;
};

}  // namespace

void TBmpReader::TMask::Set(std::uint32_t m)
{
    mask = m;
    shift = m == 0 ? 0 : std::countr_zero(m);
    max = m >> shift;
}

unsigned char TBmpReader::TMask::operator()(std::uint32_t pixel) const
{
    if (max == 0)
        return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    return max == 255 ? static_cast<unsigned char>(v) : static_cast<unsigned char>((v * 255 + max / 2) / max);
}

bool TBmpReader::Open(QIODevice& device, std::uint64_t maxPixels)
{
    m_device = nullptr;
    const qint64 size = device.size();
    unsigned char file[14];
    unsigned char header[124] = {};
    if (!device.seek(0) || device.read(reinterpret_cast<char*>(file), 14) != 14 || file[0] != 'B' || file[1] != 'M'
        || device.read(reinterpret_cast<char*>(header), 4) != 4)
        return false;
    const std::uint32_t headerSize = Le32(header);
    // Core (12), OS/2 2.x (16 to 64), info (40) and versions 2 to 5 (52, 56, 108, 124).
    const bool core = headerSize == 12;
    const bool windows = headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108
        || headerSize == 124;
    if (!core && !windows && (headerSize < 16 || headerSize > 64))
        return false;
    if (device.read(reinterpret_cast<char*>(header) + 4, qint64(headerSize) - 4) != qint64(headerSize) - 4)
        return false;
    std::int64_t width, height;
    int planes;
    std::uint32_t compression = 0, colours = 0;
    if (core) {
        width = Le16(header + 4);
        height = Le16(header + 6);
        planes = Le16(header + 8);
        m_bits = Le16(header + 10);
    } else {
        width = std::int32_t(Le32(header + 4));
        height = std::int32_t(Le32(header + 8));
        planes = Le16(header + 12);
        m_bits = Le16(header + 14);
        compression = headerSize >= 20 ? Le32(header + 16) : 0;
        colours = headerSize >= 36 ? Le32(header + 32) : 0;
        if (headerSize >= 32) {
            m_dotsPerMeterX = std::int32_t(Le32(header + 24));
            m_dotsPerMeterY = std::int32_t(Le32(header + 28));
        }
    }
    // OS/2 2.x uses 3 and 4 for codings read nowhere (Huffman, 24-bit runs).
    if (!windows && compression > 2)
        return false;
    m_topDown = height < 0;
    height = m_topDown ? -height : height;
    if (planes != 1 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide
        || std::uint64_t(width) * std::uint64_t(height) > maxPixels)
        return false;
    m_width = int(width);
    m_height = int(height);

    // Compression 6 is bit fields with alpha.
    const bool fields = compression == 3 || compression == 6;
    const bool bitsOk = (compression == 0 && (m_bits == 1 || m_bits == 4 || m_bits == 8 || m_bits == 16
                                               || m_bits == 24 || m_bits == 32))
        || (compression == 1 && m_bits == 8 && !m_topDown) || (compression == 2 && m_bits == 4 && !m_topDown)
        || (fields && (m_bits == 16 || m_bits == 32));
    if (!bitsOk)
        return false;
    m_compression = fields ? 3 : int(compression);

    std::int64_t paletteStart = 14 + std::int64_t(headerSize);
    m_alpha = false;
    if (m_bits == 16) {
        m_red.Set(0x7C00);
        m_green.Set(0x03E0);
        m_blue.Set(0x001F);
    } else {
        m_red.Set(0xFF0000);
        m_green.Set(0x00FF00);
        m_blue.Set(0x0000FF);
    }
    m_alphaMask.Set(0);
    if (fields) {
        unsigned char masks[16] = {};
        const unsigned char* at = header + 40;
        if (headerSize == 40) {
            // The masks follow the info header.
            const int count = compression == 6 ? 16 : 12;
            if (device.read(reinterpret_cast<char*>(masks), count) != count)
                return false;
            paletteStart += count;
            at = masks;
        }
        m_red.Set(Le32(at));
        m_green.Set(Le32(at + 4));
        m_blue.Set(Le32(at + 8));
        if (headerSize >= 56 || compression == 6)
            m_alphaMask.Set(Le32(at + 12));
        m_alpha = m_alphaMask.mask != 0;
    }

    // Pixels of 16 bits are looked up in a picture of more pixels than there are values (each
    // value's colour worked out once, 192 KB); 32-bit ones without alpha whose masks are whole bytes
    // are taken apart by shifts alone.
    m_sixteen.clear();
    if (m_bits == 16 && std::uint64_t(m_width) * std::uint64_t(m_height) > 65536) {
        m_sixteen.resize(std::size_t(65536) * 3);
        for (std::uint32_t pixel = 0; pixel < 65536; ++pixel)
            ConvertPixel(pixel, &m_sixteen[std::size_t(pixel) * 3]);
    }
    const auto whole = [](const TMask& m) { return m.max == 255 && m.shift % 8 == 0; };
    m_bytes = m_bits == 32 && !m_alpha && whole(m_red) && whole(m_green) && whole(m_blue);
    m_palette.assign(256 * 3, 0);
    std::int64_t paletteEnd = paletteStart;
    if (m_bits <= 8) {
        const int entryBytes = core ? 3 : 4;
        const std::uint32_t declared = colours == 0 || colours > (1u << m_bits) ? (1u << m_bits) : colours;
        std::vector<unsigned char> entries(std::size_t(declared) * std::size_t(entryBytes));
        if (!device.seek(paletteStart)
            || device.read(reinterpret_cast<char*>(entries.data()), qint64(entries.size())) != qint64(entries.size()))
            return false;
        for (std::uint32_t i = 0; i < declared; ++i)
            std::memcpy(&m_palette[i * 3], &entries[std::size_t(i) * std::size_t(entryBytes)], 3);
        paletteEnd += std::int64_t(entries.size());
    }
    // The pixel data starts where the file header says when that lies within the file.
    const std::uint32_t offset = Le32(file + 10);
    m_dataStart = offset >= 26 && std::int64_t(offset) < size ? std::int64_t(offset) : paletteEnd;
    m_stride = (std::int64_t(m_width) * m_bits + 31) / 32 * 4;
    if (m_compression != 1 && m_compression != 2) {
        // Every row must be there; only the padding of the last one may be missing.
        const std::int64_t lastRow = (std::int64_t(m_width) * m_bits + 7) / 8;
        if (m_dataStart + m_stride * (m_height - 1) + lastRow > size)
            return false;
    } else if (m_dataStart + 2 > size
               || (std::uint64_t(m_width) * std::uint64_t(m_height) > kFreeRunLengthPixels
                   && std::uint64_t(size - m_dataStart) < std::uint64_t(m_width) * std::uint64_t(m_height) / kRunLengthPixelsPerByte)) {
        return false;
    }
    m_device = &device;
    return true;
}

void TBmpReader::Convert(const unsigned char* in, unsigned char* out) const
{
    const int w = m_width;
    switch (m_bits) {
    case 1:
    case 4:
    case 8: {
        const int perByte = 8 / m_bits;
        const unsigned mask = (1u << m_bits) - 1;
        for (int x = 0; x < w; ++x, out += 3) {
            const int shift = 8 - m_bits * (x % perByte + 1);
            const unsigned index = (in[x / perByte] >> shift) & mask;
            std::memcpy(out, &m_palette[index * 3], 3);
        }
        return;
    }
    case 24:
        std::memcpy(out, in, std::size_t(w) * 3);
        return;
    default:
        break;
    }
    if (!m_sixteen.empty()) {
        for (int x = 0; x < w; ++x, out += 3)
            std::memcpy(out, &m_sixteen[std::size_t(Le16(in + 2 * x)) * 3], 3);
        return;
    }
    if (m_bytes) {
        const int b = m_blue.shift, g = m_green.shift, r = m_red.shift;
        for (int x = 0; x < w; ++x, out += 3) {
            const std::uint32_t pixel = Le32(in + 4 * x);
            out[0] = static_cast<unsigned char>(pixel >> b);
            out[1] = static_cast<unsigned char>(pixel >> g);
            out[2] = static_cast<unsigned char>(pixel >> r);
        }
        return;
    }
    for (int x = 0; x < w; ++x, out += 3)
        ConvertPixel(m_bits == 16 ? Le16(in + 2 * x) : Le32(in + 4 * x), out);
}

void TBmpReader::ConvertPixel(std::uint32_t pixel, unsigned char* out) const
{
    unsigned char bgr[3] = {m_blue(pixel), m_green(pixel), m_red(pixel)};
    if (m_alpha) {
        const unsigned a = m_alphaMask(pixel);
        for (unsigned char& c : bgr)
            c = OnWhite(c, a);
    }
    std::memcpy(out, bgr, 3);
}

bool TBmpReader::ReadRows(const std::function<unsigned char*(int y)>& target, const std::function<bool(int y)>& done)
{
    if (m_device == nullptr)
        return false;
    return m_compression == 1 || m_compression == 2 ? ReadRunLength(target, done) : ReadUncompressed(target, done);
}

bool TBmpReader::ReadUncompressed(const std::function<unsigned char*(int y)>& target,
                                  const std::function<bool(int y)>& done)
{
    const std::int64_t rowBytes = (std::int64_t(m_width) * m_bits + 7) / 8;
    std::vector<unsigned char> row(std::size_t(m_stride), 0);
    for (int r = 0; r < m_height; ++r) {
        const int y = RowOf(r);
        if (unsigned char* out = target(y)) {
            if (!m_device->seek(m_dataStart + std::int64_t(r) * m_stride)
                || m_device->read(reinterpret_cast<char*>(row.data()), rowBytes) != rowBytes)
                return false;
            Convert(row.data(), out);
        }
        if (!done(y))
            return false;
    }
    return true;
}

bool TBmpReader::ReadRunLength(const std::function<unsigned char*(int y)>& target,
                               const std::function<bool(int y)>& done)
{
    if (!m_device->seek(m_dataStart))
        return false;
    TByteSource source(*m_device);
    const bool four = m_compression == 2;
    // The palette indices of the row being decoded, one a byte.
    std::vector<unsigned char> indices(std::size_t(m_width), 0);
    int r = 0;
    std::int64_t x = 0;
    auto put = [&](unsigned index) {
        if (x < m_width)
            indices[std::size_t(x)] = static_cast<unsigned char>(index);
        ++x;
    };
    auto finishRow = [&]() {
        const int y = RowOf(r);
        if (unsigned char* out = target(y))
            for (int i = 0; i < m_width; ++i, out += 3)
                std::memcpy(out, &m_palette[indices[std::size_t(i)] * 3u], 3);
        std::fill(indices.begin(), indices.end(), 0);
        ++r;
        return done(y);
    };
    auto rest = [&]() {
        while (r < m_height)
            if (!finishRow())
                return false;
        return true;
    };
    while (r < m_height) {
        unsigned char count, value;
        // Data that ends without its end mark leaves the rest out.
        if (!source.Next(count) || !source.Next(value))
            return rest();
        if (count > 0) {
            for (int i = 0; i < count; ++i)
                put(four ? (i % 2 == 0 ? value >> 4 : value & 15) : value);
            continue;
        }
        if (value == 0) {  // end of the row
            if (!finishRow())
                return false;
            x = 0;
        } else if (value == 1) {  // end of the picture
            return rest();
        } else if (value == 2) {  // move right and up
            unsigned char dx, dy;
            if (!source.Next(dx) || !source.Next(dy))
                return rest();
            const std::int64_t column = x + dx;
            for (int i = 0; i < dy && r < m_height; ++i)
                if (!finishRow())
                    return false;
            x = column;
        } else {  // Value pixels as they are, padded to a whole word
            const int bytes = four ? (value + 1) / 2 : value;
            for (int i = 0; i < bytes; ++i) {
                unsigned char b;
                if (!source.Next(b))
                    return rest();
                if (four) {
                    put(b >> 4);
                    if (2 * i + 1 < value)
                        put(b & 15);
                } else {
                    put(b);
                }
            }
            if (bytes % 2 != 0) {
                unsigned char pad;
                if (!source.Next(pad))
                    return rest();
            }
        }
    }
    return true;
}
