/*
 * Tests the thumbnail maker and the JPEG decoders beneath it against pictures built on the spot:
 * plain-coloured JPEGs from the test encoder, PNG and BMP saved through Qt, PCX from the test
 * writer, RIFF films assembled chunk by chunk, and JPEG 2000 written through OpenJPEG. The IJL
 * cases check which decoding scale lands nearest a pixel target, that grey, colour and CMYK
 * decode, and that bad input leaves the bitmap as it was. The MakeThumbnail cases check reduced
 * decoding and fitting to 160 x 120, the full size it reports, and that failure or abort leaves
 * every output untouched. TIjlSwitch flips the global IJL flag for one scope and restores it, so
 * no test leaks that setting into the next.
 */
#include "formats/AviThumbnail.h"
#include "formats/IjlDecode.h"
#include "formats/JpegDecode.h"
#include "formats/BitmapHelpers.h"
#include "formats/MakeThumbnail.h"
#include "formats/PcxReader.h"
#include "formats/PcxWriter.h"
#include "tests/TestFile.h"
#include "tests/metadata/JpegEncode.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <openjpeg.h>

namespace {
using namespace exif_test;

// Views the array's bytes as unsigned for the decoders' pointer-and-length calls; the pointer is
// valid only while the array lives unchanged.
const std::uint8_t* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const std::uint8_t*>(a.constData());
}

// A picture of one colour, given as red, green, blue.
QByteArray PlainJpeg(int width, int height, std::uint8_t r = 200, std::uint8_t g = 40, std::uint8_t b = 90,
                     int components = 3)
{
    // The colour space follows the component count: 3 is RGB, 1 is grey, any other count is CMYK,
    // and the values below supply at most four samples.
    TPicture p {width, height, components == 3 ? JCS_RGB : components == 1 ? JCS_GRAYSCALE : JCS_CMYK, components};
    std::vector<std::uint8_t> samples(std::size_t(width) * height * components);
    // Each pixel takes the first components values of r, g, b, 30: grey uses r alone, and CMYK
    // uses r, g, b with 30 as its fourth sample.
    for (std::size_t i = 0; i < samples.size(); i += components) {
        const std::uint8_t values[4] = {r, g, b, 30};
        std::memcpy(&samples[i], values, std::size_t(components));
    }
    return Encode(p, samples);
}

// The colour of a pixel as red, green, blue.
QColor At(const QImage& image, int x, int y)
{
    // Reads three bytes per pixel in blue, green, red order, so the image must be BGR888, the
    // format the thumbnails are checked to have.
    const uchar* p = image.constScanLine(y) + 3 * x;
    return QColor(p[2], p[1], p[0]);
}

