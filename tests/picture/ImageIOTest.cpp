/*
 * Exercises the picture loader and saver, mainly LoadImageFile, with fixtures, with pictures built
 * here and with files made by ImageMagick or cjpeg when those programs are installed. MakePng,
 * MakePcx and MakeJpeg build pictures whose decoded pixels PngPixel, PcxPixel or the case tables
 * predict, and PixelNear checks those predictions against the BGR888 result one component at a
 * time. Most tests pass a TLoadOptions whose progress, abort, pixel-limit or rows-target callbacks
 * record what the loader did; they check that progress never falls and ends at 100. They also
 * check that a failed load leaves the caller's bitmap, compared by cacheKey or by pixels, as it
 * was. Files go through the fixture's Write into its temporary folder, so each test starts with an
 * empty folder.
 */
#include "formats/MakeThumbnail.h"
#include "picture/ImageIO.h"
#include "tests/TestFile.h"
#include "tests/metadata/HostileFiles.h"
#include "tests/metadata/JpegEncode.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace {

// Joins the name to the fixtures folder given at build time by ORVI_FIXTURES; names are taken as
// Latin-1, which is enough for the plain ASCII names used here.
QString Fixture(const char* name)
{
    return QStringLiteral(ORVI_FIXTURES "/") + QString::fromLatin1(name);
}

// The test pattern: every pixel different, every component different.
struct TRgb {
    // Each component is already masked to 0..255 by Pattern, so it can be compared with a byte as
    // it is.
    int r, g, b;
};
// Masks each sum to a byte. For example, Pattern(1, 2) gives red 17+2 = 19, green 58+3 = 61 and
// blue 21+50 = 71. A step of one column changes red by 17 and blue by 7, so a shifted or repeated
// column shows in two components.
TRgb Pattern(int x, int y)
{
    return {(x * 17 + y) & 0xFF, (y * 29 + 3) & 0xFF, ((x + y) * 7 + 50) & 0xFF};
}

// Sample V of alpha A laid on white.
int LaidOnWhite(int v, int a) { return (v * a + 255 * (255 - a) + 127) / 255; }

::testing::AssertionResult PixelNear(const QImage& image, int x, int y, TRgb want, int tolerance)
{
    // Any other format is a failure, so every pixel check also checks that the loader gave 24-bit
    // BGR.
    if (image.format() != QImage::Format_BGR888)
        return ::testing::AssertionFailure() << "format " << image.format();
    // The bytes are blue, green, red in memory, so p[2] is compared with red and p[0] with blue.
    const uchar* p = image.constScanLine(y) + x * 3;
    // The tolerance applies to each component on its own; a tolerance of 0 demands the exact byte,
    // as the lossless PNG and PCX tests do.
    if (std::abs(p[2] - want.r) > tolerance || std::abs(p[1] - want.g) > tolerance
        || std::abs(p[0] - want.b) > tolerance)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(p[2]) << "," << int(p[1])
                                             << "," << int(p[0]) << ", want " << want.r << "," << want.g << ","
                                             << want.b;
    return ::testing::AssertionSuccess();
}

// ---- pictures made here

// A PNG written by libpng: Color type and bit depth as given, rows of Pattern (grey from its red,
// alpha from its blue, palette entries 0..255 = Pattern(i, 0) with alpha i for palette pictures).
QByteArray MakePng(int width, int height, int colorType, int depth, bool interlace)
{
    // Collects the encoded file; the write callback below appends to it through libpng's io
    // pointer.
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands each piece of output to this callback, which appends it to out. No flush
    // callback is needed for an in-memory buffer.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, std::size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), qsizetype(n));
        },
        nullptr);
    // Adam7 interlacing is chosen when asked, so the same rows are coded in seven passes and the
    // loader must put them back in place.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colorType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette pictures get all 256 entries and a transparency table whose alpha equals the index.
    // Entry 0 is therefore fully transparent and entry 255 opaque, and PngPixel lays each entry on
    // white with that alpha.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        png_byte alpha[256];
        for (int i = 0; i < 256; ++i) {
            const TRgb c = Pattern(i, 0);
            palette[i] = {png_byte(c.r), png_byte(c.g), png_byte(c.b)};
            alpha[i] = png_byte(i);
        }
        png_set_PLTE(png, info, palette, 256);
        png_set_tRNS(png, info, alpha, 256, nullptr);
    }
    // The header, palette and transparency must be written before any row, and png_set_swap is set
    // after them but before the rows go out.
    png_write_info(png, info);
    // The 16-bit samples below are stored with memcpy in host order; on a little-endian host the
    // swap turns them into the big-endian order the format keeps.
    if (depth == 16)
        png_set_swap(png);  // the rows below hold 16-bit values in memory order
    // libpng derives the channel count from the colour type: 1 for grey and palette, 2 for grey
    // with alpha, 3 for RGB and 4 for RGBA.
    const int channels = png_get_channels(png, info);
    // Only depths 8 and 16 are used by the tests, giving one or two bytes per sample.
    const int sampleBytes = depth / 8;
    // One contiguous buffer holds every row, and rows[] points into it, as png_write_image
    // expects.
    std::vector<std::uint8_t> data(std::size_t(width) * height * channels * sampleBytes);
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[std::size_t(y)] = data.data() + std::size_t(y) * width * channels * sampleBytes;
        for (int x = 0; x < width; ++x) {
            const TRgb c = Pattern(x, y);
            // By default red, green and blue come from Pattern, and blue is reused as the fourth
            // channel, the alpha of RGBA.
            int v[4] = {c.r, c.g, c.b, c.b};
            int n = channels;
            // Grey with alpha takes red as its grey in v[0] and blue as its alpha in v[1], which
            // is what PngPixel predicts.
            if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
                v[1] = c.b;  // grey, alpha
            // A palette pixel stores its index (x + 3y) & 255; for example, (2, 1) stores 5.
            if (colorType == PNG_COLOR_TYPE_PALETTE)
                v[0] = (x + y * 3) & 0xFF;
            for (int k = 0; k < n; ++k) {
                std::uint8_t* s = rows[std::size_t(y)] + (x * channels + k) * sampleBytes;
                if (depth == 16) {
                    // Multiplying by 257 spreads 0..255 over 0..65535 and repeats the byte in both
                    // halves, so 200 becomes 51400 (0xC8C8). A loader that keeps the high byte
                    // then gets 200 back exactly, which lets the 16-bit cases use tolerance 0.
                    const std::uint16_t w = std::uint16_t(v[k] * 257);
                    std::memcpy(s, &w, 2);
                } else {
                    *s = std::uint8_t(v[k]);
                }
            }
        }
    }
    // Writes every row at once; for interlaced pictures libpng makes the seven passes itself from
    // the full rows.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    // Frees the write and info structures; out already holds the whole file, ending with IEND.
    png_destroy_write_struct(&png, &info);
    return out;
}

// The pixel a picture from MakePng shows, transparency laid on white.
TRgb PngPixel(int x, int y, int colorType)
{
    // Starts from the same Pattern colour that MakePng wrote, so the prediction follows the
    // writer's choice of channels.
    const TRgb c = Pattern(x, y);
    switch (colorType) {
    // Plain grey was written from red, so all three components equal red.
    case PNG_COLOR_TYPE_GRAY:
        return {c.r, c.r, c.r};
    // The grey is red and its alpha is blue, laid on white the way the loader is expected to
    // flatten it.
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return {LaidOnWhite(c.r, c.b), LaidOnWhite(c.r, c.b), LaidOnWhite(c.r, c.b)};
    // The alpha is the pixel's own blue. Pattern(0, 0) is {0, 3, 50}, and with alpha 50 red
    // becomes (0 + 255×205 + 127) / 255 = 205.
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return {LaidOnWhite(c.r, c.b), LaidOnWhite(c.g, c.b), LaidOnWhite(c.b, c.b)};
    // Recomputes the index MakePng stored, and uses the palette colour at that index with the
    // index itself as alpha.
    case PNG_COLOR_TYPE_PALETTE: {
        const int i = (x + y * 3) & 0xFF;
        const TRgb p = Pattern(i, 0);
        return {LaidOnWhite(p.r, i), LaidOnWhite(p.g, i), LaidOnWhite(p.b, i)};
    }
    // RGB of either depth shows Pattern itself, since 16-bit samples repeat the byte.
    default:
        return c;
    }
}

// The alpha of a four-plane PCX.
int PcxAlpha(int x, int y) { return (x * 29 + y * 7) & 0xFF; }

