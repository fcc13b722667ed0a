// Colour management: which profiles the menus list, which input profile a picture gets, and the
// transform's colours against Little CMS's own calculator run on the same profiles.
#include "colour/ColourManagement.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Saves an RGB profile of the given class (or a CMYK one) with Description into Path.
bool SaveProfile(const QString& path, cmsProfileClassSignature deviceClass, const char* description, bool cmyk = false,
                 double gamma = 2.2)
{
    cmsHPROFILE h = nullptr;
    if (cmyk) {
        h = cmsCreateLab4Profile(nullptr);  // stands for any non-RGB profile
        cmsSetColorSpace(h, cmsSigCmykData);
    } else {
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, 6504);
        const cmsCIExyYTRIPLE primaries = {{0.66, 0.33, 1}, {0.29, 0.6, 1}, {0.15, 0.07, 1}};
        cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        h = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
    }
    // The class is set after either branch, so a CMYK profile can carry any class, as the
    // output-class CMYK file below does.
    cmsSetDeviceClass(h, deviceClass);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    // The path goes through QFile::encodeName so non-ASCII temporary paths reach Little CMS in the
    // local 8-bit encoding; the result is false when the profile could not be written.
    const bool ok = cmsSaveProfileToFile(h, QFile::encodeName(path).constData());
    cmsCloseProfile(h);
    return ok;
}

// Reduces a profile list to its descriptions in list order, so the tests compare order as well as
// content.
QStringList Descriptions(const std::vector<TProfileEntry>& list)
{
    QStringList out;
    for (const TProfileEntry& e : list)
        out << e.Description;
    return out;
}

