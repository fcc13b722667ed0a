// The compare pane's shot information: which tag each piece comes from, the fallbacks and how the
// pieces are joined.
#include "compare/core/ShotInfo.h"
#include "tests/TestFile.h"
#include "tests/metadata/HostileFiles.h"
#include "tests/robustness/BudgetMeter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using TItems = std::vector<std::pair<int, const char*>>;

// Builds an EXIF record from three tag lists: exif goes to ExifIFD, maker to Maker and ifd0 to
// IFD0. Each value is added through AddItem with an empty second string, so each list's Count
// stays in step with its Items. Maker keys such as 0x221029 do not fit in 16 bits, which is why
// keys are ints.
TExifData Record(const TItems& exif, const TItems& maker, const TItems& ifd0 = {})
{
    TExifData x;
    for (const auto& [key, value] : exif)
        AddItem(x.ExifIFD.Items, x.ExifIFD.Count, key, QString(), QString::fromUtf8(value));
    for (const auto& [key, value] : maker)
        AddItem(x.Maker.Items, x.Maker.Count, key, QString(), QString::fromUtf8(value));
    for (const auto& [key, value] : ifd0)
        AddItem(x.IFD0.Items, x.IFD0.Count, key, QString(), QString::fromUtf8(value));
    return x;
}

} // namespace

// The camera text is two pieces, model (272) then maker (271), each led by two spaces. An empty
// record therefore still gives four spaces, never an empty string.
TEST(ShotInfo, CameraTextKeepsBothPiecesEvenWhenEmpty)
{
    EXPECT_EQ(ComposeShotInfo(TExifData{}).Camera, QStringLiteral("    "));
    EXPECT_EQ(ComposeShotInfo(Record({}, {}, {{271, "Maker"}, {272, "Model 1"}})).Camera,
              QStringLiteral("  Model 1  Maker"));
    const TShotInfo none = ComposeShotInfo(TExifData{});
    EXPECT_TRUE(none.Settings.isEmpty());
    EXPECT_TRUE(none.Mode.isEmpty());
}

TEST(ShotInfo, PiecesAndFallbacks)
{
    // Settings and Mode hold the exact strings expected, leading spaces and Japanese labels
    // included, so any change to the joining shows up here.
    struct TCase {
        const char* What;
        TItems Exif;
        TItems Maker;
        QString Settings;
        QString Mode;
    };
    // When several tags could fill a piece, the expected text names the one that wins. For
    // example, 0x9201 "1/125" beats 0x829A "1/60", and 0xA405 "50" beats 0x920A "33mm", coming out
    // as "50/35mm".
    const std::vector<TCase> cases = {
        {"exposure time when there is no shutter speed", {{0x829A, "1/60"}}, {}, "  1/60", ""},
        {"shutter speed before exposure time", {{0x9201, "1/125"}, {0x829A, "1/60"}}, {}, "  1/125", ""},
        {"f-number when there is no aperture value", {{0x829D, "F4"}}, {}, "  F4", ""},
        {"35 mm focal length wins and is marked", {{0xA405, "50"}, {0x920A, "33mm"}}, {}, "  50/35mm", ""},
        {"focal length, else the maker's", {}, {{0x221029, "18mm"}}, "  18mm", ""},
        {"flash from the maker note", {}, {{0x91001C, "On"}}, "  Flash:On", ""},
        {"contrast, saturation and sharpness each from their own tag",
         {{0xA408, "c"}, {0xA409, "s"}, {0xA40A, "h"}}, {}, " コ:c 彩:s シ:h", ""},
        {"exposure program and scene", {{0x8822, "Manual"}, {0xA406, "Night"}}, {}, "", "   [Manual]  シーン:Night"},
        {"exposure program from the maker note", {}, {{0x910014, "P"}}, "", "   [P] "},
        {"sensitivity from the Exif tag", {{0x8827, "200"}}, {{0x1F0014, "400"}}, "", "  ISO200"},
        {"an Unknown maker sensitivity gives way to the next key", {}, {{0x1F0014, "Unknown (0)"}, {0x60002, "800"}}, "",
         "  ISO800"},
        {"every maker sensitivity Unknown: none", {}, {{0x1F0014, "Unknown"}, {0x910016, "Unknown 2"}}, "", ""},
    };
    // Each case gets a fresh record with no IFD0 tags, so the camera text plays no part in these
    // expectations.
    for (const TCase& c : cases) {
        const TShotInfo info = ComposeShotInfo(Record(c.Exif, c.Maker));
        EXPECT_EQ(info.Settings, c.Settings) << c.What;
        EXPECT_EQ(info.Mode, c.Mode) << c.What;
    }
}