// A run-length coded PCX of Pattern: one plane with a palette (entries = Pattern(i, 0), pixel index
// (x + 3y) & 255), three planes, or four (the fourth alpha); lines padded to an even byte count.
QByteArray MakePcx(int width, int height, int planes, bool withPalette = true)
{
    // Rounds the width up to an even byte count, so 13 becomes 14; MakePcx fills the extra byte,
    // and the loader must drop it.
    const int lineBytes = (width + 1) & ~1;
    // The header is 128 bytes; the fields not set here stay zero, including the window's left and
    // top corner at bytes 4 to 7.
    QByteArray out(128, '\0');
    // Header words are little-endian.
    auto put16 = [&](int at, int v) {
        out[at] = char(v & 0xFF);
        out[at + 1] = char(v >> 8);
    };
    // Byte 0 is the format's 0x0A tag, byte 1 is version 5, byte 2 is coding 1 (run-length) and
    // byte 3 is 8 bits per pixel; PcxKindsNotReadAreRefused changes these bytes one at a time.
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = 8;
    // The window holds the largest column and row, so the size is one less on each side;
    // HugeDimensionsAreRefused patches the same offsets.
    put16(8, width - 1);
    put16(10, height - 1);
    // Byte 65 is the plane count, the word at 66 is the bytes per line of one plane, and the word
    // at 68 (palette info) is 1.
    out[65] = char(planes);
    put16(66, lineBytes);
    put16(68, 1);
    // The lines of all planes coded as one stream, so that runs go on across lines.
    std::vector<std::uint8_t> raw;
    // Orders the bytes row by row, then plane by plane, so one row holds all of its planes one
    // after another. The padding byte of an odd width repeats the last column's colour through
    // min(x, width - 1).
    for (int y = 0; y < height; ++y)
        for (int p = 0; p < planes; ++p)
            for (int x = 0; x < lineBytes; ++x) {
                const TRgb c = Pattern(std::min(x, width - 1), y);
                // A single plane holds the palette index, and a fourth plane holds PcxAlpha; the
                // other planes hold red, green and blue.
                raw.push_back(std::uint8_t(planes == 1 ? (x + y * 3) & 0xFF
                                           : p == 0     ? c.r
                                           : p == 1     ? c.g
                                           : p == 2     ? c.b
                                                        : PcxAlpha(x, y)));
            }
    // Codes the stream greedily. A run's count sits in the low six bits of a byte marked 0xC0, so
    // a run is at most 63 bytes. In the 70 by 5 three-plane case each green line is 70 equal
    // bytes, which go out as a run of 63 and a run of 7.
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t n = 1;
        while (i + n < raw.size() && n < 63 && raw[i + n] == raw[i])
            ++n;
        // A single byte of 0xC0 or more would be read as a count, so it is written as a run of
        // one; for example, a lone 0xC5 becomes 0xC1 0xC5.
        if (n > 1 || raw[i] >= 0xC0)
            out.append(char(0xC0 | n));
        out.append(char(raw[i]));
        i += n;
    }
    // The 256-colour palette follows the picture after a byte of 12; a one-plane file built
    // without it must read as grey, as PcxPixel predicts.
    if (planes == 1 && withPalette) {
        out.append(char(12));
        for (int i = 0; i < 256; ++i) {
            const TRgb c = Pattern(i, 0);
            out.append(char(c.r));
            out.append(char(c.g));
            out.append(char(c.b));
        }
    }
    return out;
}

TRgb PcxPixel(int x, int y, int planes, bool withPalette)
{
    // Three planes give Pattern exactly.
    if (planes == 3)
        return Pattern(x, y);
    // Four planes are red, green and blue with the fourth plane as alpha, laid on white.
    if (planes == 4) {
        const TRgb c = Pattern(x, y);
        const int a = PcxAlpha(x, y);
        return {LaidOnWhite(c.r, a), LaidOnWhite(c.g, a), LaidOnWhite(c.b, a)};
    }
    // One plane is an index: a palette colour when the file has a palette, otherwise that value as
    // grey.
    const int i = (x + y * 3) & 0xFF;
    return withPalette ? Pattern(i, 0) : TRgb {i, i, i};
}

// A JPEG of one colour: for CMYK the samples are the inverted values that Adobe writes.
QByteArray MakeJpeg(int width, int height, J_COLOR_SPACE input, J_COLOR_SPACE stored, std::vector<std::uint8_t> pixel,
                    bool progressive = false)
{
    exif_test::TPicture p;
    p.width = width;
    p.height = height;
    p.input = input;
    // The number of samples in pixel sets the component count: 1 for grey, 3 for RGB and 4 for
    // CMYK.
    p.components = int(pixel.size());
    p.stored = stored;
    p.progressive = progressive;
    // Quality 95 keeps a flat colour within the tolerance of 3 or 4 used by the colour-space
    // tests.
    p.quality = 95;
    std::vector<std::uint8_t> samples;
    // Repeats the one pixel width × height times, so every sample of the picture is that colour.
    for (int i = 0; i < width * height; ++i)
        samples.insert(samples.end(), pixel.begin(), pixel.end());
    return exif_test::Encode(p, samples);
}

// A PNG chunk with its CRC.
QByteArray Chunk(const char* type, const QByteArray& body)
{
    // Builds a chunk in PNG order: a big-endian length, the four-byte type, the body and a CRC.
    QByteArray c;
    const auto len = std::uint32_t(body.size());
    for (int s = 24; s >= 0; s -= 8)
        c.append(char((len >> s) & 0xFF));
    c.append(type, 4);
    c.append(body);
    // The CRC covers the type and the body but not the length, hence the start 4 bytes in. A valid
    // CRC makes the refusal in HugeDimensionsAreRefused come from the declared size, not from a
    // damaged chunk.
    const std::uint32_t crc = std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(c.constData() + 4), uInt(c.size() - 4)));
    for (int s = 24; s >= 0; s -= 8)
        c.append(char((crc >> s) & 0xFF));
    return c;
}