TEST(ColourManagement, DeviceClassMasks)
{
    // Each case pairs a Little CMS class signature with a menu mask: 5 must select the input and
    // colour-space classes, 10 the display and output classes, 0x10 the abstract class, and the
    // link class must match no mask, not even 0xFF.
    const struct {
        std::uint32_t Class;
        std::uint8_t Mask;
        bool Matches;
    } cases[] = {
        {cmsSigInputClass, 5, true},       {cmsSigColorSpaceClass, 5, true}, {cmsSigDisplayClass, 5, false},
        {cmsSigOutputClass, 5, false},     {cmsSigDisplayClass, 10, true},   {cmsSigOutputClass, 10, true},
        {cmsSigInputClass, 10, false},     {cmsSigAbstractClass, 0x10, true}, {cmsSigLinkClass, 0xFF, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceClassMatches(c.Class, c.Mask), c.Matches) << std::hex << c.Class << " " << int(c.Mask);
}

TEST(ColourManagement, MenusListRgbProfilesOfTheirClasses)
{
    // The folder holds listable profiles, a nested one, a CMYK one, a damaged file and a real
    // profile under a .txt name, so one folder checks what the listing keeps and what it drops.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The scanner profile sits two folders down with an .icm extension, so listing it shows that
    // subfolders are searched and that .icm counts as a profile name.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("vendor/sub")));
    ASSERT_TRUE(SaveProfile(dir.filePath(QStringLiteral("monitor.icc")), cmsSigDisplayClass, "Monitor"));
    ASSERT_TRUE(SaveProfile(dir.filePath(QStringLiteral("vendor/sub/scanner.icm")), cmsSigInputClass, "Scanner"));
    ASSERT_TRUE(SaveProfile(dir.filePath(QStringLiteral("space.icc")), cmsSigColorSpaceClass, "Space"));
    ASSERT_TRUE(SaveProfile(dir.filePath(QStringLiteral("printer.icc")), cmsSigOutputClass, "Printer"));
    ASSERT_TRUE(SaveProfile(dir.filePath(QStringLiteral("cmyk.icc")), cmsSigOutputClass, "Cmyk", true));
    QFile damaged(dir.filePath(QStringLiteral("damaged.icc")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(200, 'x'));
    damaged.close();
    // other.txt is a valid display profile; its absence from the display list below shows that
    // files are picked by name, not by content.
    ASSERT_TRUE(SaveProfile(dir.filePath(QStringLiteral("other.txt")), cmsSigDisplayClass, "Not a profile name"));

    const QStringList folders{dir.path()};
    // Only the two RGB profiles of input or colour-space class appear; the CMYK output profile,
    // the damaged file and the .txt file are all left out.
    EXPECT_EQ(Descriptions(ListProfiles(dcInput | dcColourSpace, folders)),
              (QStringList{QStringLiteral("Scanner"), QStringLiteral("Space")}));
    EXPECT_EQ(Descriptions(ListProfiles(dcDisplay | dcOutput, folders)),
              (QStringList{QStringLiteral("Monitor"), QStringLiteral("Printer")}));
    // A folder that does not exist gives an empty list rather than a failure.
    EXPECT_TRUE(ListProfiles(dcDisplay, {dir.filePath(QStringLiteral("missing"))}).empty());

    // Both outputs start as "kept" so the next check can show that a failed read leaves them
    // untouched.
    QString title = QStringLiteral("kept"), description = QStringLiteral("kept");
    EXPECT_FALSE(ProfileTitleAndDescription(dir.filePath(QStringLiteral("damaged.icc")), title, description));
    EXPECT_EQ(title, QStringLiteral("kept"));
    EXPECT_TRUE(ProfileTitleAndDescription(dir.filePath(QStringLiteral("monitor.icc")), title, description));
    EXPECT_EQ(description, QStringLiteral("Monitor"));
}

TEST(ColourManagement, InputProfileChoiceOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("in.icc"));
    ASSERT_TRUE(SaveProfile(file, cmsSigInputClass, "In"));
    const QString cmykFile = dir.filePath(QStringLiteral("cmyk.icc"));
    ASSERT_TRUE(SaveProfile(cmykFile, cmsSigOutputClass, "Cmyk", true));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw bytes of a real profile stand in for a profile embedded in a picture.
    const QByteArray embeddedBytes = f.readAll();

    TExifData nikon;  // the colour mode item of a Nikon note
    int count = 0;
    // The item key carries the maker in its high 16 bits and the tag number in the low 16; AddItem
    // advances count, which is then stored as the note's item count.
    AddItem(nikon.Maker.Items, count, (mkNikon << 16) | 0x008D, QStringLiteral("ColorMode"), QStringLiteral("MODE2"));
    nikon.Maker.Count = count;
    TExifData plain;
    // Embedded profiles are supplied through callables, so the choice can ask for them only when
    // it needs them; none returns an empty array, meaning no embedded profile.
    const auto embedded = [&] { return embeddedBytes; };
    const auto none = [] { return QByteArray(); };

    // Each case gives the settings, the EXIF data (null for none) and the embedded-profile source,
    // then the expected label, whether the profile is usable and how its cache key starts:
    // "embedded:", "builtin:" or "file:".
    const struct {
        const char* What;
        QString Name;
        bool UseIcc, UseMaker;
        const TExifData* Exif;
        std::function<QByteArray()> Embedded;
        const char16_t* Label;
        bool Usable;
        const char* KeyStart;
    } cases[] = {
        {"embedded wins over the maker note", QString(), true, true, &nikon, embedded, u"ICM(内蔵)", true, "embedded:"},
        {"maker note without an embedded profile", QString(), true, true, &nikon, none, u"ICM(AdobeRGB)", true,
         "builtin:AdobeRGB"},
        {"maker note switched off", QStringLiteral("NTSC"), true, false, &nikon, none, u"ICM", true, "builtin:NTSC"},
        {"embedded switched off", QString(), false, false, &plain, embedded, u"ICM", true, "builtin:"},
        {"configured file", file, true, true, &plain, none, u"ICM", true, "file:"},
        {"deleted file", dir.filePath(QStringLiteral("gone.icc")), true, true, &plain, none, u"ICM", false, "file:"},
        {"CMYK file", cmykFile, true, true, nullptr, none, u"ICM", false, "file:"},
    };
    for (const auto& c : cases) {
        TCmsSettings settings;
        settings.InputProfileName = c.Name;
        settings.UseICC = c.UseIcc;
        settings.UseMaker = c.UseMaker;
        // A fresh TCmsSettings per case keeps each choice independent of the one before; only the
        // input name and the two switches vary.
        const TInputProfile input = ChooseInputProfile(settings, c.Exif, c.Embedded);
        EXPECT_EQ(input.Label, QString::fromUtf16(c.Label)) << c.What;
        EXPECT_EQ(input.Usable(), c.Usable) << c.What;
        // Only the key's prefix is checked, since the rest of the key is not fixed by the test;
        // the full key is printed on failure.
        EXPECT_TRUE(input.Key.startsWith(QLatin1String(c.KeyStart))) << c.What << " " << input.Key.toStdString();
    }
}

// Runs transicc on Colours ("r g b" lines, 0..255) and returns its results.
std::vector<std::array<double, 3>> TransIcc(const QStringList& arguments, const std::vector<std::array<int, 3>>& colours)
{
    QProcess p;
    // "-n" is appended to every argument list, so callers pass only the profiles, intent and
    // compensation flags.
    p.start(QStringLiteral("transicc"), arguments + QStringList{QStringLiteral("-n")});
    // An empty result makes the caller's size check fail instead of hanging on a process that
    // never started.
    if (!p.waitForStarted())
        return {};
    QByteArray input;
    for (const auto& c : colours)
        input += QByteArray::number(c[0]) + ' ' + QByteArray::number(c[1]) + ' ' + QByteArray::number(c[2]) + '\n';
    p.write(input);
    p.closeWriteChannel();
    // All input is written and the channel closed before waiting, so transicc sees end of input
    // and exits; after 30 seconds the output read so far is used, and a short result fails the
    // caller's size check.
    p.waitForFinished(30000);
    std::vector<std::array<double, 3>> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> v = line.simplified().split(' ');
        // Only lines of exactly three numbers are kept, so any other text transicc prints is
        // dropped and results stay in input order.
        if (v.size() == 3)
            out.push_back({v[0].toDouble(), v[1].toDouble(), v[2].toDouble()});
    }
    return out;
}

