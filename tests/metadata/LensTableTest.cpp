#include "formats/ExifReader.h"
#include "metadata/LensTable.h"

#include <gtest/gtest.h>

namespace {

TEST(LensTable, HashesModelNamesByTheElfRule)
{
    const struct {
        QByteArray model;
        std::uint32_t want;
    } cases[] = {
        {"", 0},
        {"A", 0x41},
        {"AB", 0x452},
        {"8D#", 0x3C63},
        {"DMC-FZ10", 0x161B9D0},
        // Long names fold their top bits back in and stay below 0x10000000.
        {"Canon PowerShot G1", 0xBF8EED1},
        {QByteArray(40, '\xFF'), 0x10FFEF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HashModelName(c.model), c.want) << c.model.toStdString();
}

TEST(LensTable, ZoomPositionFromTheModelsLensRange)
{
    const struct {
        QString model;
        double focal;
        double position, max;
    } cases[] = {
        // "8D#" hashes to 0x3C63, a model of the 7.0 to 21.0 mm group.
        {"8D#", 14.0, 1.0, 2.0},
        {"8D#", 30.0, 2.0, 2.0},  // beyond the tele end
        {"8D#", 5.0, 0.0, 2.0},   // below the wide end
        {"Canon PowerShot G1", 7.0, 0.0, 2.0},
        {"DMC-FZ10", 36.0, 5.0, 11.0},                     // 6.0 to 72.0
        {"Canon PowerShot S3 IS", 72.0, 11.0, 11.0},
        {"E5700", 8.9, 0.0, 62.3 / 8.9},                   // 8.9 to 71.2
        {"DSC-F828", 12.5, 5.4 / 7.1, 43.9 / 7.1},         // 7.1 to 51.0
        {"Caplio R3", 9.2, 1.0, 28.4 / 4.6},               // 4.6 to 33.0
        {"Canon EOS-1D Mark III", 35.0, -1, 0},            // lenses change: not in the table
        {"", 20.0, -1, 0},
        {"canon powershot g1", 7.0, -1, 0},                // the name as the camera writes it
        {QString(QChar(0)), 7.0, -1, 0},                   // hashes to 0, which no group holds
        {QStringLiteral("カメラ"), 7.0, -1, 0},
    };
    for (const auto& c : cases) {
        double position = 123, max = 456;
        GetZoomPosition(c.model, position, max, c.focal);
        EXPECT_DOUBLE_EQ(position, c.position) << c.model.toStdString() << " at " << c.focal;
        EXPECT_DOUBLE_EQ(max, c.max) << c.model.toStdString();
    }
}

TEST(LensTable, ZoomPositionFromAGivenRange)
{
    const struct {
        double focal, wide, tele;
        double position, max;
    } cases[] = {
        {35, 18, 55, 17.0 / 18, 37.0 / 18},
        {10, 18, 55, 0, 37.0 / 18},
        {70, 18, 55, 37.0 / 18, 37.0 / 18},
        {35, 0, 55, -1, 55},  // no wide end: the tele value stays
    };
    for (const auto& c : cases) {
        double position = 99, max = c.tele;
        GetZoomPositionFromRange(position, max, c.focal, c.wide);
        EXPECT_DOUBLE_EQ(position, c.position) << c.focal << " in " << c.wide << ".." << c.tele;
        EXPECT_DOUBLE_EQ(max, c.max);
    }
}

TEST(LensTable, CameraFilesFindTheirLens)
{
    // The model and focal length as the metadata reader gives them.
    const struct {
        const char* file;
        double position, max;
    } cases[] = {
        {"Casio.jpg", 6.3 / 7.0, 2.0},  // QV-3000EX at 13.3 mm
        {"Nikon.jpg", 2.8 / 5.8, 2.0},  // E775 at 8.6 mm
        {"Canon.jpg", -1, 0},           // a reflex camera
    };
    for (const auto& c : cases) {
        QImage thumb;
        TResourceBlock block;
        TExifData exif;
        ReadExifData(QStringLiteral(ORVI_FIXTURES "/") + c.file, thumb, block, exif);
        double position = 0, max = 0;
        GetZoomPosition(exif.IFD0.Model, position, max, exif.ExifIFD.FocalLength);
        EXPECT_NEAR(position, c.position, 1e-6) << c.file;
        EXPECT_NEAR(max, c.max, 1e-6) << c.file;
    }
}

}  // namespace
