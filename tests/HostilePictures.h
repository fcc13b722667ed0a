#pragma once
// Hostile picture files for the tests, a few bytes of generator each: small files that declare huge
// pictures or chunks, and the well-formed pictures they are made from.
#include "metadata/ExifData.h"
#include "tests/HostileInputs.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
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

// An interlaced RGBA PNG of Side x Side pixels at 16 bits a sample, every byte of its picture data 0
// (each pass's rows unfiltered and transparent black), compressed with runs only: a legal file that
// holds some 500 times its size in picture data (8000 x 8000 in half a megabyte).
inline QByteArray FlatInterlacedPng16(int side)
{
    const std::uint32_t s = std::uint32_t(side);
    const QByteArray ihdr = Be32(s) + Be32(s) + QByteArray::fromHex("1006000001");  // 16 bits, RGBA, Adam7
    std::uint64_t raw = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const std::uint64_t columns = PNG_PASS_COLS(std::uint64_t(s), pass), rows = PNG_PASS_ROWS(std::uint64_t(s), pass);
        if (columns > 0)
            raw += rows * (1 + columns * 8);
    }
    z_stream z {};
    deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE);
    std::vector<unsigned char> zeros(std::size_t(1) << 20), out(std::size_t(1) << 20);
    QByteArray data;
    int flush = Z_NO_FLUSH;
    do {
        const std::uint64_t chunk = std::min<std::uint64_t>(raw, zeros.size());
        raw -= chunk;
        z.next_in = zeros.data();
        z.avail_in = uInt(chunk);
        flush = raw == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            data.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", data) + PngChunk("IEND", {});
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

// ---- legal files that are large when read

// An uncompressed 24-bit TGA of Width x Height (rows from the top) without the footer of the
// format's second version, as ImageMagick writes them; the pixels follow Pixel(x, y) as blue,
// green, red.
template <typename Pixel>
inline QByteArray Tga(int width, int height, Pixel pixel)
{
    QByteArray tga = QByteArray::fromHex("000002") + QByteArray(5, '\0') + Le(0, 2) + Le(0, 2)
        + Le(std::uint32_t(width), 2) + Le(std::uint32_t(height), 2) + char(24) + char(0x20);
    tga.reserve(tga.size() + qsizetype(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t bgr = pixel(x, y);
            tga += char(bgr & 0xFF);
            tga += char((bgr >> 8) & 0xFF);
            tga += char((bgr >> 16) & 0xFF);
        }
    return tga;
}

// A run-length PCX of Side x Side grey pixels (one plane, no palette) coded in runs of the greatest
// length, 63 pixels in two bytes: a legal file of some 30 bytes for every 1000 pixels.
inline QByteArray LongRunPcx(int side)
{
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    const QByteArray max = Le(std::uint32_t(side - 1), 2);
    pcx.replace(8, 2, max);
    pcx.replace(10, 2, max);
    pcx[65] = 1;
    pcx.replace(66, 2, Le(std::uint32_t(side + side % 2), 2));
    std::uint64_t bytes = std::uint64_t(side + side % 2) * std::uint64_t(side);
    pcx.reserve(qsizetype(128 + bytes / 63 * 2 + 2));
    for (; bytes > 0; bytes -= std::min<std::uint64_t>(bytes, 63)) {
        pcx += char(0xC0 | std::min<std::uint64_t>(bytes, 63));
        pcx += char(0x60);
    }
    return pcx;
}

// A RIFF chunk; an odd one padded.
inline QByteArray RiffChunk(const char* id, const QByteArray& data)
{
    QByteArray chunk = QByteArray(id, 4) + Le(std::uint32_t(data.size()), 4) + data;
    return data.size() % 2 ? chunk + '\0' : chunk;
}

// An AVI file whose first video frame is Frame (a Motion-JPEG frame).
inline QByteArray AviWithFrame(const QByteArray& frame)
{
    const QByteArray header = RiffChunk("LIST", "hdrl" + RiffChunk("avih", QByteArray(56, '\0')));
    return RiffChunk("RIFF", "AVI " + header + RiffChunk("LIST", "movi" + RiffChunk("00dc", frame)));
}

// A QuickTime atom.
inline QByteArray Atom(const char* type, const QByteArray& content = {})
{
    return Be32(std::uint32_t(8 + content.size())) + QByteArray(type, 4) + content;
}

// A movie of Movies movie atoms, each holding Data user-data atoms of Entries empty atoms: some
// Movies x Data x Entries x 8 bytes, legal and empty.
inline QByteArray NestedMovie(int movies, int data, int entries)
{
    QByteArray leaves;
    for (int i = 0; i < entries; ++i)
        leaves += Atom("\xA9" "xyz");
    QByteArray userData;
    for (int i = 0; i < data; ++i)
        userData += Atom("udta", leaves);
    const QByteArray movie = Atom("moov", userData);
    QByteArray file = Atom("ftyp", "qt  ");
    for (int i = 0; i < movies; ++i)
        file += movie;
    return file;
}

// Count empty movie and user-data atoms one after the other, each of its own 8 bytes: an empty
// movie's walk ends with it, and so does each user-data walk.
inline QByteArray FlatMovie(int count)
{
    const QByteArray pair = Atom("moov") + Atom("udta");
    QByteArray file = Atom("ftyp", "qt  ");
    file.reserve(file.size() + pair.size() * count);
    for (int i = 0; i < count; ++i)
        file += pair;
    return file;
}

// A run-length coded RGB Photoshop file of Width x Height, every sample 0 (runs of 128 in two
// bytes): a 200-megapixel picture in ten megabytes.
inline QByteArray EmptyRunLengthPsd(int width, int height)
{
    QByteArray psd = QByteArray("8BPS") + QByteArray::fromHex("0001") + QByteArray(6, '\0') + QByteArray::fromHex("0003")
        + Be32(std::uint32_t(height)) + Be32(std::uint32_t(width)) + QByteArray::fromHex("00080003")
        + QByteArray(12, '\0') + QByteArray::fromHex("0001");
    QByteArray row;
    for (int left = width; left > 0; left -= std::min(left, 128)) {
        row += char(1 - std::min(left, 128));
        row += '\0';
    }
    const QByteArray count = QByteArray::fromHex(QByteArray::number(row.size(), 16).rightJustified(4, '0'));
    psd.reserve(psd.size() + qsizetype(3) * height * (2 + row.size()));
    for (int i = 0; i < 3 * height; ++i)
        psd += count;
    for (int i = 0; i < 3 * height; ++i)
        psd += row;
    return psd;
}

// ---- JPEG 2000

// A coding style that a tile's own header sets over the main header's: Layers quality layers,
// code blocks of 2^CodeBlock samples a side, precincts of 2^Precinct (none when -1), Levels
// wavelet levels (-1: the main header's).
struct TJ2kTileStyle {
    int layers = 0;  // 0: the tile header sets nothing
    int codeBlock = 6;
    int precinct = -1;
    int levels = -1;
};

// A bare JPEG 2000 codestream of one 8-bit component: Levels wavelet levels, code blocks of
// 2^CodeBlock samples a side, every packet empty (nothing coded). The picture is one tile, or tiles
// of TileSide a side; the first tiles come in EmptyParts tile parts without data (255 a tile), then
// one tile whose header has Tile's style when Tile sets one.
inline QByteArray EmptyCodestream(quint32 width, quint32 height, int levels, int codeBlock, TJ2kTileStyle tile = {},
                                  quint32 tileSide = 0, int emptyParts = 0)
{
    QByteArray b;
    const auto u8 = [&](int v) { b += char(v & 0xFF); };
    const auto u16 = [&](int v) {
        u8(v >> 8);
        u8(v);
    };
    const auto u32 = [&](quint32 v) {
        u16(int(v >> 16));
        u16(int(v & 0xFFFF));
    };
    const auto cod = [&](int layers, int levels, int codeBlock, int precinct) {
        const bool precincts = precinct >= 0;
        u16(0xFF52);  // COD: 5-3 wavelet
        u16(12 + (precincts ? levels + 1 : 0));
        u8(precincts ? 1 : 0);
        u8(0);
        u16(layers);
        u8(0);
        u8(levels);
        u8(codeBlock - 2);
        u8(codeBlock - 2);
        u8(0);
        u8(1);
        for (int r = 0; precincts && r <= levels; ++r)
            u8(precinct | precinct << 4);
    };
    u16(0xFF4F);  // SOC
    u16(0xFF51);  // SIZ
    u16(41);
    u16(0);
    u32(width);
    u32(height);
    u32(0);
    u32(0);
    u32(tileSide > 0 ? tileSide : width);
    u32(tileSide > 0 ? tileSide : height);
    u32(0);
    u32(0);
    u16(1);
    u8(7);
    u8(1);
    u8(1);
    cod(1, levels, codeBlock, -1);
    const int bands = 1 + 3 * levels;
    u16(0xFF5C);  // QCD: no quantisation
    u16(3 + bands);
    u8(0x40);
    for (int i = 0; i < bands; ++i)
        u8(9 << 3);
    int index = 0;
    for (int part = 0; part < emptyParts; ++part) {
        if (part > 0 && part % 255 == 0)
            ++index;
        u16(0xFF90);  // SOT: Psot 14, the part's number, their count unknown; then SOD alone
        u16(10);
        u16(index);
        u32(14);
        u8(part % 255);
        u8(0);
        u16(0xFF93);
    }
    if (emptyParts > 0)
        ++index;
    const qsizetype sot = b.size();
    u16(0xFF90);  // SOT
    u16(10);
    u16(index);
    u32(0);
    u8(0);
    u8(1);
    const int tileLevels = tile.levels >= 0 ? tile.levels : levels;
    if (tile.layers > 0)
        cod(tile.layers, tileLevels, tile.codeBlock, tile.precinct);
    u16(0xFF93);  // SOD, then one empty packet per resolution level
    for (int r = 0; r <= tileLevels; ++r)
        u8(0);
    const quint32 length = quint32(b.size() - sot);
    for (int i = 0; i < 4; ++i)
        b[sot + 6 + i] = char((length >> (24 - 8 * i)) & 0xFF);
    u16(0xFFD9);  // EOC
    return b;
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