TEST(ColourManagement, TransformAgreesWithTransicc)
{
    // Without transicc there is nothing to compare against, so the test is skipped rather than
    // failed.
    if (QStandardPaths::findExecutable(QStringLiteral("transicc")).isEmpty())
        GTEST_SKIP() << "transicc (liblcms2-utils) is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Our built-in Adobe RGB profile as a file, and a monitor profile of its own gamut and gamma.
    const QString adobe = dir.filePath(QStringLiteral("adobe.icc")), monitor = dir.filePath(QStringLiteral("mon.icc"));
    {
        const TCmsProfile p = BuiltInProfile(QStringLiteral("AdobeRGB"));
        ASSERT_TRUE(p);
        // The built-in Adobe RGB profile is written out so that transicc works from exactly the
        // profile the transform uses.
        ASSERT_TRUE(cmsSaveProfileToFile(static_cast<cmsHPROFILE>(p.get()), QFile::encodeName(adobe).constData()));
    }
    ASSERT_TRUE(SaveProfile(monitor, cmsSigDisplayClass, "Monitor", false, 1.8));

    std::vector<std::array<int, 3>> colours;
    // Steps of 51, 85 and 51 give 6 × 4 × 6 = 144 colours including every corner of the cube; one
    // uneven colour makes 145.
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 85)
            for (int b = 0; b < 256; b += 51)
                colours.push_back({r, g, b});
    colours.push_back({250, 128, 3});
    // Format_BGR888 stores blue, green, red in that byte order, hence the reversed writes below
    // and the reversed reads at the check.
    QImage source(int(colours.size()), 1, QImage::Format_BGR888);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        uchar* p = source.scanLine(0) + 3 * i;
        p[0] = uchar(colours[i][2]);
        p[1] = uchar(colours[i][1]);
        p[2] = uchar(colours[i][0]);
    }

    const struct {
        const char* What;
        QString Output;
        int Intent;
        bool Bpc;
        QStringList Args;
    } cases[] = {
        {"sRGB to Adobe RGB", adobe, 1, false,
         {QStringLiteral("-i*sRGB"), QStringLiteral("-o") + adobe, QStringLiteral("-t1")}},
        {"sRGB to a monitor, perceptual, compensated", monitor, 0, true,
         {QStringLiteral("-i*sRGB"), QStringLiteral("-o") + monitor, QStringLiteral("-t0"), QStringLiteral("-b")}},
    };
    for (const auto& c : cases) {
        TCmsSettings settings;
        settings.OutputProfileName = c.Output;
        settings.ICCMatch = c.Intent;
        settings.UseWB = c.Bpc;
        // With the embedded profile off and no input name, the default built-in input is chosen;
        // comparing with "-i*sRGB" relies on that default converting as Little CMS's sRGB does.
        settings.UseICC = false;
        TTransformCache cache;
        const TInputProfile input = ChooseInputProfile(settings, nullptr, {});
        const auto transform = cache.Get(input, settings);
        ASSERT_TRUE(transform) << c.What;
        // A second Get with the same input and settings must hand back the same transform object,
        // not a new one.
        EXPECT_EQ(cache.Get(input, settings), transform) << c.What << ": kept for the next picture";
        QImage dest(source.size(), QImage::Format_BGR888);
        ASSERT_TRUE(transform->Picture(source, dest));
        const auto want = TransIcc(c.Args, colours);
        ASSERT_EQ(want.size(), colours.size()) << c.What;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            const uchar* p = dest.constScanLine(0) + 3 * i;
            const int got[3] = {p[2], p[1], p[0]};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], std::clamp(want[i][k], 0.0, 255.0), 1.0) << c.What << " colour " << i << " channel " << k;
        }
        // Only the intent changes (to 3), so a different result shows the intent is part of the
        // cache key.
        settings.ICCMatch = 3;
        EXPECT_NE(cache.Get(input, settings), transform) << c.What << ": another intent, another transform";
    }
}

