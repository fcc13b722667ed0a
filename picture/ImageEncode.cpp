/*
 * Encodes a QImage into bytes in memory, choosing the format by extension. EncodeImage first
 * converts the picture to packed 8-bit RGB. It then builds a TIFF or PCX byte by byte, or hands
 * the picture to a QImageWriter that writes through a QBuffer into Out. The hand-built encoders
 * read the first width × 3 bytes of each scanline as red, green, blue, so they depend on that
 * conversion. Out is cleared on entry and again when Qt's writer fails, so a false result leaves
 * it empty.
 */
#include "picture/ImageEncode.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace {

// Writes the low 16 bits of V low byte first, the byte order that both the TIFF "II" header and
// PCX use.
void Put16(QByteArray& out, int v)
{
    const char b[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
    out.append(b, 2);
}
void Put32(QByteArray& out, quint32 v)
{
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(b, 4);
}

// Converts dots per metre to whole dots per inch, rounded: 3780 gives 96. A resolution of zero or
// less gives 72.
int Dpi(int dotsPerMeter) { return dotsPerMeter > 0 ? int(std::lround(dotsPerMeter * 0.0254)) : 72; }

// Little-endian baseline TIFF: RGB, 8 bits a sample, no compression, one strip, resolution in inches.
QByteArray EncodeTiff(const QImage& rgb)
{
    const int w = rgb.width(), h = rgb.height();
    const quint32 stripSize = quint32(w) * 3 * quint32(h);
    const int entries = 12;
    const quint32 ifd = 8;
    const quint32 ifdSize = 2 + entries * 12 + 4;
    // The layout is an 8-byte header, then the IFD at 8 taking 2 + 12 × 12 + 4 = 150 bytes. That
    // puts the three BitsPerSample shorts at 158, the X rational at 164, the Y rational at 172 and
    // the pixels at 180, so the writes below must follow this order.
    const quint32 bitsAt = ifd + ifdSize, xresAt = bitsAt + 6, yresAt = xresAt + 8, dataAt = yresAt + 8;
    QByteArray out("II*\0", 4);
    Put32(out, ifd);
    Put16(out, entries);
    auto entry = [&out](int tag, int type, quint32 count, quint32 value) {
        Put16(out, tag);
        Put16(out, type);
        Put32(out, count);
        // A single SHORT fills the first two bytes of the four-byte value field, padded with zero;
        // any other entry stores its value or an offset in all four bytes.
        if (type == 3 && count == 1) {
            Put16(out, int(value));
            Put16(out, 0);
        } else {
            Put32(out, value);
        }
    };
    entry(256, 4, 1, quint32(w));        // ImageWidth
    entry(257, 4, 1, quint32(h));        // ImageLength
    entry(258, 3, 3, bitsAt);            // BitsPerSample 8, 8, 8
    entry(259, 3, 1, 1);                 // Compression: none
    entry(262, 3, 1, 2);                 // PhotometricInterpretation: RGB
    entry(273, 4, 1, dataAt);            // StripOffsets
    entry(277, 3, 1, 3);                 // SamplesPerPixel
    entry(278, 4, 1, quint32(h));        // RowsPerStrip
    entry(279, 4, 1, stripSize);         // StripByteCounts
    entry(282, 5, 1, xresAt);            // XResolution
    entry(283, 5, 1, yresAt);            // YResolution
    entry(296, 3, 1, 2);                 // ResolutionUnit: inch
    Put32(out, 0);                       // no next IFD
    Put16(out, 8);
    Put16(out, 8);
    Put16(out, 8);
    Put32(out, quint32(Dpi(rgb.dotsPerMeterX())));
    // Each resolution is a rational: dots per inch over 1.
    Put32(out, 1);
    Put32(out, quint32(Dpi(rgb.dotsPerMeterY())));
    Put32(out, 1);
    out.reserve(int(dataAt + stripSize));
    for (int y = 0; y < h; ++y)
        out.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), w * 3);
    return out;
}

// PCX version 5: 8 bits, three planes (red, green, blue) a line, each run-length coded.
QByteArray EncodePcx(const QImage& rgb)
{
    const int w = rgb.width(), h = rgb.height();
    // The window corners and the line length are 16-bit fields.
    if (w > 0xFFFF || h > 0xFFFF)
        return {};
    // A width of 5 gives 6. The padding byte stays 0 because the plane is only written below w.
    const int bytesPerLine = (w + 1) & ~1; // even, as the format asks
    QByteArray out(128, '\0');
    out[0] = char(0x0A);
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    auto at16 = [&out](int pos, int v) {
        out[pos] = char(v & 0xFF);
        out[pos + 1] = char((v >> 8) & 0xFF);
    };
    at16(4, 0);
    at16(6, 0);
    at16(8, w - 1);
    at16(10, h - 1);
    at16(12, Dpi(rgb.dotsPerMeterX()));
    at16(14, Dpi(rgb.dotsPerMeterY()));
    out[65] = 3;
    at16(66, bytesPerLine);
    at16(68, 1);
    QByteArray plane(bytesPerLine, '\0');
    for (int y = 0; y < h; ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int c = 0; c < 3; ++c) {
            for (int x = 0; x < w; ++x)
                plane[x] = char(line[x * 3 + c]);
            for (int x = 0; x < bytesPerLine;) {
                const char v = plane[x];
                int run = 1;
                // A run stops at the line's end or at 63, the most a count byte 0xC0 | n can hold.
                while (x + run < bytesPerLine && run < 63 && plane[x + run] == v)
                    ++run;
                // A lone byte with both top bits set would be read as a count, so it gets a count
                // of one: 0xC5 becomes 0xC1 0xC5.
                if (run > 1 || (uchar(v) & 0xC0) == 0xC0)
                    out.append(char(0xC0 | run));
                out.append(v);
                x += run;
            }
        }
    }
    return out;
}

} // namespace

bool EncodeImage(const QImage& bitmap, const QString& ext, QByteArray& out, int jpegQuality)
{
    out.clear();
    if (bitmap.isNull())
        return false;
    // Packed RGB, three bytes a pixel, is the layout that EncodeTiff and EncodePcx copy from.
    const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB888);
    if (ext == u"tif" || ext == u"tiff") {
        out = EncodeTiff(rgb);
        return !out.isEmpty();
    }
    if (ext == u"pcx") {
        out = EncodePcx(rgb);
        return !out.isEmpty();
    }
    QByteArray format;
    if (ext == u"jpg" || ext == u"jpeg")
        format = "jpeg";
    else if (ext == u"png")
        format = "png";
    else if (ext == u"bmp")
        format = "bmp";
    else
        return false;
    // The writer appends to Out through this buffer.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg")
        writer.setQuality(std::clamp(jpegQuality, 1, 100));
    if (!writer.write(rgb)) {
        out.clear();
        return false;
    }
    return true;
}
