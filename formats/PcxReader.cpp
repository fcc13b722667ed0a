/*
 * Reads PCX pictures of one, three or four 8-bit planes, stored raw or run-length coded, one row
 * at a time. Open checks the 128-byte header, takes a palette from the file's end and refuses data
 * too short for the declared rows. ReadRow then decodes one row per call from the bytes after the
 * header, and a run that crosses a row boundary is kept for the next call. Rows must therefore be
 * read in order from the top, since the coded stream has no row index. LoadPcxFile drives the
 * reader into a full bitmap and reports progress.
 */
#include "formats/PcxReader.h"

#include "formats/BitmapHelpers.h"
#include "platform/UserFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Data is read in blocks of this size, so decoding a row needs no seek of its own.
constexpr std::size_t kBlockBytes = 64 * 1024;

// A little-endian 16-bit header field.
std::uint16_t Word(const uchar* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

}  // namespace

bool TPcxReader::Open(QFile& file, const TReadControl& control)
{
    m_file = &file;
    const qint64 size = file.size();
    uchar header[128];
    if (size < 128 || !file.seek(0) || file.read(reinterpret_cast<char*>(header), 128) != 128)
        return false;
    if (header[0] != 0x0A || header[2] > 1 || header[3] != 8)
        return false;
    m_planes = header[65];
    m_dpiX = Word(header + 12);
    m_dpiY = Word(header + 14);
    m_lineBytes = Word(header + 66);
    const int xMin = Word(header + 4), yMin = Word(header + 6), xMax = Word(header + 8), yMax = Word(header + 10);
    if (xMax < xMin || yMax < yMin || (m_planes != 1 && m_planes != 3 && m_planes != 4))
        return false;
    m_width = xMax - xMin + 1;
    m_height = yMax - yMin + 1;
    // Each plane's line must hold at least the picture's width; its spare bytes are decoded and
    // then dropped.
    if (m_lineBytes < std::size_t(m_width) || !control.SizeAllowed(std::uint64_t(m_width), std::uint64_t(m_height)))
        return false;

    // One plane: a 256-colour palette after the byte 12 at the end, or grey levels without it.
    m_dataEnd = size;
    bool hasPalette = false;
    uchar tail[769];
    // A palette is looked for only when the file is large enough to hold one after the header.
    if (m_planes == 1 && size >= 128 + 769) {
        if (!file.seek(size - 769) || file.read(reinterpret_cast<char*>(tail), 769) != 769)
            return false;
        hasPalette = tail[0] == 12;
        if (hasPalette)
            m_dataEnd = size - 769;
    }
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            m_palette[i][c] = hasPalette ? tail[1 + i * 3 + c] : uchar(i);
    // Two bytes give at most a run of 63: data shorter than that allows cannot fill the picture,
    // and is refused before anything of the picture is allocated.
    m_coded = header[2] == 1;  // else the rows are stored as they are
    const std::uint64_t data = std::uint64_t(m_dataEnd - 128);
    const std::uint64_t needed = std::uint64_t(m_lineBytes) * std::uint64_t(m_planes) * std::uint64_t(m_height);
    // For example, 100 coded data bytes can fill at most (50 + 1) * 63 = 3213 row bytes, so a
    // one-plane 100 x 100 picture, which needs 10000, fails here.
    if (needed > (m_coded ? (data / 2 + 1) * 63 : data))
        return false;
    // m_line holds a row's planes one after another, m_lineBytes bytes each.
    m_line.assign(m_lineBytes * std::size_t(m_planes), 0);
    m_block.resize(kBlockBytes);
    m_blockPos = m_blockEnd = 0;
    m_next = 128;
    m_runLeft = 0;
    return true;
}

bool TPcxReader::NextByte(unsigned char& b)
{
    if (m_blockPos == m_blockEnd) {
        // Reads stop at m_dataEnd, so a palette at the end is never decoded as picture data;
        // running out of data gives false.
        const qint64 n = std::min<qint64>(qint64(m_block.size()), m_dataEnd - m_next);
        if (n <= 0 || !m_file->seek(m_next) || m_file->read(reinterpret_cast<char*>(m_block.data()), n) != n)
            return false;
        m_next += n;
        m_blockPos = 0;
        m_blockEnd = std::size_t(n);
    }
    b = m_block[m_blockPos++];
    return true;
}

bool TPcxReader::ReadRow(unsigned char* bgr)
{
    std::size_t filled = 0;
    while (filled < m_line.size()) {
        // m_runLeft and m_runValue persist between calls, so a run that passes the row's end
        // carries on into the next row.
        if (m_runLeft == 0) {
            uchar b;
            if (!NextByte(b))
                return false;
            if (m_coded && (b & 0xC0) == 0xC0) {
                m_runLeft = b & 0x3F;  // may be 0: an empty run
                if (!NextByte(m_runValue))
                    return false;
            } else {
                m_runLeft = 1;
                m_runValue = b;
            }
            continue;
        }
        const std::size_t n = std::min<std::size_t>(m_runLeft, m_line.size() - filled);
        std::memset(m_line.data() + filled, m_runValue, n);
        filled += n;
        m_runLeft -= unsigned(n);
    }
    // A null row is still decoded, because the coded stream must be consumed to reach the next
    // row.
    if (bgr == nullptr)
        return true;
    for (int x = 0; x < m_width; ++x, bgr += 3) {
        if (m_planes == 1) {
            const uchar* rgb = m_palette[m_line[std::size_t(x)]];
            bgr[0] = rgb[2];
            bgr[1] = rgb[1];
            bgr[2] = rgb[0];
        } else {
            // Red, green, blue planes, and with a fourth an alpha plane laid on white.
            const unsigned a = m_planes == 4 ? m_line[3 * m_lineBytes + std::size_t(x)] : 255;
            bgr[2] = OnWhite(m_line[std::size_t(x)], a);
            bgr[1] = OnWhite(m_line[m_lineBytes + std::size_t(x)], a);
            bgr[0] = OnWhite(m_line[2 * m_lineBytes + std::size_t(x)], a);
        }
    }
    return true;
}

bool LoadPcxFile(const QString& fileName, QImage& bitmap, const TReadControl& control)
{
    QFile file;
    TPcxReader reader;
    if (!OpenUserFile(file, fileName) || !reader.Open(file, control))
        return false;
    const int height = reader.Height();
    QImage picture = NewBitmap(reader.Width(), height, QImage::Format_BGR888);
    if (picture.isNull())
        return false;
    for (int y = 0; y < height; ++y) {
        if (control.Aborted() || !reader.ReadRow(picture.scanLine(y)))
            return false;
        // Progress stays below 100 until the bitmap is handed over: with 3 rows it reports 33 and
        // 66, and 100 only at the end.
        const int percent = int(std::int64_t(y + 1) * 100 / height);
        if (percent < 100)
            control.Report(percent);
    }
    SetBitmapResolution(picture, reader.DpiX(), reader.DpiY());
    bitmap = std::move(picture);
    control.Report(100);
    return true;
}
