#include "viewer/core/LabExport.h"

#include "formats/JpegDecode.h"
#include "tests/TestFile.h"
#include "tests/metadata/JpegEncode.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sys/stat.h>

// The L*a*b* export: the samples of known pixels (truncated, clamped), the converter against the
// plain per-pixel conversion, the Photoshop file's header and planes at 8 and 16 bits as ImageMagick
// reads them, and the export's failures, which leave nothing behind.

namespace {

QByteArray JpegOfRgb(int width, int height, const std::function<QRgb(int x, int y)>& colour, int quality = 90)
{
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = colour(x, y);
            rgb.insert(rgb.end(), {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))});
        }
    exif_test::TPicture p;
    p.width = width;
    p.height = height;
    p.quality = quality;
    return exif_test::Encode(p, rgb);
}

QRgb Varied(int x, int y) { return qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 53) & 255, (x * y * 3 + 40) & 255); }

std::uint32_t Big(const QByteArray& b, int offset, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | std::uint8_t(b[offset + i]);
    return v;
}

// The samples of plane P (0 L, 1 a, 2 b) at pixel I of a file with planes from offset 40.
std::uint16_t PlaneSample(const QByteArray& file, int p, qsizetype i, qsizetype pixels, bool bits16)
{
    const int size = bits16 ? 2 : 1;
    return std::uint16_t(Big(file, int(40 + (p * pixels + i) * size), size));
}

TEST(LabExport, SampleValuesAreTruncatedAndClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double Value;
        int Max, Sample;
    } cases[] = {
        {-0.5, 255, 0},      {0, 255, 0},         {0.999, 255, 0},       {127.99, 255, 127},  {254.9914, 255, 254},
        {255, 255, 255},     {258.93, 255, 255},  {nan, 255, 0},         {-674.2, 65535, 0},  {65022.81, 65535, 65022},
        {65535, 65535, 65535}, {66027.16, 65535, 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabSampleValue(c.Value, c.Max), c.Sample) << c.Value;
}

// Y, Cb, Cr and the samples at 8 and 16 bits. White lies just below L* 100 and at b* -1.41 (the D50
// matrix does not take white to a neutral point exactly), so its fractions are cut: 254, 128, 126.
TEST(LabExport, KnownPixelsGiveTheirSamplesAtBothDepths)
{
    const struct {
        int Y, Cb, Cr;
        TLabSample Eight, Sixteen;
    } cases[] = {
        {255, 128, 128, {254, 128, 126}, {65022, 32645, 32281}},  // white
        {0, 128, 128, {0, 128, 128}, {0, 32640, 32640}},          // black
        {76, 85, 255, {137, 208, 189}, {35174, 53194, 48382}},    // red: 137.94, 208.61, 189.74 cut
        {255, 255, 255, {255, 255, 24}, {65535, 65535, 6127}},    // L* 105.5 and a* 130.9 clamped
        {0, 145, 142, {0, 144, 109}, {0, 36852, 27902}},          // L* -1.04 clamped to 0
        {0, 0, 255, {89, 193, 255}, {22739, 49355, 65535}},       // b* 138.1 clamped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Y << "," << c.Cb << "," << c.Cr);
        for (const bool bits16 : {false, true}) {
            const TLabSample s = LabSample(std::uint8_t(c.Y), std::uint8_t(c.Cb), std::uint8_t(c.Cr), bits16);
            const TLabSample& want = bits16 ? c.Sixteen : c.Eight;
            EXPECT_EQ(s.L, want.L) << bits16;
            EXPECT_EQ(s.a, want.a) << bits16;
            EXPECT_EQ(s.b, want.b) << bits16;
        }
    }
}