bool Near(const QColor& a, const QColor& b, int tolerance = 6)
{
    // The per-channel tolerance absorbs JPEG rounding; with the default, red, green and blue may
    // each differ by up to 6.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Keeps the IJL switch as it was around a test.
struct TIjlSwitch {
    // Initialised before the constructor body runs, so it holds the flag as it was before this
    // switch changed it.
    bool saved = UseIjl;
    explicit TIjlSwitch(bool on)
    {
        // Only switching on loads the library; switching off leaves an already loaded library in
        // place.
        if (on)
            LoadIjlLibrary();
        UseIjl = on;
    }
    ~TIjlSwitch() { UseIjl = saved; }
};

class Thumbnail : public TTempFolderTest {
protected:
    // Saves through Qt with the format picked from the extension and returns the path, so a case
    // can build its file in one expression.
    QString Save(const QString& name, const QImage& image)
    {
        EXPECT_TRUE(image.save(Path(name)));
        return Path(name);
    }
};

// ---- the IJL layer ----

TEST(IjlDecode, ScalesNearest40000PixelsWithSizesRoundedUp)
{
    // Each decode is scaled by 1, 1/2, 1/4 or 1/8 to whichever lands nearest 40000 pixels, with
    // each side rounded up: 1001 x 601 at one quarter is 251 x 151 = 37901, nearer than 9576 at
    // one eighth. With reduce off the size stays whole.
    const struct {
        int width, height;
        bool reduce;
        QSize want;
    } cases[] = {
        {3000, 2000, true, {375, 250}},   // one eighth: 93750 pixels is the nearest
        {201, 101, true, {201, 101}},     // 20301 pixels: whole
        {1001, 601, true, {251, 151}},    // one quarter, rounded up
        {560, 400, true, {280, 200}},     // one half
        {1001, 601, false, {1001, 601}},
    };
    for (const auto& c : cases) {
        const QByteArray jpeg = PlainJpeg(c.width, c.height);
        QImage bitmap;
        ASSERT_EQ(IjlLoadJpegMemoryFit(bitmap, Bytes(jpeg), std::size_t(jpeg.size()), c.reduce), 0);
        EXPECT_EQ(bitmap.size(), c.want) << c.width << "x" << c.height;
        EXPECT_EQ(bitmap.format(), QImage::Format_BGR888);
        EXPECT_TRUE(Near(At(bitmap, bitmap.width() - 1, bitmap.height() - 1), QColor(200, 40, 90)));

        // The file loader must give the very same bitmap as the memory loader for the same bytes
        // and the same reduce flag.
        QTemporaryDir dir;
        const QString file = dir.filePath("p.jpg");
        ASSERT_TRUE(WriteTestFile(file, jpeg));
        QImage fromFile;
        ASSERT_TRUE(IjlLoadJpeg(fromFile, file, c.reduce));
        EXPECT_EQ(fromFile, bitmap);
    }
    // IjlLoadJpegMemory takes no reduce flag, and this case shows that it decodes the picture
    // whole.
    const QByteArray jpeg = PlainJpeg(1001, 601);
    QImage full;
    ASSERT_EQ(IjlLoadJpegMemory(full, Bytes(jpeg), std::size_t(jpeg.size())), 0);
    EXPECT_EQ(full.size(), QSize(1001, 601));
}

TEST(IjlDecode, TakesGreyColourAndCmykAndRefusesTheRest)
{
    // Grey built from 77 in its single component must read back with red, green and blue all at
    // 77.
    const QByteArray grey = PlainJpeg(64, 48, 77, 77, 77, 1);
    QImage bitmap;
    ASSERT_EQ(IjlLoadJpegMemory(bitmap, Bytes(grey), std::size_t(grey.size())), 0);
    EXPECT_TRUE(Near(At(bitmap, 10, 10), QColor(77, 77, 77), 1));

    // CMYK (stored inverted, K = 30) multiplied out as the picture view shows it.
    const QByteArray cmyk = PlainJpeg(64, 48, 200, 100, 250, 4);
    // The samples are stored inverted, so the shown value is the sample times K over 255: red is
    // 200 * 30 / 255, about 23.
    ASSERT_EQ(IjlLoadJpegMemoryFit(bitmap, Bytes(cmyk), std::size_t(cmyk.size()), true), 0);
    EXPECT_TRUE(Near(At(bitmap, 10, 10), QColor(200 * 30 / 255, 100 * 30 / 255, 250 * 30 / 255), 2));

    const QByteArray garbage(500, 'x');
    // Both garbage and empty input must return -1 and leave the caller's bitmap exactly as it was.
    for (const QByteArray& bad : {garbage, QByteArray()}) {
        QImage untouched(3, 3, QImage::Format_BGR888);
        untouched.fill(Qt::green);
        const QImage before = untouched;
        EXPECT_EQ(IjlLoadJpegMemoryFit(untouched, Bytes(bad), std::size_t(bad.size()), true), -1);
        EXPECT_EQ(untouched, before);
    }
    QImage none;
    EXPECT_FALSE(IjlLoadJpeg(none, QStringLiteral("/nonexistent/x.jpg"), true));
}

TEST(IjlDecode, MemoryDecodersFollowTheSwitchOnceLoaded)
{
    // 560 x 400: one half lies nearest 40000 pixels, one quarter nearest 32000.
    const QByteArray jpeg = PlainJpeg(560, 400);
    // The fitted memory decoder returns false on success, so a failed decode fails this check and
    // the size read back is empty.
    auto fitted = [&] {
        QImage bitmap;
        EXPECT_FALSE(DecodeJpegMemoryFit(Bytes(jpeg), std::size_t(jpeg.size()), bitmap));
        return bitmap.size();
    };
    // This block only has an effect before any test has loaded the library, since nothing here
    // unloads it.
    if (!IjlLibraryLoaded()) {
        TIjlSwitch unloaded(false);
        // Setting the flag without the library must not reach IJL: the size is the non-IJL choice,
        // one quarter, nearest 32000.
        UseIjl = true;  // switched on without the library: the path stays off
        EXPECT_EQ(fitted(), QSize(140, 100));
    }
    // A second load call must do no harm and must leave the library loaded.
    LoadIjlLibrary();
    LoadIjlLibrary();
    EXPECT_TRUE(IjlLibraryLoaded());
    {
        TIjlSwitch on(true);
        EXPECT_TRUE(IjlPathOn());
        // With IJL on, the fitted size is the IJL choice, one half: 280 x 200 = 56000 is nearer
        // 40000 than 14000 is.
        EXPECT_EQ(fitted(), QSize(280, 200));
        QImage full;
        EXPECT_FALSE(DecodeJpegMemory(Bytes(jpeg), std::size_t(jpeg.size()), full));
        EXPECT_EQ(full.size(), QSize(560, 400));
        const QByteArray garbage(100, 'y');
        // DecodeJpegMemory reports failure as true, and garbage must fail on the IJL path as well.
        EXPECT_TRUE(DecodeJpegMemory(Bytes(garbage), std::size_t(garbage.size()), full));
    }
    // The flag stays off to the end of the test, and this switch's destructor restores the saved
    // value afterwards.
    TIjlSwitch off(false);
    EXPECT_FALSE(IjlPathOn());
    EXPECT_EQ(fitted(), QSize(140, 100));
}

// ---- MakeThumbnail ----

TEST_F(Thumbnail, JpegsDecodeReducedAndFitTheBox)
{
    // The target is 160 x 120 = 19200 pixels: the decoder picks the scale nearest it, then fits
    // anything larger than the box. 1001 x 601 at one eighth, rounded up, is 126 x 76 = 9576,
    // nearer than 37901 at one quarter; the IJL path instead takes 251 x 151 and fits it to 160 x
    // 96, since 151 * 160 / 251 is about 96.
    const struct {
        int width, height;
        bool ijl;
        QSize want;
    } cases[] = {
        {640, 480, false, {160, 120}},    // one quarter is 160 x 120: kept as it is
        {1600, 1200, false, {160, 120}},  // one eighth, 200 x 150, fitted
        {300, 100, false, {160, 53}},     // whole (30000 is nearer 19200 than 7500), fitted
        {1001, 601, false, {126, 76}},    // one eighth rounded up, kept
        {1001, 601, true, {160, 96}},     // the IJL preview, 251 x 151, fitted
        {120, 90, false, {120, 90}},
    };
    for (const auto& c : cases) {
        TIjlSwitch ijl(c.ijl);
        const QString file = Write("p.jpg", PlainJpeg(c.width, c.height));
        // The plain and Exif kinds must give the same thumbnail for the same file.
        for (TFileKind kind : {fkJpeg, fkExifJpeg}) {
            QImage thumb;
            // The odd starting values show that MakeThumbnail leaves the size outputs alone for
            // JPEGs.
            int width = -5, height = -7;
            ASSERT_TRUE(MakeThumbnail(file, thumb, width, height, kind)) << c.width << "x" << c.height;
            EXPECT_EQ(thumb.size(), c.want) << c.width << "x" << c.height << (c.ijl ? " IJL" : "");
            EXPECT_EQ(thumb.format(), QImage::Format_BGR888);
            EXPECT_TRUE(Near(At(thumb, thumb.width() / 2, thumb.height() / 2), QColor(200, 40, 90)));
            EXPECT_EQ(width, -5);  // JPEG sizes come from the metadata, not from here
            EXPECT_EQ(height, -7);
        }
    }
}

// A CMYK JPEG (Adobe's inverted samples, written by libjpeg with its Adobe marker) gets the
// thumbnail of the picture the view shows, on both decoding paths.
TEST_F(Thumbnail, CmykJpegsShowAsThePictureDoes)
{
    const QString file = Write("cmyk.jpg", PlainJpeg(640, 480, 200, 100, 250, 4));
    QImage picture;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The test requires this flag to be still false after the view's decode before it uses
        // that picture as the reference.
        std::atomic<bool> aborting{false};
        TDecodeProgress progress;
        progress.Aborting = &aborting;
        LoadJpegYCbCr(f, picture, progress);  // the view's CMYK decode
        ASSERT_FALSE(aborting.load());
    }
    for (bool ijl : {false, true}) {
        TIjlSwitch path(ijl);
        QImage thumb;
        int width = 0, height = 0;
        ASSERT_TRUE(MakeThumbnail(file, thumb, width, height, fkJpeg)) << (ijl ? "IJL" : "");
        EXPECT_EQ(thumb.size(), QSize(160, 120));
        // The thumbnail's centre is compared with the centre of the view's decode, within 2, on
        // both decoding paths.
        EXPECT_TRUE(Near(At(thumb, 80, 60), At(picture, 320, 240), 2)) << (ijl ? "IJL" : "");
    }
}

