#include "formats/TgaReader.h"

#include "formats/BitmapHelpers.h"
#include "platform/ParallelChunks.h"
#include "platform/UserFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr qint64 kHeaderBytes = 18;
// The rows are read in parts side by side, each of at least a quarter of a megapixel: stored pixels
// this many bytes of rows at a time, run-length coded ones a block at a time.
constexpr std::size_t kPartPixels = std::size_t(1) << 18;
constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::size_t kBlockBytes = 256 * 1024;
// A run-length packet gives at most this many pixels.
constexpr std::uint64_t kMostPacketPixels = 128;

std::uint16_t Word(const uchar* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

// Five-bit samples to eight bits: v * 255 / 31, rounded.
constexpr std::array<uchar, 32> kFiveBits = [] {
    std::array<uchar, 32> scale {};
    for (unsigned v = 0; v < 32; ++v)
        scale[v] = uchar((v * 255 + 15) / 31);
    return scale;
}();

// A looked-up pixel: blue, green, red and the flag that it names a colour, as the bytes of a word.
std::uint32_t Entry(uchar blue, uchar green, uchar red)
{
    const uchar bytes[4] = {blue, green, red, 1};
    std::uint32_t entry;
    std::memcpy(&entry, bytes, 4);
    return entry;
}

// The bits of an entry that hold its flag.
const std::uint32_t kNamed = Entry(0, 0, 0);

// A 16-bit pixel or map entry (x, red, green, blue from the top bit down); with Alpha, one whose top
// bit is clear is transparent and shows white.
std::uint32_t FromSixteen(std::uint16_t v, bool alpha)
{
    if (alpha && (v & 0x8000) == 0)
        return Entry(255, 255, 255);
    return Entry(kFiveBits[v & 31], kFiveBits[(v >> 5) & 31], kFiveBits[(v >> 10) & 31]);
}

// Width pixels of Bytes (1 or 2, little-endian) at In looked up in Table into blue, green, red at
// Out; false when any of them names no colour.
template <int Bytes> bool LookUp(const uchar* in, uchar* out, int width, const std::uint32_t* table)
{
    const auto index = [in](int x) { return Bytes == 1 ? unsigned(in[x]) : unsigned(Word(in + 2 * x)); };
    std::uint32_t named = kNamed;
    int x = 0;
    // Four bytes a pixel written, the fourth overwritten by the next pixel.
    for (; x + 1 < width; ++x) {
        const std::uint32_t e = table[index(x)];
        named &= e;
        std::memcpy(out + 3 * x, &e, 4);
    }
    const std::uint32_t e = table[index(x)];
    named &= e;
    std::memcpy(out + 3 * x, &e, 3);
    return named != 0;
}

// Width pixels of blue, green, red at Bgr from right to left.
void Mirror(uchar* bgr, int width)
{
    for (uchar *left = bgr, *right = bgr + std::size_t(width - 1) * 3; left < right; left += 3, right -= 3)
        std::swap_ranges(left, left + 3, right);
}

// Reads Bytes at At of Fd; false when the file ends first.
bool ReadAt(int fd, uchar* out, std::size_t bytes, qint64 at)
{
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, out, bytes, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        bytes -= std::size_t(got);
        at += got;
    }
    return true;
}

}  // namespace