// Colours met again take the samples first computed: every plane byte is the plain conversion's,
// also where the rows come in two calls and the parts run side by side.
TEST(LabExport, ConverterGivesThePlainConversionOfEveryPixel)
{
    const int width = 509, height = 300;
    std::mt19937 random(5);
    std::vector<std::array<std::uint8_t, 3>> palette(3000);
    for (auto& c : palette)
        c = {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
    std::vector<uchar> raw(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < raw.size(); i += 3) {
        const auto& c = palette[random() % palette.size()];
        std::copy(c.begin(), c.end(), raw.begin() + qsizetype(i));
    }
    std::vector<const uchar*> rows;
    for (int y = 0; y < height; ++y)
        rows.push_back(raw.data() + std::size_t(y) * width * 3);
    for (const bool bits16 : {false, true}) {
        TLabPsd psd(width, height, bits16);
        TLabConverter converter(psd);
        converter.ConvertRows(rows.data(), 0, 120);
        converter.ConvertRows(rows.data() + 120, 120, height - 120);
        const QByteArray& file = psd.Bytes();
        ASSERT_EQ(file.size(), 40 + qsizetype(width) * height * 3 * (bits16 ? 2 : 1));
        const qsizetype pixels = qsizetype(width) * height;
        int wrong = 0;
        for (qsizetype i = 0; i < pixels && wrong < 5; ++i) {
            const uchar* p = raw.data() + i * 3;
            const TLabSample s = LabSample(p[0], p[1], p[2], bits16);
            const std::uint16_t want[3] = {s.L, s.a, s.b};
            for (int plane = 0; plane < 3; ++plane)
                if (PlaneSample(file, plane, i, pixels, bits16) != want[plane]) {
                    ADD_FAILURE() << "pixel " << i << " plane " << plane << " bits16 " << bits16;
                    ++wrong;
                }
        }
    }
}

// A resource section, when given, stands between the colour-mode data and the layer section, with
// its length before it; the planes follow.
TEST(LabExport, ResourcesFormTheirOwnSectionBeforeThePlanes)
{
    TLabPsd psd(2, 1, false, QByteArray("8BIM"));
    std::fill_n(psd.Planes(), 6, uchar(7));
    const QByteArray& file = psd.Bytes();
    ASSERT_EQ(file.size(), 40 + 4 + 6);
    EXPECT_EQ(Big(file, 26, 4), 0u);
    EXPECT_EQ(Big(file, 30, 4), 4u);
    EXPECT_EQ(file.mid(34, 4), QByteArray("8BIM"));
    EXPECT_EQ(Big(file, 38, 4), 0u);
    EXPECT_EQ(Big(file, 42, 2), 0u);
    EXPECT_EQ(file.mid(44), QByteArray(6, char(7)));
}

TEST(LabExport, TargetNameHasThePsdExtension)
{
    const struct {
        QString Path, Target;
    } cases[] = {
        {QStringLiteral("/p/IMG_1.JPG"), QStringLiteral("/p/IMG_1.psd")},
        {QStringLiteral("/p/a.b.jpeg"), QStringLiteral("/p/a.b.psd")},
        {QStringLiteral("/p.d/name"), QStringLiteral("/p.d/name.psd")},
        {QStringLiteral("/p/.jpg"), QStringLiteral("/p/.jpg.psd")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LabTargetName(c.Path), c.Target);
}

class LabExportFile : public TTempFolderTest {
protected:
    // Exports Source to Target (replacing); the outcome, with the percents reported in Progress.
    TLabExportResult exportTo(const QString& source, const QString& target, bool bits16, bool replace = true,
                              const std::atomic<bool>* stop = nullptr)
    {
        asked = 0;
        progress.clear();
        return ExportLab(
            source, bits16,
            [&] {
                ++asked;
                return TLabTarget{target, replace};
            },
            stop, [&](int percent) { progress.push_back(percent); });
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    int asked = 0;
    std::vector<int> progress;
};

// A white picture 8 pixels high (a progress step of one row): the header as the format lays it out
// and every sample white's, with the gauge going up in steps of 5 to 100.
TEST_F(LabExportFile, WhitePictureHasTheHeaderAndWhitesSamplesAtBothDepths)
{
    const QString source = Write(QStringLiteral("white.jpg"), JpegOfRgb(24, 8, [](int, int) { return qRgb(255, 255, 255); }));
    for (const bool bits16 : {false, true}) {
        SCOPED_TRACE(bits16);
        const QString target = Path(bits16 ? QStringLiteral("white16.psd") : QStringLiteral("white8.psd"));
        const TLabExportResult r = exportTo(source, target, bits16);
        ASSERT_EQ(r.Outcome, TLabExportResult::Written) << r.Message.toStdString();
        EXPECT_EQ(r.Target, target);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        ASSERT_EQ(file.size(), 40 + 24 * 8 * 3 * (bits16 ? 2 : 1));
        EXPECT_EQ(file.left(4), QByteArray("8BPS"));
        const struct {
            int Offset, Bytes;
            std::uint32_t Value;
        } fields[] = {{4, 2, 1},   {6, 4, 0},  {10, 2, 0}, {12, 2, 3}, {14, 4, 8},  {18, 4, 24},
                      {22, 2, bits16 ? 16u : 8u}, {24, 2, 9}, {26, 4, 0}, {30, 4, 0}, {34, 4, 0}, {38, 2, 0}};
        for (const auto& field : fields)
            EXPECT_EQ(Big(file, field.Offset, field.Bytes), field.Value) << "at " << field.Offset;
        const std::uint16_t white[3] = {std::uint16_t(bits16 ? 65022 : 254), std::uint16_t(bits16 ? 32645 : 128),
                                        std::uint16_t(bits16 ? 32281 : 126)};
        for (int plane = 0; plane < 3; ++plane)
            for (qsizetype i = 0; i < 24 * 8; ++i)
                ASSERT_EQ(PlaneSample(file, plane, i, 24 * 8, bits16), white[plane]) << plane << " " << i;
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 100);
        for (std::size_t i = 1; i < progress.size(); ++i)
            EXPECT_TRUE(progress[i] >= progress[i - 1] && progress[i] % 5 == 0) << progress[i];
    }
}

// A picture of many colours: the planes hold the samples of the file's own Y, Cb, Cr values, row by
// row, and ImageMagick reads the file as a Lab picture of its size and depth.
TEST_F(LabExportFile, PlanesHoldTheFilesSamplesAndImageMagickReadsThem)
{
    const int width = 301, height = 203;
    const QString source = Write(QStringLiteral("varied.jpg"), JpegOfRgb(width, height, Varied));
    QImage raw;
    ASSERT_TRUE(LoadJpegYCbCrFile(source, raw));
    const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
    for (const bool bits16 : {false, true}) {
        SCOPED_TRACE(bits16);
        const QString target = Path(QStringLiteral("varied.psd"));
        ASSERT_EQ(exportTo(source, target, bits16).Outcome, TLabExportResult::Written);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        const qsizetype pixels = qsizetype(width) * height;
        ASSERT_EQ(file.size(), 40 + pixels * 3 * (bits16 ? 2 : 1));
        int wrong = 0;
        for (int y = 0; y < height && wrong < 5; ++y)
            for (int x = 0; x < width && wrong < 5; ++x) {
                const uchar* p = raw.constScanLine(y) + x * 3;
                const TLabSample s = LabSample(p[0], p[1], p[2], bits16);
                const std::uint16_t want[3] = {s.L, s.a, s.b};
                for (int plane = 0; plane < 3; ++plane)
                    if (PlaneSample(file, plane, qsizetype(y) * width + x, pixels, bits16) != want[plane]) {
                        ADD_FAILURE() << x << "," << y << " plane " << plane;
                        ++wrong;
                    }
            }
        if (identify.isEmpty())
            continue;
        QProcess p;
        p.start(identify, {QStringLiteral("-format"), QStringLiteral("%m %w %h %[colorspace] %z"), target});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
                  QStringLiteral("PSD %1 %2 CIELab %3").arg(width).arg(height).arg(bits16 ? 16 : 8));
    }
    EXPECT_EQ(files(), QStringList({"varied.jpg", "varied.psd"}));
}

TEST_F(LabExportFile, ReplacesAnExistingFileOnlyWhenAllowed)
{
    const QString source = Write(QStringLiteral("a.jpg"), JpegOfRgb(16, 16, Varied));
    const QString target = Write(QStringLiteral("a.psd"), QByteArray("kept"));
    TLabExportResult r = exportTo(source, target, false, false);
    EXPECT_EQ(r.Outcome, TLabExportResult::Failed);
    EXPECT_TRUE(r.Message.startsWith(target)) << r.Message.toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("kept"));
    f.close();
    r = exportTo(source, target, false, true);
    EXPECT_EQ(r.Outcome, TLabExportResult::Written);
    EXPECT_EQ(QFileInfo(target).size(), 40 + 16 * 16 * 3);
    EXPECT_EQ(files(), QStringList({"a.jpg", "a.psd"}));
}