TEST(ColourManagement, PictureConversionCoversEveryRowAndStops)
{
    TCmsSettings settings;
    settings.InputProfileName = QStringLiteral("AdobeRGB");
    TTransformCache cache;
    const auto transform = cache.Get(ChooseInputProfile(settings, nullptr, {}), settings);
    ASSERT_TRUE(transform);
    // Heights 1, 9 and 1000 check that the first and last pixels are both written however the rows
    // are split up.
    for (int height : {1, 9, 1000}) {
        QImage source(37, height, QImage::Format_BGR888);
        source.fill(QColor(200, 40, 90));
        QImage dest(source.size(), QImage::Format_BGR888);
        // dest starts black so an unconverted pixel stays black and fails the first check.
        dest.fill(Qt::black);
        int reports = 0;
        // The progress callback is called at most 10 times for any height here, 1000 rows
        // included.
        ASSERT_TRUE(transform->Picture(source, dest, nullptr, [&](int) { ++reports; }));
        const QColor first = dest.pixelColor(0, 0);
        EXPECT_NE(first, QColor(Qt::black));
        EXPECT_EQ(dest.pixelColor(36, height - 1), first) << height;
        EXPECT_LE(reports, 10) << height;
    }
    QImage source(10, 500, QImage::Format_BGR888), dest(10, 500, QImage::Format_BGR888);
    source.fill(Qt::white);
    // The stop flag is already set before the call, so Picture must give up and return false.
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(transform->Picture(source, dest, &stop));
    QImage other(10, 499, QImage::Format_BGR888);
    // A destination one row shorter than the source is refused with false.
    EXPECT_FALSE(transform->Picture(source, other)) << "sizes differ";
}

} // namespace

namespace {

// Little CMS's unoptimised conversion of Source at 16 bits between the same profiles (every step of
// both profiles worked out for each colour), each sample widened as x * 257 and each result rounded
// to 8 bits.
QImage LittleCmsExact(const TCmsProfile& input, const TCmsProfile& output, int intent, bool bpc, const QImage& source)
{
    // cmsFLAGS_NOOPTIMIZE makes Little CMS run every stage for each colour instead of a
    // precomputed table, so this is the reference the table-based transform is measured against.
    const cmsHTRANSFORM t = cmsCreateTransform(static_cast<cmsHPROFILE>(input.get()), TYPE_BGR_16,
                                               static_cast<cmsHPROFILE>(output.get()), TYPE_BGR_16, cmsUInt32Number(intent),
                                               cmsFLAGS_NOOPTIMIZE | (bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0));
    if (t == nullptr)
        return {};
    QImage dest(source.size(), QImage::Format_BGR888);
    // One row of 16-bit samples is reused for every row, three per pixel.
    std::vector<std::uint16_t> in(std::size_t(source.width()) * 3), out(in.size());
    for (int y = 0; y < source.height(); ++y) {
        const uchar* s = source.constScanLine(y);
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = std::uint16_t(s[i] * 257);
        cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(source.width()));
        uchar* d = dest.scanLine(y);
        for (std::size_t i = 0; i < out.size(); ++i)
            d[i] = uchar((std::uint32_t(out[i]) * 255 + 32895) >> 16);
    }
    cmsDeleteTransform(t);
    return dest;
}