bool TTgaReader::Open(QFile& file, const TReadControl& control)
{
    m_fd = file.handle();
    const qint64 size = file.size();
    uchar h[kHeaderBytes];
    if (size < kHeaderBytes || !ReadAt(m_fd, h, kHeaderBytes, 0))
        return false;
    const int mapType = h[1], type = h[2], depth = h[16], descriptor = h[17];
    const unsigned mapFirst = Word(h + 3), mapLength = Word(h + 5), mapBits = h[7];
    m_width = Word(h + 12);
    m_height = Word(h + 14);
    m_coded = type >= 9 && type <= 11;
    const int kind = m_coded ? type - 8 : type;  // 1 colour-mapped, 2 true colour, 3 grey
    m_topDown = (descriptor & 0x20) != 0;
    m_rightToLeft = (descriptor & 0x10) != 0;
    const bool alphaBits = (descriptor & 0x0F) != 0;
    if (kind < 1 || kind > 3 || mapType > 1)
        return false;
    switch (kind) {
    case 1:
        if (mapType != 1 || (depth != 8 && depth != 16) || mapLength == 0
            || (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32))
            return false;
        break;
    case 2:
        if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return false;
        break;
    default:
        if (depth != 8)
            return false;
    }
    m_pixelBytes = (depth + 7) / 8;
    m_alpha = alphaBits && kind == 2 && depth == 32;
    if (!control.SizeAllowed(std::uint64_t(m_width), std::uint64_t(m_height)))
        return false;

    // The ID field, the colour map (which a true-colour picture may carry too), then the pixels.
    const qint64 entryBytes = mapType == 1 ? (mapBits + 7) / 8 : 0;
    const qint64 mapAt = kHeaderBytes + h[0];
    m_dataAt = mapAt + qint64(mapLength) * entryBytes;
    m_dataEnd = size;
    if (m_dataAt > size)
        return false;
    const std::uint64_t pixels = std::uint64_t(m_width) * std::uint64_t(m_height);
    const std::uint64_t data = std::uint64_t(size - m_dataAt);
    const std::uint64_t needed = m_coded ? (pixels + kMostPacketPixels - 1) / kMostPacketPixels * (1u + unsigned(m_pixelBytes))
                                         : pixels * unsigned(m_pixelBytes);
    if (needed > data)
        return false;

    m_lookup.clear();
    if (kind == 1) {
        std::vector<uchar> entries(std::size_t(mapLength) * std::size_t(entryBytes));
        if (!ReadAt(m_fd, entries.data(), entries.size(), mapAt))
            return false;
        const bool entryAlpha = alphaBits && (mapBits == 16 || mapBits == 32);
        const std::size_t indices = std::size_t(1) << depth;
        m_lookup.assign(indices, 0);  // no colour
        for (std::size_t i = 0; i < mapLength && mapFirst + i < indices; ++i) {
            const uchar* e = entries.data() + i * std::size_t(entryBytes);
            const unsigned a = entryBytes == 4 && entryAlpha ? e[3] : 255;
            m_lookup[mapFirst + i] = entryBytes == 2 ? FromSixteen(Word(e), entryAlpha)
                                                     : Entry(OnWhite(e[0], a), OnWhite(e[1], a), OnWhite(e[2], a));
        }
    } else if (kind == 3) {
        m_lookup.resize(256);
        for (unsigned v = 0; v < 256; ++v)
            m_lookup[v] = Entry(uchar(v), uchar(v), uchar(v));
    } else if (depth <= 16) {
        m_lookup.resize(65536);
        for (unsigned v = 0; v < 65536; ++v)
            m_lookup[v] = FromSixteen(std::uint16_t(v), depth == 16 && alphaBits);
    }
    return true;
}

bool TTgaReader::Convert(const unsigned char* in, unsigned char* bgr) const
{
    const int w = m_width;
    if (m_pixelBytes == 1) {
        if (!LookUp<1>(in, bgr, w, m_lookup.data()))
            return false;
    } else if (m_pixelBytes == 2) {
        if (!LookUp<2>(in, bgr, w, m_lookup.data()))
            return false;
    } else if (m_pixelBytes == 3) {
        std::memcpy(bgr, in, std::size_t(w) * 3);
    } else {
        uchar* out = bgr;
        for (int x = 0; x < w; ++x, in += 4, out += 3) {
            const unsigned a = m_alpha ? in[3] : 255;
            if (a == 255) {
                std::memcpy(out, in, x + 1 < w ? 4 : 3);  // the fourth byte is overwritten by the next pixel
            } else {
                out[0] = OnWhite(in[0], a);
                out[1] = OnWhite(in[1], a);
                out[2] = OnWhite(in[2], a);
            }
        }
    }
    if (m_rightToLeft)
        Mirror(bgr, w);
    return true;
}

bool TTgaReader::Read(unsigned char* first, std::ptrdiff_t stride, const TReadControl& control)
{
    return m_coded ? ReadCoded(first, stride, control) : ReadStored(first, stride, control);
}