QByteArray Be32(std::uint32_t v)
{
    // Big-endian, as in the PNG header fields.
    const char bytes[4] = {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    return QByteArray(bytes, 4);
}

QByteArray Le(std::uint32_t v, int bytes)
{
    // Little-endian in the given number of bytes, as in the BMP header built below.
    QByteArray a;
    for (int i = 0; i < bytes; ++i)
        a.append(char((v >> (8 * i)) & 0xFF));
    return a;
}

using ImageIOTest = TTempFolderTest;

// ---- fixtures

struct TProbe {
    // Coordinates of a sampled pixel and the colour expected there.
    int x, y;
    TRgb rgb;
};
struct TFixtureCase {
    const char* name;
    int width, height;
    // Each probe was taken from ImageMagick's decode of the same fixture.
    std::vector<TProbe> probes;  // ImageMagick's decode
};

TEST_F(ImageIOTest, FixturesDecodeToTheirSizeAndColours)
{
    // Sizes and pixels as `identify` and `convert ... txt:` give them.
    const std::vector<TFixtureCase> cases = {
        {"NikonD70.jpg", 71, 47, {{35, 23, {36, 54, 104}}, {10, 40, {78, 80, 75}}, {70, 46, {8, 8, 8}}}},
        {"GPS.jpg", 120, 80, {{0, 0, {0, 0, 0}}, {60, 40, {0, 0, 0}}}},
        {"Writer.jpg", 8, 8, {{4, 4, {255, 255, 255}}}},
        {"CasioQVCI.jpg", 8, 8, {}},
        {"Canon.jpg", 8, 8, {}},
        {"Nikon.jpg", 8, 8, {}},
        {"Sony.jpg", 8, 8, {}},
        {"XMP.jpg", 8, 8, {}},
        {"BMP.bmp", 8, 8, {{0, 0, {255, 255, 255}}, {7, 7, {255, 255, 255}}}},
        {"PCX.pcx", 8, 8, {{0, 0, {255, 0, 0}}, {7, 7, {255, 0, 0}}}},
        {"PNG.png", 16, 16, {{0, 0, {255, 255, 255}}, {15, 15, {255, 255, 255}}}},
        {"Jpeg2000.jp2", 16, 16, {{8, 8, {255, 255, 255}}}},
    };
    // For each fixture, checks format, size, probes within 3 levels and the progress sequence.
    for (const TFixtureCase& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image;
        std::vector<int> progress;
        TLoadOptions options;
        // Every percent the loader reports is kept, so the checks below can see that the sequence
        // never falls and ends at 100.
        options.OnProgress = [&](int p) { progress.push_back(p); };
        ASSERT_TRUE(LoadImageFile(Fixture(c.name), image, options));
        EXPECT_EQ(image.format(), QImage::Format_BGR888);
        EXPECT_EQ(image.size(), QSize(c.width, c.height));
        // A tolerance of 3 allows for differences between JPEG decoders; an empty probe list
        // checks only format, size and progress.
        for (const TProbe& p : c.probes)
            EXPECT_TRUE(PixelNear(image, p.x, p.y, p.rgb, 3));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

// Every camera JPEG among the fixtures opens.
TEST_F(ImageIOTest, EveryFixtureJpegOpens)
{
    // Lists every .jpg in the fixtures folder.
    const QStringList jpegs = QDir(QStringLiteral(ORVI_FIXTURES)).entryList({QStringLiteral("*.jpg")}, QDir::Files);
    // Stops the test if the folder is wrong or empty, which would otherwise make the loop below
    // pass without checking anything.
    ASSERT_GT(jpegs.size(), 20);
    for (const QString& name : jpegs) {
        QImage image;
        // Only success and a non-null picture are checked, since these fixtures have no expected
        // pixels.
        EXPECT_TRUE(LoadImageFile(Fixture(name.toLatin1().constData()), image)) << name.toStdString();
        EXPECT_FALSE(image.isNull()) << name.toStdString();
    }
}

// ---- PNG

TEST_F(ImageIOTest, PngKindsDecodeExactly)
{
    struct TCase {
        const char* what;
        int colorType, depth;
        bool interlace;
    };
    const TCase cases[] = {
        {"rgb", PNG_COLOR_TYPE_RGB, 8, false},
        {"rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, false},
        {"rgba on white", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
        {"rgba 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, false},
        {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false},
        {"grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
        {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false},
        {"interlaced rgb", PNG_COLOR_TYPE_RGB, 8, true},
        {"interlaced rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
        {"interlaced palette", PNG_COLOR_TYPE_PALETTE, 8, true},
    };
    // Odd sizes give partial Adam7 blocks at the right and bottom edges and rows that are not a
    // multiple of 8 pixels.
    const int width = 37, height = 23;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The upper-case extension checks that the PNG reader is chosen whatever the case of the
        // name.
        const QString path = Write(QStringLiteral("p.PNG"), MakePng(width, height, c.colorType, c.depth, c.interlace));
        QImage image;
        std::vector<int> progress;
        TLoadOptions options;
        options.OnProgress = [&](int p) { progress.push_back(p); };
        ASSERT_TRUE(LoadImageFile(path, image, options));
        ASSERT_EQ(image.size(), QSize(width, height));
        // Every pixel must match exactly: the 16-bit samples are reduced to their high byte, and
        // alpha is laid on white with LaidOnWhite's rounding.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_TRUE(PixelNear(image, x, y, PngPixel(x, y, c.colorType), 0));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

// One-bit pictures are spread over 0..255.
TEST_F(ImageIOTest, LowBitGreyPngIsExpanded)
{
    // A two-pixel one-bit picture, black then white, saved by Qt as a PNG.
    QImage mono(2, 1, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.setPixel(0, 0, 0);
    mono.setPixel(1, 0, 1);
    const QString path = dir.filePath(QStringLiteral("m.png"));
    ASSERT_TRUE(mono.save(path));
    QImage image;
    ASSERT_TRUE(LoadImageFile(path, image));
    // The loader must turn the one-bit values into 0 and 255, not into 0 and 1.
    EXPECT_TRUE(PixelNear(image, 0, 0, {0, 0, 0}, 0));
    EXPECT_TRUE(PixelNear(image, 1, 0, {255, 255, 255}, 0));
}

// ---- PCX

TEST_F(ImageIOTest, PcxKindsDecodeExactly)
{
    struct TCase {
        int width, height, planes;
        bool palette;
    };
    // Covers an even and an odd width (padding), one plane with and without a palette, and three
    // and four planes. The 70-wide case has green lines longer than the 63-byte run limit.
    const TCase cases[] = {{16, 9, 1, true},  {13, 7, 1, true}, {13, 7, 3, true},
                           {70, 5, 3, true},  {9, 4, 1, false}, {13, 7, 4, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " planes " << c.planes);
        // Every case writes to the same name, replacing the file of the case before.
        const QString path = Write(QStringLiteral("p.pcx"), MakePcx(c.width, c.height, c.planes, c.palette));
        QImage image;
        // PCX decodes must be exact, so the tolerance is 0 for every pixel.
        ASSERT_TRUE(LoadImageFile(path, image));
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_TRUE(PixelNear(image, x, y, PcxPixel(x, y, c.planes, c.palette), 0));
    }
}

// ImageMagick writes a picture with alpha as a PCX of four planes (red, green, blue, alpha): it reads
// back as the picture laid on white.
TEST_F(ImageIOTest, PcxOfFourPlanesFromImageMagick)
{
    // The test is skipped when ImageMagick's convert is not on the path.
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    QImage source(41, 13, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            // Halving x makes pairs of equal colour, so ImageMagick's run-length coder has runs to
            // code.
            const TRgb c = Pattern(x / 2, y);
            source.setPixel(x, y, qRgba(c.r, c.g, c.b, PcxAlpha(x, y)));
        }
    const QString png = dir.filePath(QStringLiteral("alpha.png"));
    const QString pcx = dir.filePath(QStringLiteral("alpha.pcx"));
    // The source is saved as PNG with its alpha, and convert turns it into a PCX.
    ASSERT_TRUE(source.save(png));
    QProcess process;
    process.start(convert, {png, pcx});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0);
    // Byte 65 holds the plane count; this makes sure ImageMagick wrote the four-plane kind the
    // test is about.
    ASSERT_EQ(ReadTestFile(pcx).at(65), 4);  // planes
    QImage image;
    ASSERT_TRUE(LoadImageFile(pcx, image));
    ASSERT_EQ(image.size(), source.size());
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QRgb s = source.pixel(x, y);
            const int a = qAlpha(s);
            // The expected pixel is the source colour laid on white with its own alpha, with no
            // tolerance.
            ASSERT_TRUE(PixelNear(image, x, y, {LaidOnWhite(qRed(s), a), LaidOnWhite(qGreen(s), a), LaidOnWhite(qBlue(s), a)}, 0))
                << x << "," << y;
        }
}

TEST_F(ImageIOTest, PcxKindsNotReadAreRefused)
{
    // A 4-bit file: byte 3 is the bits per pixel.
    QByteArray fourBit = MakePcx(8, 8, 1);
    fourBit[3] = 4;
    // Two planes, a plane count the reader does not take.
    QByteArray twoPlanes = MakePcx(8, 8, 3);
    twoPlanes[65] = 2;
    // The first byte is no longer the PCX tag.
    QByteArray notPcx = MakePcx(8, 8, 3);
    notPcx[0] = 0x0B;
    // Bytes per line of 4, fewer than the 8 pixels of a line.
    QByteArray narrowLines = MakePcx(8, 8, 3);
    narrowLines[66] = 4;
    // A coding number other than 0 and 1.
    QByteArray unknownCoding = MakePcx(8, 8, 3);
    unknownCoding[2] = 2;
    // Stored rows (coding 0) one byte short of the picture.
    QByteArray shortStored = MakePcx(8, 8, 3).left(128);
    shortStored[2] = 0;
    shortStored.append(8 * 3 * 8 - 1, 'x');
    // Each broken file must fail and leave the image null.
    for (const QByteArray& bytes : {fourBit, twoPlanes, notPcx, narrowLines, unknownCoding, shortStored}) {
        QImage image;
        EXPECT_FALSE(LoadImageFile(Write(QStringLiteral("x.pcx"), bytes), image));
        EXPECT_TRUE(image.isNull());
    }
}

// ---- JPEG colour spaces

TEST_F(ImageIOTest, JpegColourSpacesDecode)
{
    struct TCase {
        const char* what;
        J_COLOR_SPACE input, stored;
        std::vector<std::uint8_t> pixel;
        TRgb want;
        bool progressive;
    };
    // The CMYK samples are inverted (255 means no ink). So {255, 0, 0, 255} is full magenta and
    // yellow with no cyan or black, which shows as red. {255, 255, 255, 128} is black at half,
    // which shows as grey 128. The YCCK case is stored as YCCK and coded progressively.
    const TCase cases[] = {
        {"grey", JCS_GRAYSCALE, JCS_UNKNOWN, {90}, {90, 90, 90}, false},
        {"grey progressive", JCS_GRAYSCALE, JCS_UNKNOWN, {200}, {200, 200, 200}, true},
        {"ycbcr", JCS_RGB, JCS_UNKNOWN, {200, 60, 20}, {200, 60, 20}, false},
        {"rgb stored as rgb", JCS_RGB, JCS_RGB, {10, 120, 240}, {10, 120, 240}, false},
        {"cmyk", JCS_CMYK, JCS_UNKNOWN, {255, 0, 0, 255}, {255, 0, 0}, false},
        {"cmyk with k", JCS_CMYK, JCS_UNKNOWN, {255, 255, 255, 128}, {128, 128, 128}, false},
        {"ycck", JCS_CMYK, JCS_YCCK, {0, 255, 255, 255}, {0, 255, 255}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case is 40 × 50 and is written under a .jpeg name.
        const QByteArray jpeg = MakeJpeg(40, 50, c.input, c.stored, c.pixel, c.progressive);
        const QString path = Write(QStringLiteral("j.jpeg"), jpeg);
        QImage image;
        std::vector<int> progress;
        TLoadOptions options;
        options.OnProgress = [&](int p) { progress.push_back(p); };
        ASSERT_TRUE(LoadImageFile(path, image, options));
        ASSERT_EQ(image.size(), QSize(40, 50));
        // Both corners are checked within 3 levels, which allows for the JPEG coding of a flat
        // colour.
        EXPECT_TRUE(PixelNear(image, 0, 0, c.want, 3));
        EXPECT_TRUE(PixelNear(image, 39, 49, c.want, 3));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

// A CMYK JPEG as ImageMagick writes it (Adobe marker, inverted samples) shows the colour it was made of.
TEST_F(ImageIOTest, ImageMagickCmykJpegDecodes)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    const QString path = dir.filePath(QStringLiteral("im.jpg"));
    QProcess process;
    // Makes a 24 × 16 picture of one colour, converted to CMYK and saved at quality 100.
    process.start(convert, {QStringLiteral("-size"), QStringLiteral("24x16"), QStringLiteral("xc:rgb(200,100,50)"),
                            QStringLiteral("-colorspace"), QStringLiteral("CMYK"), QStringLiteral("-quality"),
                            QStringLiteral("100"), path});
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0);
    QImage image;
    ASSERT_TRUE(LoadImageFile(path, image));
    ASSERT_EQ(image.size(), QSize(24, 16));
    // The tolerance is 4 levels for a colour that made the round trip from RGB to CMYK and back.
    EXPECT_TRUE(PixelNear(image, 12, 8, {200, 100, 50}, 4));
}

// A 24-megapixel picture of gradients and fine noise, arithmetic-coded by cjpeg, loads whole and as
// a thumbnail: the check that refuses arithmetic-coded files far too short for their frame leaves a
// photograph alone.
TEST_F(ImageIOTest, LargeArithmeticJpegLoads)
{
    const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (cjpeg.isEmpty())
        GTEST_SKIP() << "cjpeg is not installed";
    // Builds a 6000 × 4000 binary PPM in memory: red grows across, green grows down, and blue
    // carries a fine pattern in 96..159.
    constexpr int kWidth = 6000, kHeight = 4000;
    QByteArray ppm = "P6\n" + QByteArray::number(kWidth) + " " + QByteArray::number(kHeight) + "\n255\n";
    const qsizetype start = ppm.size();
    // Makes room for 72,000,000 bytes of pixels after the header.
    ppm.resize(start + qsizetype(kWidth) * kHeight * 3);
    auto* p = reinterpret_cast<uchar*>(ppm.data() + start);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x, p += 3) {
            p[0] = uchar(x * 255 / kWidth);
            p[1] = uchar(y * 255 / kHeight);
            p[2] = uchar(96 + (((x * 7) ^ (y * 13)) & 63));
        }
    const QString source = dir.filePath(QStringLiteral("large.ppm"));
    const QString path = dir.filePath(QStringLiteral("large.jpg"));
    ASSERT_TRUE(WriteTestFile(source, ppm));
    // Frees the source buffer before the decode, so the test does not hold both pictures at once.
    ppm = QByteArray();
    QProcess process;
    // -arithmetic makes cjpeg use arithmetic coding.
    process.start(cjpeg, {QStringLiteral("-arithmetic"), QStringLiteral("-outfile"), path, source});
    // Allows cjpeg up to two minutes to code 24 megapixels.
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0);
    QImage image;
    // On failure the file size is printed, the figure a check on short arithmetic-coded files
    // would go by.
    ASSERT_TRUE(LoadImageFile(path, image)) << QFileInfo(path).size() << " bytes";
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    // At the centre red is 3000×255/6000 = 127 and green is 2000×255/4000 = 127. The tolerance of
    // 12 allows for JPEG's loss on the blue noise.
    EXPECT_TRUE(PixelNear(image, 3000, 2000, {127, 127, 96 + (((3000 * 7) ^ (2000 * 13)) & 63)}, 12));
    QImage thumb;
    int width = 0, height = 0;
    // The same file must also give a thumbnail, which takes another way to the decode.
    EXPECT_TRUE(MakeThumbnail(path, thumb, width, height, fkJpeg));
    // At 160 wide the 3:2 picture is 106.67 high, which the expectation takes as 107.
    EXPECT_EQ(thumb.size(), QSize(160, 107));
}

// ---- TGA

// TGA files made by ImageMagick, stored and run-length coded, rows from the top and from the bottom
// (it writes its rows as it holds them, and names the corner it is told), without the footer of the
// format's version 2.0, read back pixel for pixel under every name the format goes by (the kinds
// themselves are tested with the reader, tests/formats/TgaReaderTest.cpp). A file cut inside its
// header or short of its pixels fails and leaves the bitmap alone.
TEST_F(ImageIOTest, TgaFilesReadUnderEveryName)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    // A 37 × 23 picture whose pixels differ in every row and column, saved as PPM for convert to
    // read.
    QImage source(37, 23, QImage::Format_RGB888);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixelColor(x, y, QColor(x * 7, y * 11, (x * y) % 256));
    const QString ppm = dir.filePath(QStringLiteral("source.ppm"));
    ASSERT_TRUE(source.save(ppm, "PPM"));
    // Runs convert with the given options and the tga: prefix, so that TGA is written whatever the
    // name, and returns the bytes of the result.
    const auto make = [&](const QString& name, const QStringList& how) {
        QProcess process;
        process.start(convert, QStringList{ppm} + how + QStringList{QStringLiteral("tga:") + dir.filePath(name)});
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
        return ReadTestFile(dir.filePath(name));
    };
    // Three kinds are made: stored from the top, stored from the bottom, and run-length coded from
    // the bottom.
    const struct {
        const char* name;
        QStringList how;
    } made[] = {
        {"top-down", {QStringLiteral("-orient"), QStringLiteral("TopLeft"), QStringLiteral("-compress"), QStringLiteral("None")}},
        {"bottom-up", {QStringLiteral("-flip"), QStringLiteral("-orient"), QStringLiteral("BottomLeft"), QStringLiteral("-compress"), QStringLiteral("None")}},
        {"run-length", {QStringLiteral("-flip"), QStringLiteral("-orient"), QStringLiteral("BottomLeft"), QStringLiteral("-compress"), QStringLiteral("RLE")}},
    };
    std::vector<QByteArray> refused;
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        const QByteArray bytes = make(QString::fromLatin1(m.name), m.how);
        // The footer's signature string is 17 characters; the 18 bytes include the literal's
        // terminating zero. The file must end without it, so a reader that needed the footer would
        // fail here.
        ASSERT_FALSE(bytes.endsWith(QByteArray("TRUEVISION-XFILE.", 18)));
        // The same bytes must load under every name the loader gives to TGA, and in either case.
        for (const char* ext : {"tga", "targa", "vda", "icb", "vst", "win", "TGA"}) {
            SCOPED_TRACE(ext);
            QImage image;
            ASSERT_TRUE(LoadImageFile(Write(QStringLiteral("p.") + QLatin1String(ext), bytes), image));
            EXPECT_EQ(image.format(), QImage::Format_BGR888);
            // QImage comparison checks every pixel against the source after conversion to the
            // source's format.
            EXPECT_EQ(image.convertToFormat(QImage::Format_RGB888), source);
        }
        // Ten bytes end inside the header.
        refused.push_back(bytes.left(10));
        // Forty bytes short at the end cut into the pixels, since the file has no footer (checked
        // above).
        refused.push_back(bytes.left(bytes.size() - 40));
    }
    for (const QByteArray& bytes : refused) {
        // A green 2 × 2 bitmap whose pixels must survive the failed load.
        QImage untouched(2, 2, QImage::Format_BGR888);
        untouched.fill(Qt::green);
        const QImage before = untouched;
        EXPECT_FALSE(LoadImageFile(Write(QStringLiteral("refused.tga"), bytes), untouched));
        EXPECT_EQ(untouched, before);
    }
}

// ---- damaged and hostile files

TEST_F(ImageIOTest, EmptyAndUnreadableFilesFail)
{
    // Each extension, known or not, is tried with an empty file and with a file that does not
    // exist.
    for (const char* name : {"e.jpg", "e.png", "e.bmp", "e.pcx", "e.jp2", "e.xyz"}) {
        QImage image;
        EXPECT_FALSE(LoadImageFile(Write(QString::fromLatin1(name), {}), image)) << name;
        EXPECT_FALSE(LoadImageFile(dir.filePath(QStringLiteral("missing-") + QString::fromLatin1(name)), image));
        // Neither failure may produce a picture.
        EXPECT_TRUE(image.isNull());
    }
}

// Truncated and byte-flipped files load or fail, never crash; a failure leaves the bitmap alone.
TEST_F(ImageIOTest, DamagedFilesNeverCrash)
{
    struct TSource {
        QString name;
        QByteArray bytes;
    };
    // Real and built files, several of them progressive, interlaced or CMYK.
    const std::vector<TSource> sources = {
        {QStringLiteral("d.jpg"), ReadTestFile(Fixture("NikonD70.jpg"))},
        {QStringLiteral("d.jpg"), MakeJpeg(64, 64, JCS_RGB, JCS_UNKNOWN, {1, 2, 3}, true)},
        {QStringLiteral("d.jpg"), MakeJpeg(32, 32, JCS_CMYK, JCS_UNKNOWN, {1, 2, 3, 4})},
        {QStringLiteral("d.png"), MakePng(30, 20, PNG_COLOR_TYPE_RGB_ALPHA, 8, true)},
        {QStringLiteral("d.png"), ReadTestFile(Fixture("PNG.png"))},
        {QStringLiteral("d.bmp"), ReadTestFile(Fixture("BMP.bmp"))},
        {QStringLiteral("d.pcx"), MakePcx(20, 10, 1)},
        {QStringLiteral("d.pcx"), MakePcx(20, 10, 3)},
        {QStringLiteral("d.jp2"), ReadTestFile(Fixture("Jpeg2000.jp2"))},
    };
    // A fixed seed makes the damaged variants the same on every run, so a failure can be
    // reproduced.
    std::uint32_t seed = 12345;
    // A 32-bit linear congruential step; unsigned arithmetic wraps, which is defined.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const TSource& s : sources) {
        // Sources over 100 bytes keep the small cuts below inside the file.
        ASSERT_GT(s.bytes.size(), 100);
        std::vector<QByteArray> variants;
        // Cuts at 1, 2, 10, 40 and 130 bytes, at half, at three quarters and one byte short of the
        // end.
        for (qsizetype cut : {qsizetype(1), qsizetype(2), qsizetype(10), qsizetype(40), qsizetype(130),
                              s.bytes.size() / 2, s.bytes.size() * 3 / 4, s.bytes.size() - 1})
            variants.push_back(s.bytes.left(cut));
        // Twelve more variants, each with four single-bit flips at pseudo-random positions; each
        // flip takes one draw for the position and one for the bit.
        for (int v = 0; v < 12; ++v) {
            QByteArray flipped = s.bytes;
            for (int k = 0; k < 4; ++k)
                flipped[qsizetype(next() % std::uint32_t(flipped.size()))] ^= char(1 << (next() % 8));
            variants.push_back(flipped);
        }
        for (const QByteArray& bytes : variants) {
            const QString path = Write(s.name, bytes);
            // The bitmap starts as a 1 × 1 picture, so that a failure can be told by its unchanged
            // cacheKey.
            QImage image(1, 1, QImage::Format_BGR888);
            const qint64 key = image.cacheKey();
            // A damaged file may still load, but then it must give a non-null BGR888 picture.
            if (LoadImageFile(path, image)) {
                EXPECT_EQ(image.format(), QImage::Format_BGR888);
                EXPECT_FALSE(image.isNull());
            } else {
                EXPECT_EQ(image.cacheKey(), key);
            }
        }
    }
    // Stray bytes between two segments are skipped as libjpeg skips them.
    QByteArray stray = MakeJpeg(16, 16, JCS_RGB, JCS_UNKNOWN, {10, 200, 30});
    // The segment after the two-byte SOI starts at offset 2, and its big-endian length at offsets
    // 4 and 5 counts itself. Its end is therefore 4 plus that length; for example, a length of 16
    // puts it at 20.
    const int app0End = 4 + ((uchar(stray[4]) << 8) | uchar(stray[5]));
    // Three zero bytes stand between that segment and the next marker.
    stray.insert(app0End, QByteArray(3, '\0'));
    QImage strayImage;
    ASSERT_TRUE(LoadImageFile(Write(QStringLiteral("s.jpg"), stray), strayImage));
    EXPECT_TRUE(PixelNear(strayImage, 8, 8, {10, 200, 30}, 3));
    // A PCX without its last bytes misses picture data and fails.
    QImage image;
    // Five bytes short at the end: the three-plane PCX has no palette trailer, so the cut takes
    // picture data.
    EXPECT_FALSE(LoadImageFile(Write(QStringLiteral("t.pcx"), MakePcx(20, 10, 3).chopped(5)), image));
}

// Headers that announce pictures beyond the pixel limit are refused before any row is read.
TEST_F(ImageIOTest, HugeDimensionsAreRefused)
{
    // A well-formed PNG that declares the given size as 8-bit RGB with 16 bytes of data; only the
    // size can make it fail.
    auto png = [](std::uint32_t w, std::uint32_t h) {
        QByteArray ihdr = Be32(w) + Be32(h) + QByteArray("\x08\x02\x00\x00\x00", 5);
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) + Chunk("IDAT", QByteArray(16, 'x'))
            + Chunk("IEND", {});
    };
    // A 54-byte BMP header (14 bytes of file header and 40 of info header) for 24-bit pixels, with
    // only 64 bytes of data after it.
    auto bmp = [](std::uint32_t w, std::uint32_t h) {
        return QByteArray("BM", 2) + Le(54 + 64, 4) + Le(0, 4) + Le(54, 4) + Le(40, 4) + Le(w, 4) + Le(h, 4)
            + Le(1, 2) + Le(24, 2) + Le(0, 4) + Le(0, 4) + Le(2835, 4) + Le(2835, 4) + Le(0, 4) + Le(0, 4)
            + QByteArray(64, '\0');
    };
    // Patches the SOF0 segment of a real 16 × 16 JPEG. After the marker come a two-byte length and
    // a one-byte precision, so the height is at offsets 5 and 6 and the width at 7 and 8.
    auto jpeg = [](std::uint16_t w, std::uint16_t h) {
        QByteArray j = MakeJpeg(16, 16, JCS_RGB, JCS_UNKNOWN, {5, 6, 7});
        const qsizetype sof = j.indexOf(QByteArray("\xFF\xC0", 2));
        j[sof + 5] = char(h >> 8);
        j[sof + 6] = char(h & 0xFF);
        j[sof + 7] = char(w >> 8);
        j[sof + 8] = char(w & 0xFF);
        return j;
    };
    // Writes the largest column and row as the size minus one, and bytes per line equal to the
    // width, at the header offsets MakePcx uses.
    auto pcx = [](std::uint16_t w, std::uint16_t h) {
        QByteArray p = MakePcx(8, 8, 3);
        p[8] = char((w - 1) & 0xFF);
        p[9] = char((w - 1) >> 8);
        p[10] = char((h - 1) & 0xFF);
        p[11] = char((h - 1) >> 8);
        p[66] = char(w & 0xFF);
        p[67] = char(w >> 8);
        return p;
    };
    // The cases run from far over the limit to 20000 × 10001 = 200,020,000 pixels, just past 200
    // megapixels, and include widths near the largest signed 32-bit value.
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {QStringLiteral("h.png"), png(1000000, 1000000)},
        {QStringLiteral("h.png"), png(20000, 10001)},  // just over 200 megapixels
        {QStringLiteral("h.png"), png(0x7FFFFFFF, 1)},
        {QStringLiteral("h.bmp"), bmp(50000, 50000)},
        {QStringLiteral("h.bmp"), bmp(0x7FFFFFFF, 2)},
        {QStringLiteral("h.jpg"), jpeg(65000, 65000)},
        {QStringLiteral("h.jpg"), jpeg(20000, 10001)},
        {QStringLiteral("h.pcx"), pcx(65535, 65535)},
    };
    for (const auto& [name, bytes] : cases) {
        QImage image;
        std::vector<int> progress;
        TLoadOptions options;
        options.OnProgress = [&](int p) { progress.push_back(p); };
        EXPECT_FALSE(LoadImageFile(Write(name, bytes), image, options)) << name.toStdString();
        // No progress may be reported, which shows the refusal came from the header, before any
        // row was decoded.
        EXPECT_TRUE(progress.empty()) << name.toStdString();
        EXPECT_TRUE(image.isNull());
    }
}

// The pixel limit is honoured by every reader: the 8 x 8 and 16 x 16 fixtures open with exactly
// their pixel count allowed and not with one fewer.
TEST_F(ImageIOTest, PixelLimitAppliesToEveryFormat)
{
    // Each file comes with its exact pixel count: 8 × 8 = 64 or 16 × 16 = 256.
    const std::vector<std::pair<QString, std::uint64_t>> cases = {
        {Fixture("Writer.jpg"), 64},
        {Write(QStringLiteral("c.jpg"), MakeJpeg(8, 8, JCS_CMYK, JCS_UNKNOWN, {1, 2, 3, 4})), 64},
        {Fixture("BMP.bmp"), 64},
        {Fixture("PCX.pcx"), 64},
        {Fixture("PNG.png"), 256},
        {Fixture("Jpeg2000.jp2"), 256},
    };
    for (const auto& [path, pixels] : cases) {
        SCOPED_TRACE(path.toStdString());
        QImage image;
        TLoadOptions options;
        // One pixel under the count must fail and leave the image null.
        options.MaxPixels = pixels - 1;
        EXPECT_FALSE(LoadImageFile(path, image, options));
        EXPECT_TRUE(image.isNull());
        // The limit is inclusive: exactly the picture's count loads.
        options.MaxPixels = pixels;
        EXPECT_TRUE(LoadImageFile(path, image, options));
    }
}

// ---- abort, progress, threads

TEST_F(ImageIOTest, AbortStopsTheDecode)
{
    const std::vector<QString> paths = {
        Write(QStringLiteral("a.jpg"), MakeJpeg(64, 400, JCS_RGB, JCS_UNKNOWN, {9, 9, 9})),
        Write(QStringLiteral("c.jpg"), MakeJpeg(64, 400, JCS_CMYK, JCS_UNKNOWN, {9, 9, 9, 9})),
        Write(QStringLiteral("a.png"), MakePng(64, 400, PNG_COLOR_TYPE_RGB, 8, false)),
        Write(QStringLiteral("i.png"), MakePng(64, 400, PNG_COLOR_TYPE_RGB_ALPHA, 8, true)),
        Write(QStringLiteral("a.pcx"), MakePcx(64, 400, 3)),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Set before the load: nothing is read.
        std::atomic<bool> abort {true};
        TLoadOptions options;
        options.Abort = &abort;
        QImage image;
        EXPECT_FALSE(LoadImageFile(path, image, options));
        // Set by the first progress report: the decode stops there.
        abort = false;
        int reports = 0;
        options.OnProgress = [&](int) {
            ++reports;
            abort = true;
        };
        EXPECT_FALSE(LoadImageFile(path, image, options));
        // A single report shows the decode stopped right after the abort, with no further
        // progress.
        EXPECT_EQ(reports, 1);
        // The image stays null through both failed loads.
        EXPECT_TRUE(image.isNull());
    }
    std::atomic<bool> abort {true};
    TLoadOptions options;
    options.Abort = &abort;
    // The BMP and JPEG 2000 readers are checked only with the abort set beforehand.
    for (const char* name : {"BMP.bmp", "Jpeg2000.jp2"}) {
        QImage image;
        EXPECT_FALSE(LoadImageFile(Fixture(name), image, options)) << name;
    }
}

// Loads on several threads at once give the same pictures as one at a time.
TEST_F(ImageIOTest, LoadsOnWorkerThreads)
{
    const QByteArray cmyk = MakeJpeg(30, 30, JCS_CMYK, JCS_UNKNOWN, {200, 100, 50, 255});
    const std::vector<QString> paths = {Fixture("NikonD70.jpg"), Fixture("PNG.png"),      Fixture("BMP.bmp"),
                                        Fixture("PCX.pcx"),      Fixture("Jpeg2000.jp2"),
                                        Write(QStringLiteral("c.jpg"), cmyk)};
    // Loaded one at a time first; these are the pictures every thread must reproduce.
    std::vector<QImage> expected(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        ASSERT_TRUE(LoadImageFile(paths[i], expected[i]));
    std::atomic<int> mismatches {0};
    std::vector<std::thread> threads;
    // Four threads, each loading all six files five times: 120 loads that run at once.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 5; ++round)
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    QImage image;
                    // A failed load or any pixel difference from the serial result counts as a
                    // mismatch; the count is atomic because every thread adds to it.
                    if (!LoadImageFile(paths[i], image) || image != expected[i])
                        ++mismatches;
                }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
}

// ---- extensions

TEST_F(ImageIOTest, ExtensionsChooseTheReader)
{
    const QByteArray jpeg = ReadTestFile(Fixture("NikonD70.jpg"));
    const QByteArray png = ReadTestFile(Fixture("PNG.png"));
    struct TCase {
        const char* name;
        const QByteArray* bytes;
        bool loads;
    };
    // Extensions select the reader: the JPEG reader accepts any case of its names, and the TIFF,
    // PSD and RAW names or the PNG name refuse JPEG bytes.
    const TCase cases[] = {
        {"a.JPG", &jpeg, true},   {"a.Jpe", &jpeg, true},   {"a.jfif", &jpeg, true}, {"a.jpeg", &jpeg, true},
        {"a.tif", &jpeg, false},  {"a.TIFF", &jpeg, false}, {"a.psd", &jpeg, false}, {"a.nef", &jpeg, false},
        {"a.CR2", &jpeg, false},  {"a.raf", &jpeg, false},  {"a.x3f", &jpeg, false},
        {"a.png", &jpeg, false},  // the PNG reader does not take a JPEG
        {"a.xyz", &png, true},    // other extensions go to Qt's readers, which look at the content
        {"noextension", &png, true},
    };
    // 300 bytes of (37i + 11) mod 256, content no reader recognises.
    QByteArray noise(300, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char(i * 37 + 11);
    for (const TCase& c : cases) {
        QImage image;
        EXPECT_EQ(LoadImageFile(Write(QString::fromLatin1(c.name), *c.bytes), image), c.loads) << c.name;
    }
    QImage image;
    // Under an unknown extension the content is sniffed, and noise is refused.
    EXPECT_FALSE(LoadImageFile(Write(QStringLiteral("n.xyz"), noise), image));
}

// ---- saving

TEST_F(ImageIOTest, SavedPicturesReadBack)
{
    QImage picture(45, 31, QImage::Format_BGR888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Dividing by 8 gives 8 × 8 blocks of one colour, which JPEG codes with little loss.
            const TRgb c = Pattern(x / 8, y / 8);  // smooth enough for JPEG
            uchar* p = picture.scanLine(y) + x * 3;
            p[0] = uchar(c.b);
            p[1] = uchar(c.g);
            p[2] = uchar(c.r);
        }
    struct TCase {
        const char* name;
        int tolerance;
    };
    for (const TCase& c : {TCase {"s.png", 0}, TCase {"s.BMP", 0}, TCase {"s.jpg", 40}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // A file already exists under the name, so each save must replace it.
        ASSERT_TRUE(Write(QString::fromLatin1(c.name), "old contents").size() > 0);
        // The quality matters only for JPEG here.
        ASSERT_TRUE(SaveImageFile(path, picture, 95));
        QImage back;
        ASSERT_TRUE(LoadImageFile(path, back));
        ASSERT_EQ(back.size(), picture.size());
        int worst = 0;
        // Compares every byte of every row, so each of the three components counts.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width() * 3; ++x)
                worst = std::max(worst, std::abs(int(back.constScanLine(y)[x]) - int(picture.constScanLine(y)[x])));
        // PNG and BMP must come back exactly; JPEG may differ by up to 40 levels.
        EXPECT_LE(worst, c.tolerance);
    }
    // A lower quality gives a smaller file.
    const QString low = dir.filePath(QStringLiteral("low.jpg"));
    // At quality 10 the same picture must give a smaller file than at 95.
    ASSERT_TRUE(SaveImageFile(low, picture, 10));
    EXPECT_LT(QFileInfo(low).size(), QFileInfo(dir.filePath(QStringLiteral("s.jpg"))).size());
}

TEST_F(ImageIOTest, FailedSavesLeaveNothingBehind)
{
    QImage picture(4, 4, QImage::Format_BGR888);
    picture.fill(Qt::red);
    // GIF is not a format the saver writes, so the existing file must keep its bytes.
    const QString existing = Write(QStringLiteral("keep.gif"), "old");
    EXPECT_FALSE(SaveImageFile(existing, picture, 90));
    EXPECT_EQ(ReadTestFile(existing), QByteArray("old"));
    // A null picture cannot be saved.
    EXPECT_FALSE(SaveImageFile(dir.filePath(QStringLiteral("null.png")), QImage(), 90));
    // A save into a folder that does not exist fails.
    EXPECT_FALSE(SaveImageFile(dir.filePath(QStringLiteral("no/such/folder/p.png")), picture, 90));
    // Only the original file remains: no failed save leaves a new or partly written file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("keep.gif")});
}


// ---- rows shown while loading

// A JPEG whose every 8 x 8 block differs, so that a row written twice or out of place shows.
QByteArray DetailedJpeg(int width, int height, bool progressive)
{
    // The quality is left at TPicture's default.
    exif_test::TPicture p;
    p.width = width;
    p.height = height;
    p.progressive = progressive;
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const TRgb c = Pattern(x, y);
            // Each pixel is Pattern, so neighbouring 8 × 8 blocks differ and a misplaced row
            // shows.
            samples.insert(samples.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
        }
    return exif_test::Encode(p, samples);
}

// The copy kept from OnRowsTarget shares the result's pixels; whenever a percent is reported, the rows it
// covers already hold their final values (checked against the finished picture, row by row).
TEST_F(ImageIOTest, RowsTargetSharesTheFinishedRows)
{
    struct TCase {
        const char* name;
        QByteArray bytes;
    };
    const TCase cases[] = {
        {"b.jpg", DetailedJpeg(96, 600, false)},
        {"p.jpg", DetailedJpeg(96, 600, true)},
        {"a.png", MakePng(96, 600, PNG_COLOR_TYPE_RGB, 8, false)},
        {"t.png", MakePng(96, 600, PNG_COLOR_TYPE_RGB_ALPHA, 8, false)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QString::fromLatin1(c.name), c.bytes);
        QImage reference;
        // The reference is a load without callbacks, against which every row is compared.
        ASSERT_TRUE(LoadImageFile(path, reference));

        QImage kept;
        int targets = 0;
        std::vector<int> percents;
        bool rowsFinal = true;
        TLoadOptions options;
        // Must be called once, with a bitmap of the full size, before any progress is reported.
        options.OnRowsTarget = [&](const QImage& bitmap) {
            ++targets;
            // Keeps a copy that the tests expect to share pixels with the bitmap being filled.
            kept = bitmap;
            EXPECT_EQ(bitmap.size(), reference.size());
            EXPECT_TRUE(percents.empty());
        };
        options.OnProgress = [&](int percent) {
            percents.push_back(percent);
            // Converts the percent to whole rows; for example, 25% of 600 rows is 150. The product
            // is taken in 64 bits.
            const int rows = int(std::int64_t(percent) * kept.height() / 100);
            // Stops comparing at the first row that differs, so rowsFinal records the first
            // failure.
            for (int y = 0; y < rows && rowsFinal; ++y)
                rowsFinal = std::memcmp(kept.constScanLine(y), reference.constScanLine(y), std::size_t(kept.width()) * 3) == 0;
        };
        QImage image;
        ASSERT_TRUE(LoadImageFile(path, image, options));
        EXPECT_EQ(targets, 1);
        EXPECT_TRUE(rowsFinal);
        ASSERT_FALSE(percents.empty());
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 100);
        // The same cacheKey and the same bits address show that the kept copy is the result's
        // buffer, not a copy of it.
        EXPECT_EQ(kept.cacheKey(), image.cacheKey());
        EXPECT_EQ(kept.constBits(), image.constBits());
        // The callbacks must not change the outcome: the picture equals the plain load.
        EXPECT_EQ(image, reference);
    }
}

// The rows reported done are read on another thread while the decoder goes on writing the rest, as the picture
// page shows them.
TEST_F(ImageIOTest, RowsTargetIsReadWhileLoading)
{
    // A large baseline JPEG gives the worker many progress steps to race with.
    const QString path = Write(QStringLiteral("b.jpg"), DetailedJpeg(256, 1600, false));
    QImage reference;
    ASSERT_TRUE(LoadImageFile(path, reference));
    QImage kept;
    std::atomic<bool> targetReady {false};
    std::atomic<int> percentDone {0};
    std::atomic<bool> finished {false};
    TLoadOptions options;
    options.OnRowsTarget = [&](const QImage& bitmap) {
        kept = bitmap;
        // The release store publishes kept; the main thread reads kept only after its acquire load
        // sees the flag.
        targetReady.store(true, std::memory_order_release);
    };
    // The percent is published with release, so the rows it covers are visible to the thread that
    // acquires it.
    options.OnProgress = [&](int percent) { percentDone.store(percent, std::memory_order_release); };
    QImage image;
    bool loaded = false;
    std::thread worker([&] {
        loaded = LoadImageFile(path, image, options);
        finished.store(true, std::memory_order_release);
    });
    int checked = 0;
    bool same = true;
    // Polls until the worker finishes, checking the newly reported rows each time round.
    while (!finished.load(std::memory_order_acquire)) {
        if (!targetReady.load(std::memory_order_acquire))
            continue;
        // The rows covered by the latest percent; rows below that count may still be written.
        const int rows = percentDone.load(std::memory_order_acquire) * kept.height() / 100;
        // checked carries on from where the last pass stopped, so each row is compared once, after
        // it is reported done.
        for (; checked < rows; ++checked)
            same = same && std::memcmp(kept.constScanLine(checked), reference.constScanLine(checked),
                                       std::size_t(kept.width()) * 3) == 0;
    }
    worker.join();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(same);
    EXPECT_EQ(image, reference);
    // The rows read while the load ran were the result's own memory.
    EXPECT_EQ(kept.constBits(), image.constBits());
}

// New bitmaps, small or large (those on memory of their own), are ordinary QImages: every byte of their rows
// writable, copies detach from them.
TEST_F(ImageIOTest, NewBitmapsBehaveAsQImages)
{
    struct TCase {
        int width, height;
        QImage::Format format;
    };
    // Covers one pixel, a tiny picture, large pictures in several formats, and a one-bit A4 page
    // at 600 dpi.
    const TCase cases[] = {{1, 1, QImage::Format_BGR888},      {3, 5, QImage::Format_BGR888},
                           {2001, 1500, QImage::Format_BGR888}, {4001, 1001, QImage::Format_RGB32},
                           {1500, 1500, QImage::Format_ARGB32_Premultiplied},
                           // A huge page and a tail in small pages; an A4 fax page at 600 dpi.
                           {1201, 1001, QImage::Format_BGR888},  {4960, 7016, QImage::Format_Mono}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.width);
        QImage bitmap = NewBitmap(c.width, c.height, c.format);
        ASSERT_FALSE(bitmap.isNull());
        EXPECT_EQ(bitmap.size(), QSize(c.width, c.height));
        EXPECT_EQ(bitmap.format(), c.format);
        // Bytes of a row that hold pixels: for the Mono page, 4960 × 1 / 8 = 620.
        const qsizetype used = qsizetype(c.width) * bitmap.depth() / 8;
        ASSERT_GE(bitmap.bytesPerLine(), used);
        for (int y = 0; y < c.height; ++y)
            std::memset(bitmap.scanLine(y), y & 0xFF, std::size_t(used));
        // The copy shares the pixels until it is written.
        QImage copy = bitmap;
        // Writing the copy's last row must detach it from the original.
        std::memset(copy.scanLine(c.height - 1), 0xAB, std::size_t(used));
        // The original keeps its own value, (height - 1) & 255; for the 7016-row page that is 7015
        // & 255 = 103.
        EXPECT_EQ(bitmap.constScanLine(c.height - 1)[used - 1], uchar((c.height - 1) & 0xFF));
        EXPECT_EQ(copy.constScanLine(c.height - 1)[used - 1], 0xAB);
        if (c.height > 1) {
            // The detached copy carries the original's other rows, so its first row still holds 0.
            EXPECT_EQ(copy.constScanLine(0)[0], 0);
        }
    }
    // A zero or negative side, or an invalid format, gives a null image.
    EXPECT_TRUE(NewBitmap(0, 5, QImage::Format_BGR888).isNull());
    EXPECT_TRUE(NewBitmap(5, -1, QImage::Format_RGB32).isNull());
    EXPECT_TRUE(NewBitmap(5, 5, QImage::Format_Invalid).isNull());
}

// Pictures whose rows are not written once each, top to bottom, never hand out their bitmap.
TEST_F(ImageIOTest, RowsTargetOnlyForRowByRowPictures)
{
    // Interlaced PNG, CMYK JPEG, PCX and BMP: each loads without handing out its bitmap while
    // loading.
    const std::vector<QString> paths = {
        Write(QStringLiteral("i.png"), MakePng(64, 64, PNG_COLOR_TYPE_RGB, 8, true)),
        Write(QStringLiteral("c.jpg"), MakeJpeg(32, 32, JCS_CMYK, JCS_UNKNOWN, {1, 2, 3, 4})),
        Write(QStringLiteral("a.pcx"), MakePcx(64, 40, 3)),
        Fixture("BMP.bmp"),
    };
    for (const QString& path : paths) {
        int targets = 0;
        TLoadOptions options;
        // Only counts calls; any call fails the test.
        options.OnRowsTarget = [&](const QImage&) { ++targets; };
        QImage image;
        // Loading itself must still succeed.
        EXPECT_TRUE(LoadImageFile(path, image, options)) << path.toStdString();
        EXPECT_EQ(targets, 0) << path.toStdString();
    }
}

// An abort from the progress handler after the bitmap was handed out fails the load: the caller's bitmap stays
// as it was, the kept copy holds the rows written so far.
TEST_F(ImageIOTest, AbortAfterRowsTargetLeavesTheBitmap)
{
    for (const char* name : {"b.jpg", "a.png"}) {
        SCOPED_TRACE(name);
        // The PNG and the baseline JPEG are both 64 × 800, so there are enough progress steps to
        // stop part way.
        const QString path = Write(QString::fromLatin1(name), std::strcmp(name, "a.png") == 0
                                                                 ? MakePng(64, 800, PNG_COLOR_TYPE_RGB, 8, false)
                                                                 : DetailedJpeg(64, 800, false));
        QImage reference;
        ASSERT_TRUE(LoadImageFile(path, reference));
        std::atomic<bool> abort {false};
        QImage kept;
        int lastPercent = -1;
        TLoadOptions options;
        options.Abort = &abort;
        options.OnRowsTarget = [&](const QImage& bitmap) { kept = bitmap; };
        options.OnProgress = [&](int percent) {
            lastPercent = percent;
            // From 10% on, the abort is set; the decode must stop before it reaches 100.
            if (percent >= 10)
                abort = true;
        };
        // A red 5 × 5 bitmap whose identity, through cacheKey, and size must survive.
        QImage image(5, 5, QImage::Format_BGR888);
        image.fill(Qt::red);
        const qint64 key = image.cacheKey();
        EXPECT_FALSE(LoadImageFile(path, image, options));
        EXPECT_EQ(image.cacheKey(), key);
        EXPECT_EQ(image.size(), QSize(5, 5));
        // At least the report that set the abort was seen, and the load ended before 100.
        EXPECT_GE(lastPercent, 10);
        EXPECT_LT(lastPercent, 100);
        ASSERT_EQ(kept.size(), reference.size());
        // Every row covered by the last percent is already final in the kept copy, even though the
        // load failed.
        for (int y = 0; y < lastPercent * kept.height() / 100; ++y)
            ASSERT_EQ(std::memcmp(kept.constScanLine(y), reference.constScanLine(y), std::size_t(kept.width()) * 3), 0)
                << y;
    }
}

}  // namespace

// Fill bytes (0xFF) may stand before any marker: a 2 MB run in front of the first segment, and runs
// of every short length between segments, still give the picture.
TEST_F(ImageIOTest, JpegFillBytesBeforeMarkers)
{
    // The plain file's decode is the picture each filled file must give.
    const QByteArray plain = MakeJpeg(16, 16, JCS_RGB, JCS_UNKNOWN, {5, 6, 7});
    QImage expected;
    ASSERT_TRUE(LoadImageFile(Write(QStringLiteral("plain.jpg"), plain), expected));
    // Runs of 1, 2, 3 and 255 bytes, and 2 << 20 = 2,097,152 bytes.
    for (int run : {1, 2, 3, 255, 2 << 20}) {
        SCOPED_TRACE(run);
        QByteArray filled = plain;
        // Offset 2 is just after SOI, in front of the first segment's marker.
        filled.insert(2, QByteArray(run, '\xFF'));
        // Before SOF0 go run % 7 more fill bytes: 1, 2 and 3 for the short runs, 3 for 255 and 1
        // for the 2 MB run.
        const qsizetype sof = filled.indexOf(QByteArray("\xFF\xC0", 2));
        filled.insert(sof, QByteArray(run % 7, '\xFF'));
        QImage image;
        ASSERT_TRUE(LoadImageFile(Write(QStringLiteral("filled.jpg"), filled), image));
        // The filled file must decode to the very same pixels.
        EXPECT_EQ(image, expected);
    }
}

// A 6000 x 6000 progressive frame of 490 scans (under the scan limit) in a few kilobytes: its scans
// would pass over every coefficient block 490 times. It fails once it passes the work budget, before
// any output; the same frame with a camera's number of scans loads.
TEST_F(ImageIOTest, ProgressiveJpegScansWithinTheirBudget)
{
    QImage image;
    // 490 scans over a 6000 × 6000 frame must fail before producing output.
    EXPECT_FALSE(LoadImageFile(Write(QStringLiteral("scans.jpg"), exif_test::ManyScansJpeg(6000, 6000, 490)), image));
    // A real progressive picture, with the scans an encoder gives it, loads.
    exif_test::TPicture p;
    // A 1600 × 1200 grey picture coded progressively by the encoder, as an ordinary file of that
    // kind.
    p.width = 1600;
    p.height = 1200;
    p.input = JCS_GRAYSCALE;
    p.components = 1;
    p.progressive = true;
    std::vector<std::uint8_t> samples(static_cast<size_t>(p.width) * p.height);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    // The budget leaves such an ordinary progressive file alone.
    EXPECT_TRUE(LoadImageFile(Write(QStringLiteral("real.jpg"), exif_test::Encode(p, samples)), image));
    EXPECT_EQ(image.size(), QSize(1600, 1200));
}

namespace {
// A camera-like picture: gradients, rings and fine texture with noise, 4:2:0 at quality 92.
QByteArray CameraLikeJpeg(int width, int height, bool progressive = false)
{
    exif_test::TPicture p;
    p.width = width;
    p.height = height;
    p.progressive = progressive;
    p.quality = 92;
    std::vector<std::uint8_t> samples;
    samples.reserve(std::size_t(width) * std::size_t(height) * 3);
    // A fixed seed makes the noise, and so the file, the same on every run.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rings from the sine of the squared distance to the centre, scaled to ±40.
            const double ring = 40 * std::sin(((x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2)) / 4000.0);
            const double texture = 25 * std::sin(x * 0.21) * std::cos(y * 0.17);
            // One value per channel; the sums can leave 0..255 and are clamped below.
            const double base[3] = {60 + 120.0 * y / height + ring + texture, 90 + 0.1 * x - ring + texture,
                                    200 - 0.15 * y + texture};
            for (double v : base) {
                noise = noise * 1664525u + 1013904223u;
                // Keeps the top four bits of the generator, giving noise from -8 to 7.
                const int n = int(noise >> 28) - 8;
                samples.push_back(std::uint8_t(std::clamp(int(v) + n, 0, 255)));
            }
        }
    return exif_test::Encode(p, samples);
}

// The mean difference of the colour bytes of Reduced (32-bit) from Whole (24-bit) reduced by Factor with Factor x
// Factor means, over the pixels both have whole.
double MeanDifferenceFromMeans(const QImage& whole, int factor, const QImage& reduced)
{
    // Only the blocks both pictures hold whole are compared; a rounded-up last column or row of
    // the reduced picture is left out.
    const int w = std::min(whole.width() / factor, reduced.width());
    const int h = std::min(whole.height() / factor, reduced.height());
    double total = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += whole.constScanLine(y * factor + dy)[(x * factor + dx) * 3 + c];
                // A rounded mean; for factor 2 a sum of 10 gives (10 + 2) / 4 = 3.
                const int mean = (sum + factor * factor / 2) / (factor * factor);
                total += std::abs(mean - reduced.constScanLine(y)[x * 4 + c]);
            }
    // The average absolute difference per component over the compared pixels.
    return total / (double(w) * h * 3);
}
} // namespace

