// JPEG 2000 files as the common writers make them open whole, and their pixels are those OpenJPEG's
// own decoder gives: codestreams written through the library with and without precincts (of every
// size a level may have), tiles, quality layers and progression orders, and files written by
// OpenJPEG's opj_compress, ImageMagick and vips where those are installed. Their pictures are large
// enough that counting a precinct of one sample where the codestream declares 256 would refuse them.
// Pictures whose chroma is subsampled, odd-sized ones among them, and a tile with fewer levels than
// the main header's open whole and reduced with the pixels opj_decompress gives.
#include "formats/Jpeg2000Decode.h"
#include "formats/MakeThumbnail.h"
#include "tests/HostilePictures.h"
#include "tests/TestFile.h"
#include "tests/formats/TiffTestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <openjpeg.h>

namespace {

using tiff_test::HasTools;
using tiff_test::RunTool;

constexpr int kWidth = 1600, kHeight = 1072;

// Smooth colour with a fine pattern on it, so that every level and every band has something to code.
int Sample(int x, int y, int c)
{
    const int smooth = c == 0 ? x * 255 / kWidth : c == 1 ? y * 255 / kHeight : (x + y) * 255 / (kWidth + kHeight);
    return std::clamp(smooth + ((x * 7 + y * 13 + c * 5) % 17) - 8, 0, 255);
}

// How the library is asked to write a case.
struct TSettings {
    const char* name;
    OPJ_CODEC_FORMAT format = OPJ_CODEC_JP2;
    int levels = 6;
    // Precinct sides as powers of two from the highest level down; none: one precinct a level.
    std::vector<std::pair<int, int>> precincts;
    int tile = 0;  // square tiles of this side; 0: one tile
    std::vector<float> rates {0};  // one a quality layer, 0 lossless
    OPJ_PROG_ORDER order = OPJ_LRCP;
};

bool WriteWithLibrary(const QString& path, const TSettings& s)
{
    std::vector<opj_image_cmptparm_t> parameters(3);
    for (auto& p : parameters) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = kWidth;
        p.h = kHeight;
        p.prec = 8;
    }
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(
        opj_image_create(3, parameters.data(), OPJ_CLRSPC_SRGB), opj_image_destroy);
    if (!image)
        return false;
    image->x1 = kWidth;
    image->y1 = kHeight;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                image->comps[c].data[y * kWidth + x] = Sample(x, y, c);
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.numresolution = s.levels;
    settings.tcp_numlayers = int(s.rates.size());
    for (std::size_t i = 0; i < s.rates.size(); ++i)
        settings.tcp_rates[i] = s.rates[i];
    settings.cp_disto_alloc = 1;
    settings.prog_order = s.order;
    settings.tcp_mct = 1;
    if (!s.precincts.empty()) {
        settings.csty |= 0x01;
        settings.res_spec = int(s.precincts.size());
        for (std::size_t i = 0; i < s.precincts.size(); ++i) {
            settings.prcw_init[i] = 1 << s.precincts[i].first;
            settings.prch_init[i] = 1 << s.precincts[i].second;
        }
    }
    if (s.tile > 0) {
        settings.tile_size_on = OPJ_TRUE;
        settings.cp_tdx = settings.cp_tdy = s.tile;
    }
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(s.format), opj_destroy_codec);
    if (!codec || !opj_setup_encoder(codec.get(), &settings, image.get()))
        return false;
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
        opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_FALSE), opj_stream_destroy);
    return stream && opj_start_compress(codec.get(), image.get(), stream.get()) && opj_encode(codec.get(), stream.get())
        && opj_end_compress(codec.get(), stream.get());
}

// The picture as OpenJPEG decodes it by itself, 8-bit RGB or grey samples in Format_RGB888.
QImage ReferenceDecode(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(4);
    const OPJ_CODEC_FORMAT format = head.startsWith("\xFF\x4F\xFF\x51") ? OPJ_CODEC_J2K : OPJ_CODEC_JP2;
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_decompress(format), opj_destroy_codec);
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
        opj_stream_create_default_file_stream(QFile::encodeName(path).constData(), OPJ_TRUE), opj_stream_destroy);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* raw = nullptr;
    if (!codec || !stream || !opj_setup_decoder(codec.get(), &parameters)
        || !opj_read_header(stream.get(), codec.get(), &raw)) {
        opj_image_destroy(raw);
        return {};
    }
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(raw, opj_image_destroy);
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return {};
    const opj_image_comp_t* comps = image->comps;
    const bool grey = image->numcomps < 3;
    QImage out(int(comps[0].w), int(comps[0].h), QImage::Format_RGB888);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const opj_image_comp_t& comp = comps[grey ? 0 : c];
                if (comp.prec != 8 || comp.w != comps[0].w || comp.h != comps[0].h)
                    return {};
                out.scanLine(y)[3 * x + c] = uchar(comp.data[std::size_t(y) * comp.w + std::size_t(x)]);
            }
    return out;
}