// The largest difference of a channel between A and B (same size), in levels.
int MaxDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        // Only width × 3 bytes per row are compared, so any padding at the end of a scan line is
        // ignored; both images must be three-byte formats of the same size.
        for (int i = 0; i < a.width() * 3; ++i)
            most = std::max(most, std::abs(int(p[i]) - int(q[i])));
    }
    return most;
}

// The first row of A and B where they differ, or -1.
int FirstDifferentRow(const QImage& a, const QImage& b)
{
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 3) != 0)
            return y;
    return -1;
}

} // namespace

// Colours over the whole cube, taken densely where Little CMS's tables go most wrong: every level
// near 0 and 255 of each channel (the shadows, and the saturated colours whose weakest channel the
// gamut's edge clips), a level in five between; 72 x 72 x 72 colours, shuffled as in a noisy
// photograph. Each comes out within a level of Little CMS's unoptimised transform, converted a
// picture at a time (through the colour table, twice, the second time from the table kept) and a
// row at a time, for sRGB, Adobe RGB and wide-gamut pictures on the usual display and for files.
TEST(ColourManagement, EveryColourWithinALevelOfTheUnoptimisedTransform)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString monitor = dir.filePath(QStringLiteral("mon.icc"));
    ASSERT_TRUE(SaveProfile(monitor, cmsSigDisplayClass, "Monitor", false, 1.8));
    std::vector<int> levels;
    for (int v = 0; v < 256; ++v)
        if (v < 12 || v >= 243 || v % 5 == 2)
            levels.push_back(v);
    // Levels below 12 give 12, levels from 243 give 13, and the levels 12, 17, … 242 give 47 more,
    // so 72 in all and 72³ = 373248 colours.
    ASSERT_EQ(levels.size(), 72u);
    const int n = int(levels.size());
    // The picture is 72² = 5184 pixels wide and 72 rows high, one pixel per colour.
    QImage sample(n * n, n, QImage::Format_BGR888);
    for (int i = 0; i < n * n * n; ++i) {
        const std::uint32_t j = std::uint32_t(i) * 2654435761u % std::uint32_t(n * n * n);  // a shuffle
        uchar* p = sample.scanLine(i / (n * n)) + 3 * (i % (n * n));
        // j is split into three base-72 digits: the lowest picks the blue byte, the middle one
        // green and the highest red.
        p[0] = uchar(levels[j % n]);
        p[1] = uchar(levels[j / n % n]);
        p[2] = uchar(levels[j / (n * n)]);
    }
    // ProPhoto's primaries and white with a gamma of 1.8: far wider than the display.
    TCmsProfile wide;
    {
        cmsCIExyY white;
        ASSERT_TRUE(cmsWhitePointFromTemp(&white, 5003));
        const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}};
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        // The profile is wrapped with a deleter that closes the handle, so it is released like the
        // built-in and file profiles.
        wide = TCmsProfile(cmsCreateRGBProfile(&white, &primaries, curves),
                           [](void* h) { cmsCloseProfile(static_cast<cmsHPROFILE>(h)); });
        cmsFreeToneCurve(curve);
    }
    const struct {
        const char* What;
        TCmsProfile Input, Output;
        int Intent;
        bool Bpc;
    } cases[] = {
        {"sRGB to a monitor file, absolute", BuiltInProfile({}), ProfileFromFile(monitor), 3, false},
        {"Adobe RGB to sRGB, perceptual, compensated", BuiltInProfile(QStringLiteral("AdobeRGB")), BuiltInProfile({}), 0,
         true},
        {"Adobe RGB to sRGB, relative", BuiltInProfile(QStringLiteral("AdobeRGB")), BuiltInProfile({}), 1, false},
        {"wide gamut to sRGB, relative, compensated", wide, BuiltInProfile({}), 1, true},
        {"NTSC to sRGB, saturation", BuiltInProfile(QStringLiteral("NTSC")), BuiltInProfile({}), 2, false},
        {"a camera's file to a monitor file, perceptual", ProfileFromFile(QStringLiteral(ORVI_FIXTURES "/ICC_Profile.icc")),
         ProfileFromFile(monitor), 0, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.Input && c.Output) << c.What;
        const auto transform = TColourTransform::Make(c.Input, c.Output, c.Intent, c.Bpc);
        ASSERT_TRUE(transform) << c.What;
        // The reference is computed once per case and reused for both picture passes and for the
        // rows.
        const QImage want = LittleCmsExact(c.Input, c.Output, c.Intent, c.Bpc, sample);
        ASSERT_FALSE(want.isNull()) << c.What;
        // The second pass uses the same transform again, so it checks the results from the table
        // already kept as well as the first build.
        for (const char* pass : {"picture", "picture again"}) {
            QImage got(sample.size(), QImage::Format_BGR888);
            ASSERT_TRUE(transform->Picture(sample, got)) << c.What;
            EXPECT_LE(MaxDifference(got, want), 1) << c.What << ": " << pass;
        }
        QImage rows(sample.width(), 4, QImage::Format_BGR888);
        for (int y = 0; y < rows.height(); ++y)
            transform->Row(sample.constScanLine(y * 17), rows.scanLine(y), sample.width());
        int most = 0;
        for (int y = 0; y < rows.height(); ++y)
            most = std::max(most, MaxDifference(rows.copy(0, y, rows.width(), 1), want.copy(0, y * 17, want.width(), 1)));
        EXPECT_LE(most, 1) << c.What << ": rows";
    }
}