bool TTgaReader::ReadStored(unsigned char* first, std::ptrdiff_t stride, const TReadControl& control)
{
    const std::size_t rowBytes = RowBytes();
    // A 24-bit row stored from the left is the bitmap's row as it stands, and rows stored from the
    // top are one run of bytes when the bitmap's rows are not padded.
    const bool asStored = m_pixelBytes == 3 && !m_rightToLeft;
    const bool oneRun = asStored && m_topDown && stride == std::ptrdiff_t(rowBytes);
    const std::size_t chunkRows = std::max<std::size_t>(1, kChunkBytes / rowBytes);
    const std::size_t partRows = std::max<std::size_t>(1, kPartPixels / std::size_t(m_width));
    std::atomic<bool> failed {false};
    ParallelChunks(std::size_t(m_height), partRows, [&](std::size_t part, std::size_t begin, std::size_t end) {
        std::vector<uchar> chunk(asStored ? 0 : chunkRows * rowBytes);
        for (std::size_t r = begin; r < end;) {
            if (failed.load(std::memory_order_relaxed) || control.Aborted()) {
                failed = true;
                return;
            }
            const std::size_t rows = std::min(chunkRows, end - r);
            const qint64 at = m_dataAt + qint64(r * rowBytes);
            bool ok = true;
            if (oneRun) {
                ok = ReadAt(m_fd, first + std::ptrdiff_t(r) * stride, rows * rowBytes, at);
            } else if (asStored) {
                for (std::size_t i = 0; i < rows && ok; ++i)
                    ok = ReadAt(m_fd, first + RowOf(int(r + i)) * stride, rowBytes, at + qint64(i * rowBytes));
            } else {
                ok = ReadAt(m_fd, chunk.data(), rows * rowBytes, at);
                for (std::size_t i = 0; i < rows && ok; ++i)
                    ok = Convert(chunk.data() + i * rowBytes, first + RowOf(int(r + i)) * stride);
            }
            if (!ok) {
                failed = true;
                return;
            }
            r += rows;
            // This thread's share stands for the whole.
            if (part == 0)
                control.Report(int(std::min<std::uint64_t>(99, (r - begin) * 100 / (end - begin))));
        }
    });
    return !failed.load() && !control.Aborted();
}

namespace {

// Run-length coded pixels are copied 16 bytes at a time, and a row is decoded into a buffer with
// this many bytes to spare beyond its own (the data is read as far past a packet).
constexpr std::size_t kCopyBytes = 16;
constexpr std::size_t kSlack = 32;

// Run-length coded pixels of Bytes each, read from a packet in the file on: each packet is a byte
// (the top bit set: one pixel follows, repeated; else raw pixels; the low seven bits: the count
// less one), then its pixels. Decoded a row at a time; a packet may go on into the next row. With
// a table, pixels of one or two bytes come out looked up in it (blue, green, red).
class TPackets {
public:
    TPackets(int fd, qint64 at, qint64 end, std::size_t bytes, const std::uint32_t* table)
        : m_fd(fd), m_next(at), m_end(end), m_bytes(bytes), m_table(table), m_block(kBlockBytes)
    {
    }

    // Bytes a row of Width pixels comes out in (kSlack more are written to).
    std::size_t RowBytes(std::size_t width) const { return width * (m_table != nullptr ? 3 : m_bytes); }

    // Starts Skip pixels into the packet at the place given.
    bool Start(unsigned skip)
    {
        if (skip == 0)
            return true;
        if (!Head() || skip >= m_left)
            return false;
        m_left -= skip;
        return m_repeats || Pass(skip * m_bytes);
    }

    // The next Width pixels into Out. False when the data ends first or a looked-up pixel names no
    // colour.
    bool Row(uchar* out, std::size_t width)
    {
        std::size_t filled = 0;
        std::uint32_t named = kNamed;
        while (filled < width) {
            if (m_left == 0) {
                Ensure(1 + kMostPacketPixels * m_bytes + kSlack);
                Whole(out, filled, width, named);
                if (filled == width)
                    break;
                // Near the end of the data: one packet, its bytes checked.
                if (m_left == 0 && !Head())
                    return false;
            }
            // The rest of a packet begun before.
            const std::size_t n = std::min<std::size_t>(m_left, width - filled);
            if (!m_repeats && Ensure(n * m_bytes) < n * m_bytes)
                return false;
            for (std::size_t i = 0; i < n; ++i) {
                const uchar* pixel = m_repeats ? m_pixel : m_block.data() + m_pos + i * m_bytes;
                if (m_table == nullptr) {
                    std::memcpy(out + (filled + i) * m_bytes, pixel, m_bytes);
                } else {
                    const std::uint32_t e = m_table[m_bytes == 1 ? pixel[0] : Word(pixel)];
                    named &= e;
                    std::memcpy(out + (filled + i) * 3, &e, 3);
                }
            }
            if (!m_repeats)
                m_pos += n * m_bytes;
            filled += n;
            m_left -= unsigned(n);
        }
        return named != 0;
    }

private:
    // At least Bytes of the data in the block from m_pos on, unless the data ends first: how many.
    std::size_t Ensure(std::size_t bytes)
    {
        const std::size_t have = m_blockEnd - m_pos;
        if (have >= bytes)
            return have;
        std::memmove(m_block.data(), m_block.data() + m_pos, have);
        m_pos = 0;
        m_blockEnd = have;
        const qint64 n = std::min<qint64>(qint64(m_block.size() - have), m_end - m_next);
        if (n > 0 && ReadAt(m_fd, m_block.data() + have, std::size_t(n), m_next)) {
            m_next += n;
            m_blockEnd += std::size_t(n);
        }
        return m_blockEnd - m_pos;
    }