// Opens Path whole and as a thumbnail, and compares the whole picture with the reference's pixels.
void ExpectOpensAsReference(const QString& path, const std::string& name)
{
    const QImage reference = ReferenceDecode(path);
    ASSERT_FALSE(reference.isNull()) << name << ": the reference decoder cannot read it";
    QImage picture;
    QSize size;
    ASSERT_TRUE(LoadJpeg2000Reduced(path, picture, size, INT_MAX, INT_MAX)) << name << " (" << QFile(path).size()
                                                                              << " bytes) is refused";
    ASSERT_EQ(picture.size(), reference.size()) << name;
    EXPECT_EQ(size, reference.size()) << name;
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB888), reference) << name << ": pixels differ";
    QImage thumb;
    int width = 0, height = 0;
    ASSERT_TRUE(MakeThumbnail(path, thumb, width, height, fkJpeg2000)) << name << ": no thumbnail";
    EXPECT_EQ(QSize(width, height), reference.size()) << name;
}

// The test picture (Width x Height of it) as a binary PPM, the input the command-line writers take.
QString WritePpm(const QTemporaryDir& dir, int width = kWidth, int height = kHeight)
{
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                picture.scanLine(y)[3 * x + c] = uchar(Sample(x, y, c));
    const QString path = dir.filePath(QStringLiteral("in%1x%2.ppm").arg(width).arg(height));
    return picture.save(path, "PPM") ? path : QString();
}

// The picture as opj_decompress writes it, Reduce levels reduced, in Format_RGB888; null when it
// fails.
QImage OpjDecompress(const QTemporaryDir& dir, const QString& path, int reduce)
{
    const QString out = dir.filePath(QStringLiteral("reference.ppm"));
    QFile::remove(out);
    QStringList args {QStringLiteral("-i"), path, QStringLiteral("-o"), out};
    if (reduce > 0)
        args << QStringLiteral("-r") << QString::number(reduce);
    if (!RunTool(QStringLiteral("opj_decompress"), args, nullptr, 120000))
        return {};
    return QImage(out).convertToFormat(QImage::Format_RGB888);
}

// Path opened whole and at the thumbnail's size has opj_decompress's pixels, unreduced and reduced
// by the levels the thumbnail's size allows.
void ExpectOpensAsOpjDecompress(const QTemporaryDir& dir, const QString& path, const std::string& name)
{
    QImage picture;
    QSize size;
    ASSERT_TRUE(LoadJpeg2000Reduced(path, picture, size, INT_MAX, INT_MAX)) << name << " is refused";
    const QImage whole = OpjDecompress(dir, path, 0);
    ASSERT_FALSE(whole.isNull()) << name << ": opj_decompress cannot read it";
    EXPECT_EQ(size, whole.size()) << name;
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB888), whole) << name << ": pixels differ";
    ASSERT_TRUE(LoadJpeg2000Reduced(path, picture, size, 320, 240)) << name << ": no reduced picture";
    int reduce = 0;
    while ((whole.width() + (1 << reduce) - 1) >> reduce > picture.width())
        ++reduce;
    EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB888), OpjDecompress(dir, path, reduce))
        << name << ": pixels reduced by " << reduce << " differ";
    QImage thumb;
    int width = 0, height = 0;
    EXPECT_TRUE(MakeThumbnail(path, thumb, width, height, fkJpeg2000)) << name << ": no thumbnail";
}

}  // namespace

TEST(Jpeg2000Writers, LibraryWrittenCodestreamsOpenAsTheReferenceDecodesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::pair<int, int>> p256(6, {8, 8});
    const TSettings cases[] = {
        {"plain"},
        {"precincts 256 at every level", OPJ_CODEC_JP2, 6, p256},
        {"precincts 256, 128, then 64 below", OPJ_CODEC_JP2, 6, {{8, 8}, {7, 7}, {6, 6}}},
        {"precincts 128 x 64, bare codestream", OPJ_CODEC_J2K, 5, {{7, 6}}},
        {"precincts and tiles of 512", OPJ_CODEC_JP2, 5, p256, 512},
        {"precincts and five quality layers", OPJ_CODEC_JP2, 6, p256, 0, {80, 40, 20, 10, 5}},
        {"precincts, tiles and layers, position first", OPJ_CODEC_JP2, 5, {{7, 7}}, 256, {40, 20, 10}, OPJ_RPCL},
        {"precincts, component first", OPJ_CODEC_JP2, 6, p256, 0, {0}, OPJ_CPRL},
        {"tiles of 300 without precincts", OPJ_CODEC_J2K, 4, {}, 300, {20, 5}},
    };
    for (const TSettings& c : cases) {
        const QString path = dir.filePath(c.format == OPJ_CODEC_J2K ? QStringLiteral("t.j2k") : QStringLiteral("t.jp2"));
        ASSERT_TRUE(WriteWithLibrary(path, c)) << c.name;
        ExpectOpensAsReference(path, c.name);
    }
}