// A path that cannot be opened gives the same texts as an empty record: the four-space camera and
// empty settings.
TEST(ShotInfo, UnreadableFileGivesEmptyTexts)
{
    const TShotInfo info = BuildShotInfo(QStringLiteral("/nonexistent/picture.jpg"));
    EXPECT_EQ(info.Camera, QStringLiteral("    "));
    EXPECT_TRUE(info.Settings.isEmpty());
}

// The sheet's lines take the pane's pieces: exposure then camera on line A, the rest of the settings
// on B, the mode on C; the header is the camera without its lead-in.
TEST(ShotInfo, SheetLinesRearrangeThePanePieces)
{
    // The record fills every piece the sheet spreads over its three lines, and the camera tags sit
    // in IFD0.
    const TExifData full = Record({{0x9201, "1/125"}, {0x829D, "F4"}, {0x9204, "+0.3"}, {0x9209, "Off"},
                                   {0xA405, "50"}, {0xA408, "c"}, {0xA409, "s"}, {0xA40A, "h"}, {0x8822, "Manual"},
                                   {0x8827, "200"}, {0xA406, "Night"}},
                                  {}, {{271, "Maker"}, {272, "Model 1"}});
    const TSheetShotInfo sheet = ComposeSheetShotInfo(full);
    EXPECT_EQ(sheet.A, QStringLiteral("  1/125  F4  +0.3  Model 1  Maker"));
    EXPECT_EQ(sheet.B, QStringLiteral("  Flash:Off  50/35mm コ:c 彩:s シ:h"));
    EXPECT_EQ(sheet.C, QStringLiteral("   [Manual]   ISO200 シーン:Night"));
    EXPECT_EQ(sheet.Header, QStringLiteral("Model 1  Maker"));
    const TShotInfo pane = ComposeShotInfo(full);
    // The pane's settings equal line A without its camera part, followed by all of line B. The
    // sheet's mode line C is the pane's mode unchanged.
    EXPECT_EQ(pane.Settings, QStringLiteral("  1/125  F4  +0.3") + sheet.B);
    EXPECT_EQ(pane.Mode, sheet.C);

    // With no tags, line A keeps the camera's four spaces, and the header keeps only the two
    // spaces that come after the model.
    const TSheetShotInfo none = ComposeSheetShotInfo(TExifData{});
    EXPECT_EQ(none.A, QStringLiteral("    "));
    EXPECT_TRUE(none.B.isEmpty());
    EXPECT_TRUE(none.C.isEmpty());
    EXPECT_EQ(none.Header, QStringLiteral("  "));
}

// A file whose IFDs and maker note each hold 100 rational lists of 16,385 values in one shared block
// (140 KB): its shot information is read with bounded work, every list's text stopping at what a
// row shows, in a small part of the 100 ms a window may wait for it.
TEST(ShotInfo, StormOfLongListsCostsBoundedWork)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("storm.jpg"));
    // 100 lists of 16,385 values each; the size check keeps the file under 150 KB, so the cost
    // comes from the values rather than the file's bytes.
    const QByteArray storm = exif_test::RationalStormJpeg(100, 16385);
    ASSERT_LT(storm.size(), 150 * 1024);
    ASSERT_TRUE(WriteTestFile(path, storm));
    // The timer starts just before BuildShotInfo, so Seconds measures only that call.
    const cpu_time::TCpuTimer cpu(cpu_time::TCpuTimer::Thread);
    const TShotInfo info = BuildShotInfo(path);
    const double seconds = cpu.Seconds();
    std::printf("shot information of the storm file: %.3f s of CPU\n", seconds);
    EXPECT_EQ(info.Camera, QStringLiteral("  Canon EOS Storm  Canon"));
    EXPECT_TRUE(info.Settings.startsWith(QStringLiteral("  1/125"))) << info.Settings.toStdString();
    // The 0.1 s budget is multiplied by kSanitizerCpuFactor, so the same test can pass in slower
    // instrumented builds.
    EXPECT_LE(seconds, 0.1 * budget::kSanitizerCpuFactor);
}