// Sources that cannot be exported and targets that cannot be written: a message that names the
// file, no target question for a source that cannot be read, and no file (nor any temporary one)
// left behind; an existing target keeps its content.
TEST_F(LabExportFile, FailuresLeaveNothingBehind)
{
    const QByteArray jpeg = JpegOfRgb(16, 16, Varied);
    exif_test::TPicture grey;
    grey.width = grey.height = 16;
    grey.components = 1;
    grey.input = JCS_GRAYSCALE;
    const QByteArray greyJpeg = exif_test::Encode(grey, std::vector<std::uint8_t>(256, 90));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.psd")));
    const QString source = Write(QStringLiteral("s.jpg"), jpeg);
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(Path(QStringLiteral("same.psd"))).constData()), 0);
    const struct {
        const char* Name;
        QString Source, Target;
        bool Asked;
        QString Named; // the file the message names
    } cases[] = {
        {"missing source", Path(QStringLiteral("gone.jpg")), Path(QStringLiteral("o.psd")), false, Path(QStringLiteral("gone.jpg"))},
        {"not a JPEG", Write(QStringLiteral("text.jpg"), "not a picture"), Path(QStringLiteral("o.psd")), false, Path(QStringLiteral("text.jpg"))},
        {"grey JPEG", Write(QStringLiteral("grey.jpg"), greyJpeg), Path(QStringLiteral("o.psd")), false, Path(QStringLiteral("grey.jpg"))},
        {"a folder", Path(QStringLiteral("folder.psd")), Path(QStringLiteral("o.psd")), false, Path(QStringLiteral("folder.psd"))},
        {"onto the source", source, source, true, source},
        {"onto a link to the source", source, Path(QStringLiteral("same.psd")), true, Path(QStringLiteral("same.psd"))},
        {"no such folder", source, Path(QStringLiteral("none/o.psd")), true, Path(QStringLiteral("none/o.psd"))},
        {"onto a folder", source, Path(QStringLiteral("folder.psd")), true, Path(QStringLiteral("folder.psd"))},
    };
    const QStringList before = files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TLabExportResult r = exportTo(c.Source, c.Target, true);
        EXPECT_EQ(r.Outcome, TLabExportResult::Failed);
        EXPECT_EQ(asked, c.Asked ? 1 : 0);
        EXPECT_TRUE(r.Message.startsWith(c.Named)) << r.Message.toStdString();
        EXPECT_EQ(files(), before);
    }
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), jpeg);
    EXPECT_TRUE(QFileInfo(Path(QStringLiteral("folder.psd"))).isDir());
}

TEST_F(LabExportFile, NoTargetSkipsAndStopWritesNothing)
{
    const QString source = Write(QStringLiteral("s.jpg"), JpegOfRgb(64, 64, Varied));
    TLabExportResult r = exportTo(source, QString(), false);
    EXPECT_EQ(r.Outcome, TLabExportResult::Skipped);
    EXPECT_EQ(asked, 1);
    std::atomic<bool> stop{true};
    r = exportTo(source, Path(QStringLiteral("s.psd")), false, true, &stop);
    EXPECT_EQ(r.Outcome, TLabExportResult::Stopped);
    EXPECT_EQ(files(), QStringList{"s.jpg"});
}

} // namespace
