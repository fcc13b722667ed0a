/*
 * Encodes a QImage as PNG bytes in memory through libpng. EncodePng chooses the written form: a
 * small Mono or Indexed8 picture is kept as a palette, and anything else becomes 8-bit RGB. It
 * then points libpng's rows at that picture's scan lines and hands the output buffer to Append.
 * Write sets the header, palette, background, resolution, filter and level, then writes the rows.
 * Any libpng error goes through ErrorJump's longjmp to Write's setjmp, which makes Write return
 * false.
 */
#include "formats/PngWriter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <vector>

#include <png.h>

namespace {

void Append(png_structp png, png_bytep data, std::size_t n)
{
    // The io pointer is the QByteArray that EncodePng passes to png_set_write_fn, so each chunk is
    // appended in the order libpng produces it.
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(n));
}

// The output lives in memory, so a flush has nothing to do.
void Flush(png_structp) {}

void Silent(png_structp, png_const_charp) {}

void ErrorJump(png_structp png, png_const_charp)
{
    // libpng's error handler must not return; the jump lands at Write's setjmp, and Write then
    // returns false.
    png_longjmp(png, 1);
}

png_uint_32 DotsPerMeter(int dotsPerMeter)
{
    // A value of zero or less counts as no resolution; 72 / 0.0254 rounds to 2835 dots per metre,
    // which is 72 dpi.
    return dotsPerMeter > 0 ? png_uint_32(dotsPerMeter) : png_uint_32(std::lround(72 / 0.0254));
}

// The palette index nearest to Rgb.
png_byte Nearest(const QList<QRgb>& colours, const std::uint8_t rgb[3])
{
    int best = 0;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < colours.size(); ++i) {
        const long dr = qRed(colours[i]) - rgb[0], dg = qGreen(colours[i]) - rgb[1], db = qBlue(colours[i]) - rgb[2];
        // This is the squared RGB distance. The strict comparison keeps the lower index on a tie,
        // and an empty list yields 0.
        const long distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return png_byte(best);
}

// Everything with a destructor lives in the caller, so that none is skipped by libpng's jump back
// to the setjmp here; Source is the picture in the form it is written, Rows its row pointers.
bool Write(png_structp png, png_infop info, const QImage& source, const QList<QRgb>& colours, const QImage& original,
           int bitDepth, const TPngWriteOptions& options, png_bytep* rows, const std::atomic<bool>* abort)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Only Mono and Indexed8 pictures arrive unconverted, so any other format here is RGB888.
    const bool paletted = source.format() != QImage::Format_RGB888;
    png_set_IHDR(png, info, png_uint_32(source.width()), png_uint_32(source.height()), bitDepth,
                 paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 options.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_16 background {};
    if (paletted) {
        png_color palette[256] {};
        const int count = std::min<int>(int(colours.size()), 256);
        for (int i = 0; i < count; ++i)
            palette[i] = {png_byte(qRed(colours[i])), png_byte(qGreen(colours[i])), png_byte(qBlue(colours[i]))};
        // Colours past 256 are dropped. An empty table still writes one entry, black from the
        // zeroed array, since PLTE needs at least one.
        png_set_PLTE(png, info, palette, std::max(count, 1));
        // A paletted PNG stores its background as an index, so the requested colour is mapped to
        // its nearest palette entry.
        background.index = Nearest(colours, options.Background);
    } else {
        background.red = options.Background[0];
        background.green = options.Background[1];
        background.blue = options.Background[2];
    }
    png_set_bKGD(png, info, &background);
    png_set_pHYs(png, info, DotsPerMeter(original.dotsPerMeterX()), DotsPerMeter(original.dotsPerMeterY()),
                 PNG_RESOLUTION_METER);
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   options.Filter == 1 ? PNG_FILTER_SUB : options.Filter == 2 ? PNG_FILTER_PAETH : PNG_FILTER_NONE);
    png_set_compression_level(png, std::clamp(options.Level, 0, 9));
    png_write_info(png, info);
    // With Adam7 this returns 7, and every row is passed again in each pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < source.height(); ++y) {
            if (abort && abort->load(std::memory_order_relaxed))
                return false;
            png_write_row(png, rows[y]);
        }
    png_write_end(png, info);
    return true;
}

} // namespace

QByteArray EncodePng(const QImage& picture, const TPngWriteOptions& options, const std::atomic<bool>* abort)
{
    if (picture.isNull() || picture.width() > PNG_USER_WIDTH_MAX || picture.height() > PNG_USER_HEIGHT_MAX)
        return {};
    int bitDepth = 8;
    QImage source;
    // Two colours at most let each pixel fit in one bit.
    if (picture.format() == QImage::Format_Mono && picture.colorCount() <= 2) {
        source = picture;  // 1-bit rows, most significant bit first, as PNG packs them
        bitDepth = 1;
    } else if (picture.format() == QImage::Format_Indexed8 && picture.colorCount() <= 256) {
        source = picture;
    } else {
        source = picture.convertToFormat(QImage::Format_RGB888);
    }
    if (source.isNull())
        return {};
    // These pointers refer to source's own memory, so source must outlive the call to Write.
    std::vector<png_bytep> rows(std::size_t(source.height()));
    for (int y = 0; y < source.height(); ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(source.constScanLine(y));

    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ErrorJump, Silent);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    png_set_write_fn(png, &out, Append, Flush);
    const QList<QRgb> colours = source.colorTable();
    const bool ok = Write(png, info, source, colours, picture, bitDepth, options, rows.data(), abort);
    // This runs on success and after a jump alike; on failure, out may hold a partial stream, so
    // it is discarded.
    png_destroy_write_struct(&png, &info);
    return ok ? out : QByteArray();
}