TEST(Jpeg2000Writers, FilesOfTheCommonWritersOpenAsTheReferenceDecodesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = WritePpm(dir);
    ASSERT_FALSE(in.isEmpty());
    struct TWriter {
        const char* name;
        const char* tool;
        QStringList args;  // %1 the input, %2 the output
        const char* suffix;
    };
    const TWriter writers[] = {
        {"opj_compress", "opj_compress", {"-i", "%1", "-o", "%2"}, "jp2"},
        {"opj_compress, precincts", "opj_compress", {"-i", "%1", "-o", "%2", "-c", "[256,256],[256,256],[128,128]"}, "jp2"},
        {"opj_compress, precincts, tiles and layers", "opj_compress",
         {"-i", "%1", "-o", "%2", "-c", "[128,128]", "-t", "512,512", "-r", "40,20,10", "-p", "RPCL"}, "j2k"},
        {"opj_compress, tiles, layers, no precincts", "opj_compress", {"-i", "%1", "-o", "%2", "-t", "256,256", "-r", "30,10"}, "jp2"},
        {"ImageMagick", "convert", {"%1", "-quality", "40", "%2"}, "jp2"},
        {"ImageMagick, lossless codestream", "convert", {"%1", "%2"}, "j2k"},
        {"vips, quality 40", "vips", {"jp2ksave", "%1", "%2", "--Q", "40"}, "jp2"},
        {"vips, tiles of 256, lossless", "vips", {"jp2ksave", "%1", "%2", "--tile-width", "256", "--tile-height", "256", "--lossless"}, "jp2"},
    };
    int written = 0;
    for (const TWriter& w : writers) {
        if (!HasTools({w.tool}))
            continue;
        const QString out = dir.filePath(QStringLiteral("w.") + QLatin1String(w.suffix));
        QFile::remove(out);
        QStringList args;
        for (const QString& a : w.args)
            args << QString(a).replace(QLatin1String("%1"), in).replace(QLatin1String("%2"), out);
        ASSERT_TRUE(RunTool(QString::fromLatin1(w.tool), args, nullptr, 120000)) << w.name;
        ExpectOpensAsReference(out, w.name);
        ++written;
    }
    if (written == 0)
        GTEST_SKIP() << "none of opj_compress, convert and vips is installed";
}

TEST(Jpeg2000Writers, SubsampledPicturesAndTilesOfFewerLevelsOpenAsOpjDecompressGivesThem)
{
    if (!HasTools({"opj_decompress", "vips"}))
        GTEST_SKIP() << "opj_decompress and vips are needed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct TCase {
        const char* name;
        int width, height;
        QStringList args;
    };
    const TCase cases[] = {
        {"vips, chroma subsampled", kWidth, kHeight, {"--subsample-mode", "on"}},
        {"vips, chroma subsampled, odd sides", kWidth - 1, kHeight - 3, {"--subsample-mode", "on"}},
        {"vips, subsampled as it chooses, lossless", kWidth - 5, kHeight, {"--subsample-mode", "auto", "--Q", "40"}},
        {"vips, tiles of 256, chroma subsampled", kWidth, kHeight + 1,
         {"--subsample-mode", "on", "--tile-width", "256", "--tile-height", "256"}},
    };
    for (const TCase& c : cases) {
        const QString in = WritePpm(dir, c.width, c.height);
        const QString out = dir.filePath(QStringLiteral("s.jp2"));
        QFile::remove(out);
        ASSERT_TRUE(RunTool(QStringLiteral("vips"), QStringList {QStringLiteral("jp2ksave"), in, out} + c.args, nullptr, 120000))
            << c.name;
        ExpectOpensAsOpjDecompress(dir, out, c.name);
    }
    // Five levels in the main header, one in the tile's: the thumbnail is reduced by one at most.
    const QString fewer = dir.filePath(QStringLiteral("fewer.j2k"));
    ASSERT_TRUE(WriteTestFile(fewer, hostile::EmptyCodestream(2048, 1536, 5, 6, {1, 6, -1, 1})));
    ExpectOpensAsOpjDecompress(dir, fewer, "a tile of fewer levels");

    // Once the caller's abort flag is set, nothing is decoded.
    const std::atomic<bool> abort {true};
    TReadControl control;
    control.Abort = &abort;
    QImage picture;
    QSize size;
    EXPECT_FALSE(LoadJpeg2000Reduced(fewer, picture, size, INT_MAX, INT_MAX, control));
    EXPECT_FALSE(LoadJpeg2000Reduced(fewer, picture, size, 320, 240, control));
    EXPECT_TRUE(picture.isNull());
}
