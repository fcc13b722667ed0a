/*
 * Builds a whole BMP file in memory. A zero-filled block for the 14-byte file header, the 40-byte
 * information header and the palette is patched at fixed offsets by Put16 and Put32. The rows
 * follow from bottom to top, packed plain or as run-length codes by AppendRleRow. The file and
 * data sizes are patched last, once the length is known.
 */
#include "formats/BmpWriter.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void Put16(QByteArray& out, int at, std::uint32_t v)
{
    // Little-endian: the low byte goes first.
    out[at] = char(v & 0xFF);
    out[at + 1] = char((v >> 8) & 0xFF);
}

void Put32(QByteArray& out, int at, std::uint32_t v)
{
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

std::uint32_t DotsPerMeter(int dotsPerMeter)
{
    // A picture without a resolution gets 72 dpi: 72 / 0.0254 = 2834.6, rounded to 2835 dots per
    // metre.
    return dotsPerMeter > 0 ? std::uint32_t(dotsPerMeter) : std::uint32_t(std::lround(72 / 0.0254));
}

// One row of palette indices as RLE8 (Nibbles false) or RLE4 runs, each run one repeated index of at
// most 255 pixels, ended by the end-of-line code.
void AppendRleRow(QByteArray& out, const uchar* indices, int width, bool nibbles)
{
    // Indices hold one byte each. For example, 3,3,3,5 becomes 03 03, 01 05, 00 00 in RLE8, and 03
    // 33, 01 55, 00 00 in RLE4.
    for (int x = 0; x < width;) {
        int run = 1;
        while (x + run < width && run < 255 && indices[x + run] == indices[x])
            ++run;
        out.append(char(run));
        // For RLE4 the index fills both nibbles, so the nibbles that alternate through the run all
        // give the same index.
        out.append(char(nibbles ? (indices[x] << 4 | indices[x]) : indices[x]));
        x += run;
    }
    out.append(char(0));
    out.append(char(0));
}

}  // namespace

QByteArray EncodeBmp(const QImage& picture, int bits, bool rle, const std::atomic<bool>* abort)
{
    if (picture.isNull() || picture.width() > 0x7FFF || picture.height() > 0x7FFF)
        return {};
    const bool paletted = bits == 1 || bits == 4 || bits == 8;
    if (!paletted && bits != 16 && bits != 24 && bits != 32)
        return {};
    const int colours = paletted ? 1 << bits : 0;
    QImage source;
    if (paletted) {
        if (picture.colorCount() > colours
            || (picture.format() != QImage::Format_Indexed8 && picture.format() != QImage::Format_Mono))
            return {};
        // Mono is widened too, so the loop below reads each index as one byte.
        source = picture.convertToFormat(QImage::Format_Indexed8);  // one byte an index
    } else {
        source = picture.convertToFormat(QImage::Format_RGB888);
    }
    if (source.isNull())
        return {};
    // Only 8 and 4 bits have a run-length coding, so a request for it at other depths is dropped.
    rle = rle && (bits == 8 || bits == 4);
    const int width = source.width(), height = source.height();
    // Rows are padded to four bytes: 24 bits at width 5 gives (120 + 31) / 32 * 4 = 16.
    const qsizetype rowBytes = (qsizetype(bits) * width + 31) / 32 * 4;
    // For 8 bits this is 14 + 40 + 1024 = 1078.
    const int dataOffset = 14 + 40 + colours * 4;

    QByteArray out(dataOffset, '\0');
    out[0] = 'B';
    out[1] = 'M';
    Put32(out, 10, std::uint32_t(dataOffset));
    Put32(out, 14, 40);
    Put32(out, 18, std::uint32_t(width));
    Put32(out, 22, std::uint32_t(height));  // positive: the rows go bottom-up
    Put16(out, 26, 1);
    Put16(out, 28, std::uint32_t(bits));
    Put32(out, 30, rle ? (bits == 8 ? 1 : 2) : 0);
    Put32(out, 38, DotsPerMeter(picture.dotsPerMeterX()));
    Put32(out, 42, DotsPerMeter(picture.dotsPerMeterY()));
    Put32(out, 46, std::uint32_t(colours));
    const QList<QRgb> table = source.colorTable();
    for (int i = 0; i < colours && i < table.size(); ++i) {
        out[54 + i * 4] = char(qBlue(table[i]));
        out[54 + i * 4 + 1] = char(qGreen(table[i]));
        out[54 + i * 4 + 2] = char(qRed(table[i]));
    }
    if (!rle)
        out.reserve(dataOffset + rowBytes * height);

    std::vector<uchar> row(std::size_t(rowBytes), 0);
    // The last scan line goes out first, to match the positive height.
    for (int y = height - 1; y >= 0; --y) {
        if (abort && abort->load(std::memory_order_relaxed))
            return {};
        const uchar* line = source.constScanLine(y);
        if (rle) {
            AppendRleRow(out, line, width, bits == 4);
            continue;
        }
        // The 1- and 4-bit cases OR into the row, so it must be cleared first.
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < width; ++x) {
            const uchar* p = line + (paletted ? x : x * 3);
            switch (bits) {
            case 1: row[std::size_t(x / 8)] |= uchar((p[0] & 1) << (7 - x % 8)); break;
            case 4: row[std::size_t(x / 2)] |= uchar((p[0] & 15) << (x % 2 ? 0 : 4)); break;
            case 8: row[std::size_t(x)] = p[0]; break;
            case 16: {
                // RGB888 holds red, green, blue in that order. The top five bits of each go to
                // bits 10–14, 5–9 and 0–4.
                const unsigned v = unsigned(p[0] >> 3) << 10 | unsigned(p[1] >> 3) << 5 | unsigned(p[2] >> 3);
                row[std::size_t(x) * 2] = uchar(v & 0xFF);
                row[std::size_t(x) * 2 + 1] = uchar(v >> 8);
                break;
            }
            // Handles 24 and 32 bits. At 32 bits the fourth byte keeps the zero from the fill.
            default: {
                const std::size_t at = std::size_t(x) * std::size_t(bits / 8);
                row[at] = p[2];
                row[at + 1] = p[1];
                row[at + 2] = p[0];
            }
            }
        }
        out.append(reinterpret_cast<const char*>(row.data()), rowBytes);
    }
    if (rle) {
        out.append(char(0));
        out.append(char(1));  // end of the bitmap
    }
    Put32(out, 2, std::uint32_t(out.size()));
    Put32(out, 34, std::uint32_t(out.size() - dataOffset));
    return out;
}