// The stand-in of a JPEG is libjpeg's reduced decode: 32-bit with its padding byte at 255, each side the whole
// picture's divided by the denominator the caller chose from the whole size (rounded up), and it looks as the
// whole picture reduced by means does (as the view reduces it): well under a level apart on average.
TEST_F(ImageIOTest, JpegStandInIsTheReducedDecode)
{
    // Odd sides make the reduced sizes round up.
    const QString path = Write(QStringLiteral("big.jpg"), CameraLikeJpeg(1203, 805));
    QImage whole;
    ASSERT_TRUE(LoadImageFile(path, whole));
    for (int denominator : {2, 4, 8}) {
        SCOPED_TRACE(denominator);
        QImage standIn;
        QSize size, asked;
        // The chooser records the size it is asked about and returns the denominator through the
        // comma operator.
        ASSERT_TRUE(LoadJpegStandIn(path, [&](QSize s) { return asked = s, denominator; }, standIn, size));
        EXPECT_EQ(asked, QSize(1203, 805));
        // The size given back is the whole picture's, not the reduced one.
        EXPECT_EQ(size, asked);
        ASSERT_EQ(standIn.format(), QImage::Format_RGB32);
        // Each side is rounded up; with 8, 1203 gives 151 and 805 gives 101.
        EXPECT_EQ(standIn.size(), QSize((1203 + denominator - 1) / denominator, (805 + denominator - 1) / denominator));
        // The padding byte reads as opaque alpha.
        EXPECT_EQ(qAlpha(standIn.pixel(standIn.width() - 1, standIn.height() - 1)), 255);
        // On average, within one level of the whole picture reduced by block means.
        EXPECT_LT(MeanDifferenceFromMeans(whole, denominator, standIn), 1.0);
    }
}