    // The next packet's header, and its pixel when it repeats one.
    bool Head()
    {
        if (Ensure(1 + m_bytes) < 1)
            return false;
        const unsigned head = m_block[m_pos++];
        m_left = (head & 0x7Fu) + 1;
        m_repeats = (head & 0x80) != 0;
        return !m_repeats || Pass(m_bytes, m_pixel);
    }

    // Passes over Bytes of the data (into To when given).
    bool Pass(std::size_t bytes, uchar* to = nullptr)
    {
        if (Ensure(bytes) < bytes)
            return false;
        if (to != nullptr)
            std::memcpy(to, m_block.data() + m_pos, bytes);
        m_pos += bytes;
        return true;
    }

    void Whole(uchar* out, std::size_t& filled, std::size_t width, std::uint32_t& named)
    {
        switch (m_bytes) {
        case 1:
            m_table != nullptr ? Whole<1, true>(out, filled, width, named) : Whole<1, false>(out, filled, width, named);
            break;
        case 2:
            m_table != nullptr ? Whole<2, true>(out, filled, width, named) : Whole<2, false>(out, filled, width, named);
            break;
        case 3:
            Whole<3, false>(out, filled, width, named);
            break;
        default:
            Whole<4, false>(out, filled, width, named);
        }
    }

    // Whole packets into Out from pixel Filled on, as long as the longest packet (and what its copy
    // reads past it) surely lies in the block; a packet that goes on past Width is left in m_left.
    // Most packets are short: the first four pixels of every packet are written alike, run or raw
    // (a run's from the same place), without a branch to mispredict; the rest of a longer one 16
    // bytes at a time (15 for three bytes a pixel, a whole number of them), copied from the data or
    // from two words that hold the run's pixel over and over. Looked-up pixels are looked up once
    // for a run, one by one when raw. Up to 31 bytes past the pixels are written: into the row's
    // slack, or where the next packet goes.
    template <std::size_t Bytes, bool LookedUp>
    void Whole(uchar* out, std::size_t& filled, std::size_t width, std::uint32_t& named)
    {
        constexpr std::size_t outBytes = LookedUp ? 3 : Bytes;
        constexpr std::size_t step = kCopyBytes - kCopyBytes % outBytes;
        constexpr std::size_t first = 4;
        const uchar* p = m_block.data() + m_pos;
        const uchar* const end = m_block.data() + m_blockEnd;
        std::uint32_t flags = named;
        const auto lookUp = [this, &flags](const uchar* in) {
            const std::uint32_t e = m_table[Bytes == 1 ? in[0] : Word(in)];
            flags &= e;
            return e;
        };
        // One pixel from In to At (and a byte more for three bytes a pixel or a looked-up one).
        const auto put = [&lookUp](uchar* at, const uchar* in) {
            if constexpr (LookedUp) {
                const std::uint32_t e = lookUp(in);
                std::memcpy(at, &e, 4);
            } else {
                std::memcpy(at, in, Bytes == 3 ? 4 : Bytes);
            }
        };
        while (filled < width && std::size_t(end - p) >= 1 + kMostPacketPixels * Bytes + kSlack) {
            const unsigned head = *p++;
            const std::size_t count = (head & 0x7Fu) + 1;
            const bool repeats = (head & 0x80) != 0;
            const std::size_t n = std::min(count, width - filled);
            const std::size_t stride = repeats ? 0 : Bytes;
            uchar* const at = out + filled * outBytes;
            if constexpr (LookedUp) {
                // A run looked up once; raw pixels one by one.
                if (repeats) {
                    std::uint64_t words[2];
                    Repeated<3>(lookUp(p) & 0xFFFFFFu, words);
                    for (std::size_t i = 0; i < n * 3; i += step)
                        std::memcpy(at + i, words, kCopyBytes);
                } else {
                    for (std::size_t i = 0; i < n; ++i)
                        put(at + 3 * i, p + i * Bytes);
                }
            } else {
                for (std::size_t i = 0; i < first; ++i)
                    put(at + i * outBytes, p + i * stride);
            }
            if (!LookedUp && n > first) {
                if (repeats) {
                    std::uint64_t v = 0, words[2];
                    std::memcpy(&v, p, Bytes);
                    Repeated<Bytes>(v, words);
                    for (std::size_t i = first * Bytes; i < n * Bytes; i += step)
                        std::memcpy(at + i, words, kCopyBytes);
                } else {
                    for (std::size_t i = first * Bytes; i < n * Bytes; i += step)
                        std::memcpy(at + i, p + i, kCopyBytes);
                }
            }
            if (n < count) {
                m_left = unsigned(count - n);
                m_repeats = repeats;
                std::memcpy(m_pixel, p, Bytes);
            }
            p += Bytes + (n - 1) * stride;
            filled += n;
        }
        named = flags;
        m_pos = std::size_t(p - m_block.data());
    }

