// Pictures encoded for saving with the default options read back as they were (the lossless
// formats pixel for pixel).
#include "picture/PictureSave.h"
#include "picture/ImageIO.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
bool EncodeImage(const QImage& picture, const QString& ext, QByteArray& out)
{
    return EncodePicture(picture, FormatOfExtension(ext), TSaveOptions{}, out);
}
} // namespace

TEST(ImageEncode, EveryFormatReadsBack)
{
    // Odd width (PCX pads its lines), runs longer than PCX's 63 and bytes at or above 0xC0.
    QImage picture(101, 37, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, x < 70 ? qRgba(200, 0xC1, 7, 0) : qRgba(x * 2, y * 6, (x * y) & 0xFF, 0));
    picture.setDotsPerMeterX(2835);
    picture.setDotsPerMeterY(2835);
    QTemporaryDir dir;
    const struct {
        const char* Ext;
        bool Lossless;
    } cases[] = {{"tif", true}, {"tiff", true}, {"pcx", true}, {"png", true}, {"bmp", true}, {"jpg", false}, {"jpeg", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Ext);
        QByteArray bytes;
        ASSERT_TRUE(EncodeImage(picture, QLatin1String(c.Ext), bytes));
        const QString path = dir.filePath(QStringLiteral("out.") + QLatin1String(c.Ext));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QImage back;
        ASSERT_TRUE(LoadImageFile(path, back));
        ASSERT_EQ(back.size(), picture.size());
        if (!c.Lossless)
            continue;
        // The alpha is dropped: what is saved is the colours.
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                ASSERT_EQ(back.pixel(x, y) & 0xFFFFFF, picture.pixel(x, y) & 0xFFFFFF) << x << "," << y;
    }
    QByteArray bytes;
    EXPECT_FALSE(EncodeImage(picture, QStringLiteral("gif"), bytes));
    EXPECT_FALSE(EncodeImage(QImage(), QStringLiteral("png"), bytes));
    EXPECT_TRUE(bytes.isEmpty());
}

// A page of only black and white saved at two colours is, byte for byte, the file of its dithered
// one-bit picture (Qt's conversion, which changes none of its pixels), in every format and every
// TIFF coding: packed without the dither, it saves as it always did.
TEST(ImageEncode, BlackAndWhitePageSavesAsItsDitheredPicture)
{
    QImage page(203, 37, QImage::Format_BGR888);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            std::memset(page.scanLine(y) + 3 * x, (x / (1 + y % 7) + y / 3) % 3 == 0 ? 0 : 255, 3);
    page.setDotsPerMeterX(23622);
    page.setDotsPerMeterY(23622);
    const QImage dithered = page.convertToFormat(QImage::Format_Mono, Qt::DiffuseDither);
    TSaveOptions options;
    options.Tiff.Colours = options.Bmp.Colours = options.Pcx.Colours = options.Png.Colours = TColourDepth {1, 1};
    const struct {
        const char* Name;
        TPictureFormat Format;
        int TiffCompression;
    } cases[] = {
        {"tiff", TPictureFormat::Tiff, 0},     {"tiff-mh", TPictureFormat::Tiff, 1},
        {"tiff-g3", TPictureFormat::Tiff, 2},  {"tiff-g3-2d", TPictureFormat::Tiff, 3},
        {"tiff-g4", TPictureFormat::Tiff, 4},  {"tiff-packbits", TPictureFormat::Tiff, 8},
        {"bmp", TPictureFormat::Bmp, 0},       {"pcx", TPictureFormat::Pcx, 0},
        {"png", TPictureFormat::Png, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        options.Tiff.Compression = c.TiffCompression;
        QByteArray packed, reference;
        ASSERT_TRUE(EncodePicture(page, c.Format, options, packed));
        ASSERT_TRUE(EncodePicture(dithered, c.Format, options, reference));
        EXPECT_EQ(packed, reference);
    }
}

// A TIFF file is written as its rows are coded, never held whole, and is byte for byte what the
// encoder gives (the options dialog's preview and size): new and replacing, in every coding and
// colour choice, for a page of several write blocks; the progress climbs to 100.
TEST(ImageEncode, SavedTiffIsTheEncodedFile)
{
    QImage photo(1203, 911, QImage::Format_BGR888);
    for (int y = 0; y < photo.height(); ++y) {
        std::uint8_t* row = photo.scanLine(y);
        for (int x = 0; x < photo.width(); ++x) {
            const bool flat = (x / 97 + y / 61) % 3 == 0;  // runs for PackBits among noisy parts
            row[3 * x] = std::uint8_t(flat ? 40 : x * 7 + y);
            row[3 * x + 1] = std::uint8_t(flat ? 40 : (x ^ y) * 3);
            row[3 * x + 2] = std::uint8_t(flat ? 200 : x * y);
        }
    }
    photo.setDotsPerMeterX(11811);
    photo.setDotsPerMeterY(2835);
    const QImage paletted = photo.convertToFormat(QImage::Format_Indexed8);
    struct TCase {
        const char* name;
        int compression;
        int photometric;
        TColourDepth colours;
    } const cases[] = {
        {"rgb", 0, 2, {3, 8}},        {"rgb packbits", 8, 2, {3, 8}},   {"cmyk", 0, 5, {3, 8}},
        {"cmyk packbits", 8, 5, {3, 8}}, {"black and white", 0, 2, {1, 1}}, {"group 4", 4, 2, {1, 1}},
        {"fax coding asked of a colour page", 3, 2, {3, 8}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.tif"));
    for (const QImage& picture : {photo, paletted})
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (picture.format() == QImage::Format_Indexed8 ? ", paletted" : ""));
            TSaveOptions options;
            options.Tiff.Compression = c.compression;
            options.Tiff.Photometric = c.photometric;
            options.Tiff.Colours = c.colours;
            options.Tiff.Description = QStringLiteral("説明 %1").arg(QLatin1String(c.name));
            QByteArray encoded;
            ASSERT_TRUE(EncodePicture(picture, TPictureFormat::Tiff, options, encoded));
            for (const bool replacing : {false, true}) {
                SCOPED_TRACE(replacing ? "replacing" : "new");
                if (!replacing)
                    QFile::remove(path);
                std::vector<int> told;
                TSaveControl control;
                control.ConfirmReplace = [](const QString&) { return true; };
                control.OnProgress = [&](int percent) { told.push_back(percent); };
                int firstWriteAt = -1;  // the percent told when the first block went to the file
                SafeFileFaultHook = [&](TSafeStep step) {
                    if (step == TSafeStep::Write && firstWriteAt < 0)
                        firstWriteAt = told.empty() ? 0 : told.back();
                    return 0;
                };
                const TSaveResult r = SavePicture(picture, path, options, control);
                SafeFileFaultHook = nullptr;
                if (c.colours.Samples == 3)
                    EXPECT_LT(firstWriteAt, 50) << "a block is written while rows are still to be coded";
                ASSERT_TRUE(r.Ok()) << r.Message.toStdString();
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(f.readAll() == encoded);
                ASSERT_FALSE(told.empty());
                EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
                EXPECT_EQ(told.back(), 100);
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("page.tif")});
            }
        }
}