// Only sequential grey, RGB and YCbCr JPEGs get a stand-in, of 2, 4 or 8: the rest leave the picture and size
// untouched.
TEST_F(ImageIOTest, JpegStandInOnlyForSequentialJpegs)
{
    const QString good = Write(QStringLiteral("g.jpg"), MakeJpeg(64, 48, JCS_GRAYSCALE, JCS_UNKNOWN, {77}));
    QImage grey;
    QSize size;
    // Denominator 4 on a 64 × 48 grey picture gives 16 × 12.
    ASSERT_TRUE(LoadJpegStandIn(good, [](QSize) { return 4; }, grey, size));
    EXPECT_EQ(grey.size(), QSize(16, 12));
    EXPECT_NEAR(qRed(grey.pixel(5, 5)), 77, 1);
    // A grey picture gives equal red and blue.
    EXPECT_EQ(qRed(grey.pixel(5, 5)), qBlue(grey.pixel(5, 5)));

    struct TCase {
        QString path;
        int denominator;
    };
    // Progressive, CMYK, PNG and broken files are refused with a valid denominator, and
    // denominators 1, 3 and 16 on a good file.
    const TCase cases[] = {
        {Write(QStringLiteral("p.jpg"), MakeJpeg(64, 48, JCS_RGB, JCS_UNKNOWN, {1, 2, 3}, true)), 2},
        {Write(QStringLiteral("c.jpg"), MakeJpeg(64, 48, JCS_CMYK, JCS_UNKNOWN, {1, 2, 3, 4})), 2},
        {Write(QStringLiteral("n.png"), MakePng(64, 48, PNG_COLOR_TYPE_RGB, 8, false)), 2},
        {Write(QStringLiteral("broken.jpg"), QByteArray("\xFF\xD8\xFF\xE0 broken", 12)), 2},
        {good, 1},
        {good, 3},
        {good, 16},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " " + std::to_string(c.denominator));
        // A red 3 × 3 bitmap and a 7 × 7 size, both of which a refusal must leave untouched.
        QImage bitmap(3, 3, QImage::Format_RGB32);
        bitmap.fill(Qt::red);
        QSize untouched(7, 7);
        EXPECT_FALSE(LoadJpegStandIn(c.path, [&](QSize) { return c.denominator; }, bitmap, untouched));
        EXPECT_EQ(bitmap.size(), QSize(3, 3));
        EXPECT_EQ(untouched, QSize(7, 7));
    }
    // An abort set beforehand fails the call and leaves the bitmap null.
    std::atomic<bool> abort {true};
    TLoadOptions options;
    options.Abort = &abort;
    QImage aborted;
    EXPECT_FALSE(LoadJpegStandIn(good, [](QSize) { return 2; }, aborted, size, options));
    EXPECT_TRUE(aborted.isNull());
}