    // The pixel of Bytes in V (its bytes in the order they stand, on a little-endian machine) over
    // and over in the 16 bytes of Words (five pixels and a byte for three bytes a pixel).
    template <std::size_t Bytes> static void Repeated(std::uint64_t v, std::uint64_t* words)
    {
        static_assert(std::endian::native == std::endian::little);
        if constexpr (Bytes == 1) {
            words[0] = words[1] = v * 0x0101010101010101u;
        } else if constexpr (Bytes == 2) {
            words[0] = words[1] = v * 0x0001000100010001u;
        } else if constexpr (Bytes == 4) {
            words[0] = words[1] = v | v << 32;
        } else {
            words[0] = v | v << 24 | v << 48;             // bytes 0-7: p0 p1 p2 p0 p1 p2 p0 p1
            words[1] = v >> 16 | v << 8 | v << 32 | v << 56;  // bytes 8-15: p2 p0 p1 p2 p0 p1 p2 p0
        }
    }

    const int m_fd;
    qint64 m_next;
    const qint64 m_end;
    const std::size_t m_bytes;
    const std::uint32_t* const m_table;
    std::vector<uchar> m_block;
    std::size_t m_pos = 0, m_blockEnd = 0;
    unsigned m_left = 0;  // pixels of the packet begun
    bool m_repeats = false;
    uchar m_pixel[4] = {};
};

}  // namespace

namespace {

// The packets from P on up to End, passed over while the pixels they hold, counted from Pixel on,
// stay within Next: where the packet that goes past it begins (or End, or past it). Its own
// function, so that its few values stay in registers.
template <std::size_t Bytes>
const uchar* Walk(const uchar* p, const uchar* end, std::uint64_t& pixelsBefore, std::uint64_t next)
{
    std::uint64_t pixel = pixelsBefore;
    while (p < end) {
        const unsigned head = *p;
        const std::uint64_t count = (head & 0x7Fu) + 1;
        if (pixel + count > next)
            break;
        pixel += count;
        p += 1 + ((head & 0x80) != 0 ? 1 : count) * Bytes;
    }
    pixelsBefore = pixel;
    return p;
}

// The packets' headers from At on, passed over while the pixels before them run up to each of
// Boundary's pixels (from the second on): where each boundary falls, into Starts. False when the
// data ends first or Stop says so.
template <std::size_t Bytes>
bool FindBoundaries(int fd, qint64 at, qint64 end, const std::vector<std::uint64_t>& boundary,
                    std::vector<std::pair<qint64, unsigned>>& starts, const TReadControl& control)
{
    std::vector<uchar> block(kBlockBytes);
    qint64 blockAt = at;
    const uchar* p = block.data();
    const uchar* blockEnd = p;
    std::uint64_t pixel = 0;
    std::size_t k = 1;
    std::uint64_t next = boundary[k];
    for (;;) {
        if (p >= blockEnd) {
            blockAt += p - block.data();
            const qint64 n = std::min<qint64>(qint64(block.size()), end - blockAt);
            if (n <= 0 || control.Aborted() || !ReadAt(fd, block.data(), std::size_t(n), blockAt))
                return false;
            p = block.data();
            blockEnd = p + n;
        }
        p = Walk<Bytes>(p, blockEnd, pixel, next);
        if (p < blockEnd) {
            // The packet at P holds the boundary (and may hold the next one too).
            starts[k] = {blockAt + (p - block.data()), unsigned(next - pixel)};
            if (++k == starts.size())
                return true;
            next = boundary[k];
        }
    }
}

}  // namespace