TEST_F(Thumbnail, ReadersOfWholePicturesReportTheSize)
{
    // A red top-left pixel marks the origin, so a flipped or mirrored thumbnail fails the corner
    // checks.
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(QColor(10, 120, 250));
    picture.setPixelColor(0, 0, Qt::red);
    // Pictures under 200 on both sides are copied; 200 or more on either side is fitted to 160 x
    // 120, so 200 x 10 scales by 0.8 to 160 x 8 and 10 x 300 scales by 0.4 to 4 x 120.
    const struct {
        QString name;
        TFileKind kind;
        QSize size;
        QSize want;
    } cases[] = {
        {"a.png", fkPng, {199, 199}, {199, 199}},  // below 200: copied as it is
        {"b.png", fkPng, {200, 10}, {160, 8}},
        {"c.bmp", fkBitmap, {199, 199}, {199, 199}},
        {"d.bmp", fkBitmap, {10, 300}, {4, 120}},
    };
    for (const auto& c : cases) {
        const QString file = Save(c.name, picture.copy(0, 0, c.size.width(), c.size.height()));
        QImage thumb;
        int width = 0, height = 0;
        const std::string name = c.name.toStdString();
        ASSERT_TRUE(MakeThumbnail(file, thumb, width, height, c.kind)) << name;
        EXPECT_EQ(QSize(width, height), c.size) << name;
        EXPECT_EQ(thumb.size(), c.want) << name;
        EXPECT_EQ(thumb.format(), QImage::Format_BGR888);
        EXPECT_EQ(At(thumb, 0, 0), QColor(Qt::red)) << name;
        EXPECT_EQ(At(thumb, thumb.width() - 1, thumb.height() - 1), QColor(10, 120, 250)) << name;
    }
    // A PNG with transparency keeps its colours.
    QImage alpha(20, 20, QImage::Format_ARGB32);
    // Red at alpha 40; the thumbnail must carry 250, 0, 0 and not a colour blended with some
    // background.
    alpha.fill(QColor(250, 0, 0, 40));
    QImage thumb;
    int width = 0, height = 0;
    ASSERT_TRUE(MakeThumbnail(Save("alpha.png", alpha), thumb, width, height, fkPng));
    EXPECT_EQ(At(thumb, 5, 5), QColor(250, 0, 0));
}