namespace {
int DpiOf(const QImage& image, bool down = false)
{
    // Converts dots per metre to dots per inch, rounded: 11811 × 0.0254 = 299.9994, which gives
    // 300.
    return int(std::lround((down ? image.dotsPerMeterY() : image.dotsPerMeterX()) * 0.0254));
}
} // namespace

// A picture keeps the resolution of its file when it is read, and a save writes it: files of each
// kind made by ImageMagick at a resolution (a fax-coded TIFF of 600 dpi among them) are read at it
// and saved at it in every kind that is written; a file without one is read, and saved, at 72 dpi.
TEST_F(ImageIOTest, SavedPicturesKeepTheirResolution)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    // Each case gives the options for convert and the resolution the file should read at. A
    // density of 100 per centimetre gives 254 dpi, and the files with no resolution read at 72.
    const struct {
        const char* Name;
        QStringList Args; // after the picture, before the file
        int DpiX, DpiY;
    } cases[] = {
        {"a.jpg", {"-density", "300", "-units", "PixelsPerInch"}, 300, 300},
        {"b.tif", {"-density", "300x150", "-units", "PixelsPerInch"}, 300, 150},
        {"fax.tif", {"-monochrome", "-compress", "Fax", "-density", "600", "-units", "PixelsPerInch"}, 600, 600},
        {"c.png", {"-density", "300", "-units", "PixelsPerInch"}, 300, 300},
        {"d.bmp", {"-density", "300", "-units", "PixelsPerInch"}, 300, 300},
        {"e.pcx", {"-density", "300", "-units", "PixelsPerInch"}, 300, 300},
        {"f.jpg", {"-density", "100", "-units", "PixelsPerCentimeter"}, 254, 254},
        {"none.jpg", {"-units", "Undefined"}, 72, 72},
        {"none.png", {"-strip"}, 72, 72},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        QProcess process;
        // Makes a 64 × 48 white-to-black gradient with the case's options.
        process.start(convert, QStringList{QStringLiteral("-size"), QStringLiteral("64x48"),
                                           QStringLiteral("gradient:white-black")}
                                   + c.Args + QStringList{path});
        ASSERT_TRUE(process.waitForFinished(30000));
        // On failure, convert's error output is shown.
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        QImage read;
        // The resolution read must be the file's, in each direction on its own.
        ASSERT_TRUE(LoadImageFile(path, read));
        EXPECT_EQ(DpiOf(read), c.DpiX);
        EXPECT_EQ(DpiOf(read, true), c.DpiY);
        // The picture read is saved in each writable kind, and the resolution must come back
        // unchanged.
        for (const char* kind : {"jpg", "tif", "png", "bmp", "pcx"}) {
            SCOPED_TRACE(kind);
            const QString saved = dir.filePath(QStringLiteral("saved.") + QLatin1String(kind));
            // Removes the last case's file, so each save writes a new file.
            QFile::remove(saved);
            ASSERT_TRUE(SaveImageFile(saved, read, 90));
            QImage back;
            ASSERT_TRUE(LoadImageFile(saved, back));
            EXPECT_EQ(DpiOf(back), c.DpiX);
            EXPECT_EQ(DpiOf(back, true), c.DpiY);
        }
    }
}
