#include "formats/TgaReader.h"

#include "formats/BitmapHelpers.h"
#include "platform/UserFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

constexpr qint64 kHeaderBytes = 18;
// The pixels are read a block at a time; a piece at least kDirectBytes long (a row of a picture of
// some width) goes straight to its place.
constexpr std::size_t kBlockBytes = 256 * 1024;
constexpr std::size_t kDirectBytes = 4096;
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

// A 16-bit pixel or map entry (x, red, green, blue from the top bit down) as blue, green, red;
// with Alpha, one whose top bit is clear is transparent and shows white.
void FromSixteen(std::uint16_t v, bool alpha, uchar* bgr)
{
    if (alpha && (v & 0x8000) == 0) {
        std::memset(bgr, 255, 3);
        return;
    }
    bgr[0] = kFiveBits[v & 31];
    bgr[1] = kFiveBits[(v >> 5) & 31];
    bgr[2] = kFiveBits[(v >> 10) & 31];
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
    m_file = &file;
    const qint64 size = file.size();
    uchar h[kHeaderBytes];
    if (size < kHeaderBytes || !ReadAt(file.handle(), h, kHeaderBytes, 0))
        return false;
    const int mapType = h[1], type = h[2], depth = h[16], descriptor = h[17];
    const unsigned mapFirst = Word(h + 3), mapLength = Word(h + 5), mapBits = h[7];
    m_width = Word(h + 12);
    m_height = Word(h + 14);
    m_coded = type >= 9 && type <= 11;
    m_type = m_coded ? type - 8 : type;
    m_topDown = (descriptor & 0x20) != 0;
    m_rightToLeft = (descriptor & 0x10) != 0;
    const bool alphaBits = (descriptor & 0x0F) != 0;
    if (m_type < 1 || m_type > 3 || mapType > 1)
        return false;
    switch (m_type) {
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
    m_alpha = alphaBits && m_type == 2 && (depth == 16 || depth == 32);
    if (!control.SizeAllowed(std::uint64_t(m_width), std::uint64_t(m_height)))
        return false;

    // The ID field, the colour map (which a true-colour picture may carry too), then the pixels.
    const qint64 entryBytes = mapType == 1 ? (mapBits + 7) / 8 : 0;
    const qint64 mapAt = kHeaderBytes + h[0];
    const qint64 dataAt = mapAt + qint64(mapLength) * entryBytes;
    if (dataAt > size)
        return false;
    const std::uint64_t pixels = std::uint64_t(m_width) * std::uint64_t(m_height);
    const std::uint64_t data = std::uint64_t(size - dataAt);
    const std::uint64_t needed = m_coded ? (pixels + kMostPacketPixels - 1) / kMostPacketPixels * (1u + unsigned(m_pixelBytes))
                                         : pixels * unsigned(m_pixelBytes);
    if (needed > data)
        return false;

    m_map.clear();
    if (m_type == 1) {
        std::vector<uchar> entries(std::size_t(mapLength) * std::size_t(entryBytes));
        if (!ReadAt(file.handle(), entries.data(), entries.size(), mapAt))
            return false;
        const bool entryAlpha = alphaBits && (mapBits == 16 || mapBits == 32);
        const std::size_t indices = std::size_t(1) << depth;
        m_map.assign(indices * 4, 0);
        for (std::size_t i = 0; i < mapLength && mapFirst + i < indices; ++i) {
            const uchar* e = entries.data() + i * std::size_t(entryBytes);
            uchar* m = m_map.data() + (mapFirst + i) * 4;
            if (entryBytes == 2) {
                FromSixteen(Word(e), entryAlpha, m);
            } else {
                const unsigned a = entryBytes == 4 && entryAlpha ? e[3] : 255;
                for (int c = 0; c < 3; ++c)
                    m[c] = OnWhite(e[c], a);
            }
            m[3] = 1;
        }
    }
    m_row.assign(std::size_t(m_width) * std::size_t(m_pixelBytes), 0);
    m_block.resize(kBlockBytes);
    m_dataEnd = size;
    m_next = dataAt;
    m_blockPos = m_blockEnd = 0;
    m_packetLeft = 0;
    return true;
}

bool TTgaReader::Take(unsigned char* out, std::size_t bytes)
{
    while (bytes > 0) {
        if (m_blockPos == m_blockEnd) {
            if (bytes >= kDirectBytes) {
                if (qint64(bytes) > m_dataEnd - m_next || !ReadAt(m_file->handle(), out, bytes, m_next))
                    return false;
                m_next += qint64(bytes);
                return true;
            }
            const qint64 n = std::min<qint64>(qint64(m_block.size()), m_dataEnd - m_next);
            if (n <= 0 || !ReadAt(m_file->handle(), m_block.data(), std::size_t(n), m_next))
                return false;
            m_next += n;
            m_blockPos = 0;
            m_blockEnd = std::size_t(n);
        }
        const std::size_t n = std::min(bytes, m_blockEnd - m_blockPos);
        std::memcpy(out, m_block.data() + m_blockPos, n);
        m_blockPos += n;
        out += n;
        bytes -= n;
    }
    return true;
}

bool TTgaReader::StoredRow(unsigned char* out)
{
    return m_coded ? CodedRow(out) : Take(out, m_row.size());
}

bool TTgaReader::CodedRow(unsigned char* out)
{
    const std::size_t bytes = std::size_t(m_pixelBytes);
    int filled = 0;
    while (filled < m_width) {
        if (m_packetLeft == 0) {
            uchar head;
            if (!Take(&head, 1))
                return false;
            m_packetLeft = (head & 0x7Fu) + 1;
            m_packetRepeats = (head & 0x80) != 0;
            if (m_packetRepeats && !Take(m_packetPixel, bytes))
                return false;
        }
        const int n = std::min(int(m_packetLeft), m_width - filled);
        uchar* at = out + std::size_t(filled) * bytes;
        if (!m_packetRepeats) {
            if (!Take(at, std::size_t(n) * bytes))
                return false;
        } else if (bytes == 1) {
            std::memset(at, m_packetPixel[0], std::size_t(n));
        } else {
            // The pixel, then what is written so far copied after itself.
            const std::size_t total = std::size_t(n) * bytes;
            std::memcpy(at, m_packetPixel, bytes);
            for (std::size_t done = bytes; done < total; done *= 2)
                std::memcpy(at + done, at, std::min(done, total - done));
        }
        filled += n;
        m_packetLeft -= unsigned(n);
    }
    return true;
}

bool TTgaReader::Convert(const unsigned char* in, unsigned char* bgr) const
{
    const int w = m_width;
    uchar* out = bgr;
    if (m_type == 3) {
        for (int x = 0; x < w; ++x, out += 3)
            out[0] = out[1] = out[2] = in[x];
    } else if (m_type == 1) {
        for (int x = 0; x < w; ++x, out += 3) {
            const std::size_t index = m_pixelBytes == 1 ? in[x] : Word(in + 2 * x);
            const uchar* entry = m_map.data() + index * 4;
            if (entry[3] == 0)
                return false;  // a colour the map does not hold
            std::memcpy(out, entry, 3);
        }
    } else if (m_pixelBytes == 2) {
        for (int x = 0; x < w; ++x, out += 3)
            FromSixteen(Word(in + 2 * x), m_alpha, out);
    } else if (m_pixelBytes == 3) {
        std::memcpy(out, in, std::size_t(w) * 3);
    } else if (m_alpha) {
        for (int x = 0; x < w; ++x, in += 4, out += 3) {
            const unsigned a = in[3];
            out[0] = OnWhite(in[0], a);
            out[1] = OnWhite(in[1], a);
            out[2] = OnWhite(in[2], a);
        }
    } else {
        for (int x = 0; x < w; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    if (m_rightToLeft)
        for (uchar *left = bgr, *right = bgr + std::size_t(w - 1) * 3; left < right; left += 3, right -= 3)
            std::swap_ranges(left, left + 3, right);
    return true;
}

bool TTgaReader::ReadRows(const std::function<unsigned char*(int y)>& target, const std::function<bool(int y)>& done)
{
    // A 24-bit row stored from the left is the bitmap's row as it stands.
    const bool asStored = m_type == 2 && m_pixelBytes == 3 && !m_rightToLeft;
    for (int r = 0; r < m_height; ++r) {
        const int y = m_topDown ? r : m_height - 1 - r;
        uchar* out = target(y);
        if (out != nullptr && asStored) {
            if (!StoredRow(out))
                return false;
        } else if (!StoredRow(m_row.data()) || (out != nullptr && !Convert(m_row.data(), out))) {
            return false;
        }
        if (!done(y))
            return false;
    }
    return true;
}

bool LoadTgaFile(const QString& fileName, QImage& bitmap, const TReadControl& control)
{
    QFile file;
    TTgaReader reader;
    if (!OpenUserFile(file, fileName) || !reader.Open(file, control))
        return false;
    const int height = reader.Height();
    QImage picture = NewBitmap(reader.Width(), height, QImage::Format_BGR888);
    if (picture.isNull())
        return false;
    uchar* const first = picture.bits();
    const qsizetype stride = picture.bytesPerLine();
    int rows = 0, lastPercent = -1;
    const bool read = reader.ReadRows([&](int y) { return first + y * stride; },
                                      [&](int) {
                                          if (control.Aborted())
                                              return false;
                                          const int percent = int(std::int64_t(++rows) * 100 / height);
                                          if (percent != lastPercent && percent < 100) {
                                              control.Report(percent);
                                              lastPercent = percent;
                                          }
                                          return true;
                                      });
    if (!read || control.Aborted())
        return false;
    bitmap = std::move(picture);
    control.Report(100);
    return true;
}