// A PCX is read row by row into its thumbnail, which is what fitting the whole picture gives: 24-bit
// run-length coded and stored, 8-bit with a palette, fitted and kept at its size.
TEST_F(Thumbnail, PcxRowByRowAsTheWholePictureFitted)
{
    // The pattern changes from pixel to pixel, so any misplaced row or column changes the
    // comparison; the Indexed8 picture gets its palette by threshold dithering.
    const auto picture = [](QSize size, QImage::Format format) {
        QImage p(size, QImage::Format_RGB888);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                p.setPixelColor(x, y, QColor((x * 7) & 0xFF, (y * 5) & 0xFF, ((x ^ y) * 3) & 0xFF));
        return format == QImage::Format_Indexed8 ? p.convertToFormat(format, Qt::ThresholdDither) : p;
    };
    const struct {
        const char* name;
        QSize size;
        QImage::Format format;
        bool rle;
    } cases[] = {
        {"24-bit, run-length", {641, 403}, QImage::Format_RGB888, true},
        {"24-bit, stored", {403, 641}, QImage::Format_RGB888, false},
        {"8-bit palette", {500, 333}, QImage::Format_Indexed8, true},
        {"small, kept", {150, 120}, QImage::Format_RGB888, true},
    };
    for (const auto& c : cases) {
        const QString file = Path(QStringLiteral("p.pcx"));
        ASSERT_TRUE(WriteTestFile(file, EncodePcx(picture(c.size, c.format), c.rle))) << c.name;
        QImage whole;
        ASSERT_TRUE(LoadPcxFile(file, whole)) << c.name;
        QImage want;
        // Applies the same rule the thumbnail is expected to follow: fit when either side reaches
        // 200, copy otherwise.
        if (c.size.width() >= 200 || c.size.height() >= 200) {
            const QRect r = FitBox(whole.width(), whole.height(), 160, 120);
            ResampleBitmap(r.width(), r.height(), whole, want);
        } else {
            CopyBitmap(whole, want);
        }
        QImage thumb;
        int width = 0, height = 0;
        ASSERT_TRUE(MakeThumbnail(file, thumb, width, height, fkPcx)) << c.name;
        EXPECT_EQ(QSize(width, height), c.size) << c.name;
        // Both images are converted to RGB888 so that only the pixels are compared, not the
        // formats.
        EXPECT_EQ(thumb.convertToFormat(QImage::Format_RGB888), want.convertToFormat(QImage::Format_RGB888)) << c.name;
    }
}