// A photograph-like picture of few colours, each met many times and by several threads, converts
// as Little CMS's unoptimised transform converts each pixel, the first time and again from the
// colours kept (sixteen pixels at a time where the processor can, rows not a multiple of sixteen
// ending one by one); so does a picture too small for the colour table, and a row converted in place.
TEST(ColourManagement, RepeatedColoursAsLittleCmsConvertsThem)
{
    const TCmsProfile adobe = BuiltInProfile(QStringLiteral("AdobeRGB")), srgb = BuiltInProfile({});
    // Perceptual intent (0) with black-point compensation, the same as the reference below.
    const auto transform = TColourTransform::Make(adobe, srgb, 0, true);
    ASSERT_TRUE(transform);
    // A width of 1021 is 63 × 16 + 13, so its rows end with pixels converted one at a time; 100 ×
    // 30 is the small picture from the comment above.
    for (const QSize size : {QSize(1024, 768), QSize(1021, 300), QSize(100, 30)}) {
        QImage source(size, QImage::Format_BGR888);
        // The seed restarts for each size, so every picture is the same on every run.
        std::uint32_t seed = 12345;
        for (int y = 0; y < source.height(); ++y) {
            uchar* row = source.scanLine(y);
            for (int x = 0; x < source.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                // A smooth ramp with a little noise: a few thousand colours in all.
                const int noise = int(seed >> 29) - 4;
                row[3 * x] = uchar(std::clamp(x / 8 + noise, 0, 255));
                row[3 * x + 1] = uchar(std::clamp(y / 6 + noise, 0, 255));
                // The red byte stays near the middle: 128 + 3 × noise covers 116..137.
                row[3 * x + 2] = uchar(std::clamp(128 + noise * 3, 0, 255));
            }
        }
        const QImage want = LittleCmsExact(adobe, srgb, 0, true, source);
        QImage got(source.size(), QImage::Format_BGR888);
        ASSERT_TRUE(transform->Picture(source, got));
        EXPECT_LE(MaxDifference(got, want), 1) << size.width();
        QImage inPlace = source.copy();
        for (int y = 0; y < inPlace.height(); ++y)
            transform->Row(inPlace.constScanLine(y), inPlace.scanLine(y), inPlace.width());
        // In-place rows must match Picture's bytes exactly, not merely within a level.
        EXPECT_EQ(FirstDifferentRow(inPlace, got), -1) << size.width() << ": in place";
        QImage again(source.size(), QImage::Format_BGR888);
        ASSERT_TRUE(transform->Picture(source, again));
        // A second Picture of the same source must reproduce the first byte for byte.
        EXPECT_EQ(FirstDifferentRow(again, got), -1) << size.width() << ": from the colours kept";
    }
}