bool TTgaReader::FindStarts(std::vector<TStart>& starts, const TReadControl& control) const
{
    const std::size_t parts = starts.size();
    std::vector<std::uint64_t> boundary(parts);
    for (std::size_t k = 0; k < parts; ++k)
        boundary[k] = std::uint64_t(std::size_t(m_height) * k / parts) * std::uint64_t(m_width);
    std::vector<std::pair<qint64, unsigned>> found(parts);
    bool ok = false;
    switch (m_pixelBytes) {
    case 1: ok = FindBoundaries<1>(m_fd, m_dataAt, m_dataEnd, boundary, found, control); break;
    case 2: ok = FindBoundaries<2>(m_fd, m_dataAt, m_dataEnd, boundary, found, control); break;
    case 3: ok = FindBoundaries<3>(m_fd, m_dataAt, m_dataEnd, boundary, found, control); break;
    default: ok = FindBoundaries<4>(m_fd, m_dataAt, m_dataEnd, boundary, found, control);
    }
    for (std::size_t k = 1; k < parts && ok; ++k)
        starts[k] = {found[k].first, found[k].second};
    return ok;
}

bool TTgaReader::ReadCoded(unsigned char* first, std::ptrdiff_t stride, const TReadControl& control)
{
    // The rows in parts side by side, each part from the packet its first row begins in, found by a
    // pass over the packets' headers before.
    const std::size_t parts = ParallelPartCount(std::size_t(m_height), std::max<std::size_t>(1, kPartPixels / std::size_t(m_width)));
    std::vector<TStart> starts(parts, TStart {m_dataAt, 0});
    if (parts > 1 && !FindStarts(starts, control))
        return false;
    std::atomic<bool> failed {false};
    const auto decode = [&](std::size_t part) {
        const std::size_t begin = std::size_t(m_height) * part / parts, end = std::size_t(m_height) * (part + 1) / parts;
        TPackets packets(m_fd, starts[part].At, m_dataEnd, std::size_t(m_pixelBytes), m_lookup.empty() ? nullptr : m_lookup.data());
        const std::size_t rowBytes = packets.RowBytes(std::size_t(m_width));
        std::vector<uchar> row(rowBytes + kSlack);
        if (!packets.Start(starts[part].Skip)) {
            failed = true;
            return;
        }
        for (std::size_t r = begin; r < end; ++r) {
            if (failed.load(std::memory_order_relaxed) || control.Aborted() || !packets.Row(row.data(), std::size_t(m_width))) {
                failed = true;
                return;
            }
            // Blue, green, red but for pixels of 32 bits.
            uchar* out = first + RowOf(int(r)) * stride;
            if (m_pixelBytes == 4) {
                Convert(row.data(), out);
            } else {
                if (m_rightToLeft)
                    Mirror(row.data(), m_width);
                std::memcpy(out, row.data(), rowBytes);
            }
            // This thread's share stands for the whole.
            if (part == 0)
                control.Report(int(std::min<std::uint64_t>(99, (r + 1 - begin) * 100 / (end - begin))));
        }
    };
    ParallelChunks(parts, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t part = begin; part < end; ++part)
            decode(part);
    });
    return !failed.load() && !control.Aborted();
}

bool LoadTgaFile(const QString& fileName, QImage& bitmap, const TReadControl& control)
{
    QFile file;
    TTgaReader reader;
    if (!OpenUserFile(file, fileName) || !reader.Open(file, control))
        return false;
    QImage picture = NewBitmap(reader.Width(), reader.Height(), QImage::Format_BGR888);
    if (picture.isNull() || !reader.Read(picture.bits(), picture.bytesPerLine(), control))
        return false;
    bitmap = std::move(picture);
    control.Report(100);
    return true;
}