TEST_F(Thumbnail, FailsWithoutTouchingTheSizesWhenNothingIsLoaded)
{
    const QString jpeg = Write("p.jpg", PlainJpeg(300, 200));
    // A BMP header that claims 20000 x 20000 pixels, and a file cut off after its header.
    QByteArray huge(54, '\0');
    huge[0] = 'B';
    huge[1] = 'M';
    const auto put = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            huge[at + i] = char(v >> (8 * i));
    };
    put(2, 54);
    put(10, 54);
    put(14, 40);
    put(18, 20000);
    put(22, 20000);
    huge[26] = 1;
    huge[28] = 24;
    const QString hugeBmp = Write("huge.bmp", huge);
    const QByteArray png = [&] {
        QImage image(50, 50, QImage::Format_RGB32);
        image.fill(Qt::blue);
        Save("whole.png", image);
        QFile f(Path("whole.png"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Keeps only the first 40 bytes, so the signature and part of the header survive but the
    // picture data does not.
    const QString cutPng = Write("cut.png", png.left(40));
    const QString empty = Write("empty.jpg", QByteArray());
    const QString garbage = Write("garbage.jpg", QByteArray(3000, 'g'));

    // The good JPEG is paired with kinds that name other formats, so no reader may fall back to
    // decoding it by its content; each case also runs with IJL off and on.
    const struct {
        QString file;
        TFileKind kind;
    } cases[] = {
        {jpeg, fkCrw},     {jpeg, fkQuickTime}, {jpeg, fkNone},     {jpeg, fkTiff},    {jpeg, fkExifTiff},
        {jpeg, fkTiffEp},  {jpeg, fkDng},       {jpeg, fkPcx},      {jpeg, fkPsd},     {jpeg, fkAvi},
        {jpeg, fkJpeg2000}, {hugeBmp, fkBitmap}, {cutPng, fkPng},   {empty, fkJpeg},   {garbage, fkJpeg},
        {Path("missing.png"), fkPng},
    };
    for (const auto& c : cases) {
        for (bool ijl : {false, true}) {
            TIjlSwitch path(ijl);
            QImage thumb(5, 5, QImage::Format_BGR888);
            thumb.fill(Qt::white);
            const QImage before = thumb;
            int width = 11, height = 13;
            // On failure the sizes keep 11 and 13 and the thumbnail stays the white 5 x 5 bitmap.
            EXPECT_FALSE(MakeThumbnail(c.file, thumb, width, height, c.kind)) << c.file.toStdString() << " " << c.kind;
            EXPECT_EQ(width, 11);
            EXPECT_EQ(height, 13);
            EXPECT_EQ(thumb, before);
        }
    }
}

TEST_F(Thumbnail, StopsWhenTheCallerAborts)
{
    const QString jpeg = Write("p.jpg", PlainJpeg(640, 480));
    const QString png = Save("p.png", QImage(300, 300, QImage::Format_RGB32));
    // Set before any call, so both file kinds on both paths must stop without producing output.
    std::atomic<bool> abort {true};
    for (bool ijl : {false, true}) {
        TIjlSwitch path(ijl);
        for (const auto& [file, kind] : {std::pair {jpeg, fkJpeg}, std::pair {png, fkPng}}) {
            QImage thumb;
            int width = 1, height = 2;
            EXPECT_FALSE(MakeThumbnail(file, thumb, width, height, kind, &abort));
            EXPECT_TRUE(thumb.isNull());
            EXPECT_EQ(width, 1);
        }
    }
    // A decode under way stops at the next rows it reaches.
    TJpegBgrOptions options;
    options.Abort = &abort;
    const QByteArray big = PlainJpeg(400, 300);
    QImage bitmap;
    // With the flag set, the test expects true, the value the memory decoders give on failure.
    EXPECT_TRUE(DecodeJpegBgr(Bytes(big), std::size_t(big.size()), bitmap, options));
}

// ---- AVI films ----

// RIFF pieces for made-up films.
QByteArray Chunk(const char* id, const QByteArray& data)
{
    // A RIFF chunk is a four-character id, the little-endian size of the data alone, then the
    // data, with one zero pad byte when that size is odd.
    QByteArray chunk(id, 4);
    const std::uint32_t size = std::uint32_t(data.size());
    for (int i = 0; i < 4; ++i)
        chunk += char(size >> (8 * i));
    chunk += data;
    if (data.size() % 2)
        chunk += '\0';
    return chunk;
}

QByteArray List(const char* type, const QByteArray& content)
{
    // A LIST's size counts its four-character type as well as its content.
    return Chunk("LIST", QByteArray(type, 4) + content);
}

QByteArray Avi(const QByteArray& movi)
{
    // An avih chunk of 56 zeros makes the header list; the 7-byte JUNK chunk is odd-sized, so the
    // reader must step over its pad byte to find movi.
    const QByteArray header = List("hdrl", Chunk("avih", QByteArray(56, '\0')));
    return Chunk("RIFF", QByteArray("AVI ") + header + Chunk("JUNK", QByteArray(7, '\0')) + List("movi", movi));
}

// A JPEG without its Huffman tables, as Motion-JPEG frames are often stored: the decoder takes the
// standard tables.
QByteArray WithoutHuffmanTables(const QByteArray& jpeg)
{
    QByteArray out = jpeg.left(2);
    qsizetype p = 2;
    // Walks the marker segments after SOI until start of scan, 0xDA; each length field counts its
    // own two bytes, so a segment spans that length plus the two marker bytes.
    while (p + 4 <= jpeg.size() && uchar(jpeg[p]) == 0xFF && uchar(jpeg[p + 1]) != 0xDA) {
        const qsizetype length = (uchar(jpeg[p + 2]) << 8 | uchar(jpeg[p + 3])) + 2;
        // Copies every segment except DHT, 0xC4; the scan and all that follows are appended whole.
        if (uchar(jpeg[p + 1]) != 0xC4)
            out += jpeg.mid(p, length);
        p += length;
    }
    return out + jpeg.mid(p);
}

TEST_F(Thumbnail, AviFilmsShowTheirFirstMotionJpegFrame)
{
    const QByteArray frame = PlainJpeg(640, 480, 20, 200, 20);
    const QByteArray portrait = PlainJpeg(480, 640, 20, 200, 20);
    const QByteArray audio = Chunk("01wb", QByteArray(333, 'a'));
    // Confirms the stripped frame really has no DHT marker left, so the no-Huffman case depends on
    // the standard tables.
    ASSERT_EQ(WithoutHuffmanTables(frame).indexOf(QByteArray("\xFF\xC4", 2)), -1);
    QByteArray cut = Avi(audio + Chunk("00dc", frame));
    cut.chop(100);  // the frame runs past the end of the file
    QByteArray lyingRiff = Avi(audio + Chunk("00dc", frame));
    // Bytes 4 to 6 are the low three bytes of the RIFF size, so it becomes 16777215, far more than
    // the file holds.
    lyingRiff[4] = '\xFF';  // the RIFF claims more than the file holds: the chunks that are there count
    lyingRiff[5] = '\xFF';
    lyingRiff[6] = '\xFF';

    // A first frame that is not a JPEG gives no thumbnail, even with a good frame after it.
    const struct {
        const char* name;
        QByteArray film;
        QSize want;  // empty: no thumbnail
    } cases[] = {
        {"plain", Avi(audio + Chunk("00dc", frame)), {160, 120}},
        {"db chunk, empty frame first", Avi(Chunk("00dc", {}) + Chunk("00db", frame)), {160, 120}},
        {"in a rec list", Avi(List("rec ", audio + Chunk("00dc", frame))), {160, 120}},
        {"no Huffman tables", Avi(Chunk("00dc", WithoutHuffmanTables(frame))), {160, 120}},
        {"portrait", Avi(Chunk("00dc", portrait)), {90, 120}},  // 160 x 213 in the shell's box, then fitted
        {"lying riff size", lyingRiff, {160, 120}},
        {"not motion jpeg", Avi(Chunk("00dc", QByteArray(900, '\x11')) + Chunk("00dc", frame)), {}},
        {"no frames", Avi(audio), {}},
        {"no movi", Chunk("RIFF", QByteArray("AVI ") + List("hdrl", {})), {}},
        {"wave file", Chunk("RIFF", QByteArray("WAVE") + List("movi", Chunk("00dc", frame))), {}},
        {"cut frame", cut, {}},
        {"broken jpeg", Avi(Chunk("00dc", QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(500, '\0'))), {}},
        {"tiny", QByteArray("RIFF"), {}},
    };
    for (const auto& c : cases) {
        const QString file = Write(QStringLiteral("film.avi"), c.film);
        QImage thumb;
        int width = 3, height = 4;
        const bool made = MakeThumbnail(file, thumb, width, height, fkAvi);
        EXPECT_EQ(made, !c.want.isEmpty()) << c.name;
        if (made) {
            EXPECT_EQ(thumb.size(), c.want) << c.name;
            EXPECT_TRUE(Near(At(thumb, thumb.width() / 2, thumb.height() / 2), QColor(20, 200, 20))) << c.name;
        }
        // Films never report a size through these outputs, whether or not a frame was found.
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 4);
    }
    // The fixtures from cameras carry no frames.
    for (const char* name : {"RIFF.avi", "Pentax.avi"}) {
        QImage thumb;
        int width = 0, height = 0;
        // The films from cameras must fail as well.
        EXPECT_FALSE(MakeThumbnail(QStringLiteral(ORVI_FIXTURES "/") + name, thumb, width, height, fkAvi)) << name;
    }
}

TEST_F(Thumbnail, AviFramesFillTheRequestedBox)
{
    // The frame is scaled to fill the 160-wide box unless its height would pass 240: 64 x 48 grows
    // to 160 x 120, 480 x 640 gives 160 x 213, and 1920 x 1080 gives 160 x 90.
    const struct {
        int width, height;
        QSize want;
    } cases[] = {{64, 48, {160, 120}}, {480, 640, {160, 213}}, {1920, 1080, {160, 90}}};
    for (const auto& c : cases) {
        const QString file = Write("film.avi", Avi(Chunk("00dc", PlainJpeg(c.width, c.height))));
        QImage bitmap;
        ASSERT_TRUE(ExtractAviThumbnail(file, bitmap, 160, 240));
        EXPECT_EQ(bitmap.size(), c.want);
    }
}

// ---- JPEG 2000 ----

// Writes an RGB (or grey) JPEG 2000 file of one colour with the given number of resolution levels.
bool WriteJpeg2000(const QString& name, int width, int height, int components, int levels, OPJ_CODEC_FORMAT format,
                   const int rgb[3])
{
    // One parameter block per component, each at full resolution, 8-bit and unsigned.
    std::vector<opj_image_cmptparm_t> parameters(static_cast<std::size_t>(components));
    for (auto& p : parameters) {
        std::memset(&p, 0, sizeof p);
        p.dx = p.dy = 1;
        p.w = OPJ_UINT32(width);
        p.h = OPJ_UINT32(height);
        p.prec = 8;
        p.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(OPJ_UINT32(components), parameters.data(),
                                          components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
    if (!image)
        return false;
    // x1 and y1 bound the image area on the reference grid, set here to the full width and height.
    image->x1 = OPJ_UINT32(width);
    image->y1 = OPJ_UINT32(height);
    // Every sample of component c gets rgb[c], so a grey file uses only rgb[0].
    for (int c = 0; c < components; ++c)
        for (int i = 0; i < width * height; ++i)
            image->comps[c].data[i] = rgb[c];
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.numresolution = levels;
    settings.tcp_numlayers = 1;
    // One layer at rate 0 asks OpenJPEG for lossless coding, which keeps the colour checks within
    // a tolerance of 2.
    settings.tcp_rates[0] = 0;  // lossless
    settings.cp_disto_alloc = 1;
    opj_codec_t* codec = opj_create_compress(format);
    // Each step runs only if the one before succeeded; the cleanup below runs whichever step
    // failed, and the image is destroyed last.
    bool ok = codec && opj_setup_encoder(codec, &settings, image);
    opj_stream_t* stream = ok ? opj_stream_create_default_file_stream(QFile::encodeName(name).constData(), OPJ_FALSE)
                              : nullptr;
    ok = ok && stream && opj_start_compress(codec, image, stream) && opj_encode(codec, stream)
        && opj_end_compress(codec, stream);
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok;
}

TEST_F(Thumbnail, Jpeg2000DecodesAReducedLevelAndReportsTheFullSize)
{
    const int teal[3] = {30, 160, 170};
    // The full size must come back through the outputs while the thumbnail is fitted to the box:
    // 1000 x 300 fits 160 x 120 as 160 x 48.
    const struct {
        const char* name;
        int width, height, components, levels;
        OPJ_CODEC_FORMAT format;
        QSize want;
    } cases[] = {
        {"a.jp2", 1280, 960, 3, 6, OPJ_CODEC_JP2, {160, 120}},
        {"b.j2k", 1000, 300, 3, 3, OPJ_CODEC_J2K, {160, 48}},
        {"c.jp2", 150, 100, 1, 2, OPJ_CODEC_JP2, {150, 100}},  // small: kept as it is
    };
    for (const auto& c : cases) {
        const QString file = Path(c.name);
        ASSERT_TRUE(WriteJpeg2000(file, c.width, c.height, c.components, c.levels, c.format, teal)) << c.name;
        QImage thumb;
        int width = 0, height = 0;
        ASSERT_TRUE(MakeThumbnail(file, thumb, width, height, fkJpeg2000)) << c.name;
        EXPECT_EQ(QSize(width, height), QSize(c.width, c.height)) << c.name;
        EXPECT_EQ(thumb.size(), c.want) << c.name;
        // A grey file holds only the first value, 30, which reads back as 30, 30, 30.
        const QColor want = c.components == 3 ? QColor(30, 160, 170) : QColor(30, 30, 30);
        EXPECT_TRUE(Near(At(thumb, thumb.width() / 2, thumb.height() / 2), want, 2)) << c.name;
    }
    // Cut short or not JPEG 2000 at all.
    QFile whole(Path("a.jp2"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // A third of the file, only its first 60 bytes, and bytes with no JPEG 2000 signature must
    // each fail without setting the sizes.
    for (const QByteArray& bad : {bytes.left(bytes.size() / 3), bytes.left(60), QByteArray(100, 'j')}) {
        QImage thumb;
        int width = 7, height = 8;
        EXPECT_FALSE(MakeThumbnail(Write("bad.jp2", bad), thumb, width, height, fkJpeg2000));
        EXPECT_EQ(width, 7);
    }
}

}  // namespace
