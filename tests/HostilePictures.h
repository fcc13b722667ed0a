#pragma once
// Hostile picture files for the tests, a few bytes of generator each: small files that declare huge
// pictures or chunks, and the well-formed pictures they are made from.
#include "metadata/ExifData.h"
#include "tests/HostileInputs.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace hostile {

// ---- files

inline QByteArray Be32(std::uint32_t v)
{
    const char bytes[4] = {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    return QByteArray(bytes, 4);
}

inline QByteArray Le(std::uint32_t v, int bytes)
{
    QByteArray a;
    for (int i = 0; i < bytes; ++i)
        a.append(char((v >> (8 * i)) & 0xFF));
    return a;
}

// A PNG chunk with its CRC; Length, when given, is what the header claims instead of the data's.
inline QByteArray PngChunk(const char* type, const QByteArray& data, std::int64_t length = -1)
{
    QByteArray c = Be32(std::uint32_t(length >= 0 ? length : data.size())) + QByteArray(type, 4) + data;
    const std::uint32_t crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(c.constData() + 4), uInt(c.size() - 4)));
    return c + Be32(crc);
}

inline QByteArray PngHeader(std::uint32_t width, std::uint32_t height, int colorType, bool interlaced)
{
    QByteArray ihdr = Be32(width) + Be32(height);
    ihdr.append(char(8));
    ihdr.append(char(colorType));
    ihdr.append(char(0));
    ihdr.append(char(0));
    ihdr.append(char(interlaced ? 1 : 0));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr);
}

// Compressed picture data: Rows rows of Width grey pixels, each row filter 0 and value Value.
inline QByteArray PngData(int width, int rows, char value)
{
    QByteArray raw;
    for (int y = 0; y < rows; ++y)
        raw += char(0) + QByteArray(width, value);
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    out.resize(qsizetype(size));
    return out;
}

// Picture (its alpha kept) as an interlaced RGBA PNG written by libpng.
inline QByteArray InterlacedPng(const QImage& picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, std::size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(n));
        },
        nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(rgba.width()), png_uint_32(rgba.height()), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(std::size_t(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(rgba.constScanLine(y));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A 92-byte PNG of 4 x 4 grey pixels whose text chunk claims 2 GB - 1 of data before the
// picture's: whatever reads that chunk as it claims takes 2 GB.
inline QByteArray PngWithHugeTextChunk()
{
    return PngHeader(4, 4, 0, false) + PngChunk("tEXt", QByteArray("Comment\0x", 9), 0x7FFFFFFF)
        + PngChunk("IDAT", PngData(4, 4, '\x80')) + PngChunk("IEND", {});
}

// An interlaced RGBA PNG of Side x Side pixels cut off after a few rows of its first pass.
inline QByteArray CutInterlacedPng(int side)
{
    return PngHeader(std::uint32_t(side), std::uint32_t(side), 6, true) + PngChunk("IDAT", PngData(4 * ((side + 7) / 8), 4, '\x40'));
}

// A bitmap of Width x Height: Bits per pixel, Compression as stored, the pixel data as given, a
// palette of Colours entries (blue, green, red, 0) and bit-field masks (red, green, blue, alpha)
// after an info header of HeaderSize bytes.
inline QByteArray Bitmap(int width, int height, int bits, int compression, const QByteArray& pixels, int colours = 0,
                  std::vector<std::uint32_t> masks = {}, int headerSize = 40)
{
    QByteArray header = Le(std::uint32_t(headerSize), 4) + Le(std::uint32_t(width), 4) + Le(std::uint32_t(height), 4)
        + Le(1, 2) + Le(std::uint32_t(bits), 2) + Le(std::uint32_t(compression), 4) + Le(std::uint32_t(pixels.size()), 4)
        + Le(2835, 4) + Le(2835, 4) + Le(std::uint32_t(colours), 4) + Le(0, 4);
    if (headerSize > 40) {
        masks.resize(4);
        for (std::uint32_t m : masks)
            header += Le(m, 4);
        header += QByteArray(headerSize - header.size(), '\0');
    } else {
        for (std::uint32_t m : masks)
            header += Le(m, 4);
    }
    QByteArray palette;
    for (int i = 0; i < colours; ++i)
        palette += QByteArray(1, char(i * 37)) + char(255 - i * 11) + char(i * 5 + 9) + '\0';
    const std::uint32_t offset = 14 + std::uint32_t(header.size() + palette.size());
    return QByteArray("BM", 2) + Le(offset + std::uint32_t(pixels.size()), 4) + Le(0, 4) + Le(offset, 4) + header
        + palette + pixels;
}

// An uncompressed 24-bit bottom-up BMP that declares Width x Height and holds Bytes of pixel data.
inline QByteArray BmpDeclaring(std::uint32_t width, std::uint32_t height, int bytes = 64)
{
    return QByteArray("BM", 2) + Le(54 + std::uint32_t(bytes), 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(width, 4)
        + Le(height, 4) + Le(1, 2) + Le(24, 2) + Le(0, 4) + Le(0, 4) + Le(2835, 4) + Le(2835, 4) + Le(0, 4)
        + Le(0, 4) + QByteArray(bytes, '\x7F');
}

// The JPEG in Jpeg with the size in its frame header changed to Width x Height: a few hundred
// bytes that declare a huge picture.
inline QByteArray JpegDeclaring(QByteArray jpeg, std::uint16_t width, std::uint16_t height)
{
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const uchar m = uchar(jpeg[i + 1]);
        if (uchar(jpeg[i]) == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// Tiny files that declare huge pictures, each with the kind the file list gives it: a PNG with a
// huge text chunk, cut interlaced PNGs and bitmaps whose rows are missing.
struct THugeDeclaration {
    const char* name;
    TFileKind kind;
    QByteArray bytes;
};
inline std::vector<THugeDeclaration> HugeDeclarations()
{
    return {
        {"text.png", fkPng, PngWithHugeTextChunk()},
        {"cut.png", fkPng, CutInterlacedPng(10000)},
        {"cut14000.png", fkPng, CutInterlacedPng(14000)},
        {"short.bmp", fkBitmap, BmpDeclaring(5000, 5000)},
        {"short14142.bmp", fkBitmap, BmpDeclaring(14142, 14142)},
    };
}

}  // namespace hostile
