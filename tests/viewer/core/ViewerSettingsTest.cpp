#include "viewer/core/ViewerSettings.h"

#include "tests/platform/SettingsFolderTest.h"

#include <QDir>
#include <QFile>
#include <limits>
#include <gtest/gtest.h>

namespace {
class ViewerSettingsTest : public platform_test::SettingsFolderTest {
protected:
    // Writes raw values into a key.
    void Put(const QString& key, std::initializer_list<std::pair<const char*, QString>> values)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(FenlaKey(key), true));
        for (const auto& [name, value] : values)
            reg.WriteString(QString::fromLatin1(name), value);
    }
    QString IniText()
    {
        QFile f(QDir(m_dir.path()).filePath(QStringLiteral("Fenla.ini")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    TViewerSettings ReadAll()
    {
        TViewerSettings s;
        TRegistry reg;
        ReadCreateSettings(reg, s);
        ReadShowSettings(reg, s);
        return s;
    }
};

// Every value differs from its default.
TViewerSettings changedSettings()
{
    TViewerSettings s;
    s.FolderWidth = 201, s.FolderVisible = false, s.FolderPath = QStringLiteral("/photos/2024 旅行");
    s.InfoWidth = 301, s.InfoSplitHeight = 150, s.InfoVisible = false;
    s.PICWidth = 222, s.PICSplitHeight = 99, s.PICVisible = true;
    s.ThumbnailType = 9, s.SortNum = -1;
    s.StatusVisible = false, s.ToolBarVisible = false, s.ToolBarVisible2 = false, s.DisableXPMenu = false;
    s.DefaultFolder = QStringLiteral("/dest"), s.setup_thumbmode = 1, s.setup_autorecalc = true;
    s.setup_warnselect = true, s.setup_NoUseRolate = true, s.setup_useFolder = true;
    s.setup_Folder = QStringLiteral("/start"), s.setup_useIntel = false, s.setup_prioriy = 4;
    s.setup_remove_dcf = true, s.setup_remove_openfolder = true, s.setup_remove_opencopy = true;
    s.setup_noauto = true, s.setup_remove_autostart = true, s.setup_remove_autosec = 30;
    s.setup_lossless_per = 75, s.setup_app_notrash = true, s.setup_app_noconf = true, s.setup_app_time = true;
    s.setup_photoshop = true, s.wheel = {2, 3, 4, 1, 2, 3}, s.setup_noautosmall = true, s.setup_noexit = true;
    s.setup_moveconfirm = true, s.status_exif = false, s.status_rgb = true, s.status_lab = true;
    s.status_luv = true, s.status_adobergb = true, s.setup_AutoExpand = true, s.setup_RemovableDisk = true;
    s.Applications.Items = {{QStringLiteral("Editor"), QStringLiteral("/usr/bin/gimp"), QStringLiteral("%1")},
                            {QStringLiteral("表示"), QStringLiteral("/usr/bin/eog"), QString()}};
    s.Cms.InputProfileName = QStringLiteral("AdobeRGB"), s.Cms.OutputProfileName = QStringLiteral("/icc/monitor.icc");
    s.Cms.UseICC = false, s.Cms.UseMaker = false, s.Cms.EnableICM = true, s.Cms.UseWB = false, s.Cms.ICCMatch = 3;
    return s;
}

void expectSame(const TViewerSettings& a, const TViewerSettings& b)
{
    EXPECT_EQ(a.FolderWidth, b.FolderWidth);
    EXPECT_EQ(a.FolderVisible, b.FolderVisible);
    EXPECT_EQ(a.FolderPath, b.FolderPath);
    EXPECT_EQ(a.InfoWidth, b.InfoWidth);
    EXPECT_EQ(a.InfoSplitHeight, b.InfoSplitHeight);
    EXPECT_EQ(a.InfoVisible, b.InfoVisible);
    EXPECT_EQ(a.PICWidth, b.PICWidth);
    EXPECT_EQ(a.PICSplitHeight, b.PICSplitHeight);
    EXPECT_EQ(a.PICVisible, b.PICVisible);
    EXPECT_EQ(a.ThumbnailType, b.ThumbnailType);
    EXPECT_EQ(a.SortNum, b.SortNum);
    EXPECT_EQ(a.StatusVisible, b.StatusVisible);
    EXPECT_EQ(a.ToolBarVisible, b.ToolBarVisible);
    EXPECT_EQ(a.ToolBarVisible2, b.ToolBarVisible2);
    EXPECT_EQ(a.DisableXPMenu, b.DisableXPMenu);
    EXPECT_EQ(a.DefaultFolder, b.DefaultFolder);
    EXPECT_EQ(a.setup_thumbmode, b.setup_thumbmode);
    EXPECT_EQ(a.setup_autorecalc, b.setup_autorecalc);
    EXPECT_EQ(a.setup_warnselect, b.setup_warnselect);
    EXPECT_EQ(a.setup_NoUseRolate, b.setup_NoUseRolate);
    EXPECT_EQ(a.setup_useFolder, b.setup_useFolder);
    EXPECT_EQ(a.setup_Folder, b.setup_Folder);
    EXPECT_EQ(a.setup_useIntel, b.setup_useIntel);
    EXPECT_EQ(a.setup_prioriy, b.setup_prioriy);
    EXPECT_EQ(a.setup_remove_dcf, b.setup_remove_dcf);
    EXPECT_EQ(a.setup_remove_openfolder, b.setup_remove_openfolder);
    EXPECT_EQ(a.setup_remove_opencopy, b.setup_remove_opencopy);
    EXPECT_EQ(a.setup_noauto, b.setup_noauto);
    EXPECT_EQ(a.setup_remove_autostart, b.setup_remove_autostart);
    EXPECT_EQ(a.setup_remove_autosec, b.setup_remove_autosec);
    EXPECT_EQ(a.setup_lossless_per, b.setup_lossless_per);
    EXPECT_EQ(a.setup_app_notrash, b.setup_app_notrash);
    EXPECT_EQ(a.setup_app_noconf, b.setup_app_noconf);
    EXPECT_EQ(a.setup_app_time, b.setup_app_time);
    EXPECT_EQ(a.setup_photoshop, b.setup_photoshop);
    EXPECT_EQ(a.wheel, b.wheel);
    EXPECT_EQ(a.setup_noautosmall, b.setup_noautosmall);
    EXPECT_EQ(a.setup_noexit, b.setup_noexit);
    EXPECT_EQ(a.setup_moveconfirm, b.setup_moveconfirm);
    EXPECT_EQ(a.status_exif, b.status_exif);
    EXPECT_EQ(a.status_rgb, b.status_rgb);
    EXPECT_EQ(a.status_lab, b.status_lab);
    EXPECT_EQ(a.status_luv, b.status_luv);
    EXPECT_EQ(a.status_adobergb, b.status_adobergb);
    EXPECT_EQ(a.setup_AutoExpand, b.setup_AutoExpand);
    EXPECT_EQ(a.setup_RemovableDisk, b.setup_RemovableDisk);
    ASSERT_EQ(a.Applications.Count(), b.Applications.Count());
    for (int i = 0; i < a.Applications.Count(); ++i) {
        EXPECT_EQ(a.Applications.Items[size_t(i)].Name, b.Applications.Items[size_t(i)].Name);
        EXPECT_EQ(a.Applications.Items[size_t(i)].Path, b.Applications.Items[size_t(i)].Path);
        EXPECT_EQ(a.Applications.Items[size_t(i)].Command, b.Applications.Items[size_t(i)].Command);
    }
    EXPECT_EQ(a.Cms.InputProfileName, b.Cms.InputProfileName);
    EXPECT_EQ(a.Cms.OutputProfileName, b.Cms.OutputProfileName);
    EXPECT_EQ(a.Cms.UseICC, b.Cms.UseICC);
    EXPECT_EQ(a.Cms.UseMaker, b.Cms.UseMaker);
    EXPECT_EQ(a.Cms.EnableICM, b.Cms.EnableICM);
    EXPECT_EQ(a.Cms.UseWB, b.Cms.UseWB);
    EXPECT_EQ(a.Cms.ICCMatch, b.Cms.ICCMatch);
}
} // namespace

TEST_F(ViewerSettingsTest, EmptyRegistryGivesTheBuiltInDefaults)
{
    const TViewerSettings s = ReadAll();
    expectSame(s, TViewerSettings());
    EXPECT_EQ(s.ThumbnailType, 4);
    TRegistry reg;
    int state = 0;
    EXPECT_FALSE(ReadWindowState(reg, state));
}

TEST_F(ViewerSettingsTest, EveryValueRoundTrips)
{
    const TViewerSettings written = changedSettings();
    {
        TRegistry reg;
        WriteSettings(reg, written);
    }
    expectSame(ReadAll(), written);
    // One spelling per value, although the toolbar flag is read under another case than it is written.
    EXPECT_EQ(IniText().count(QStringLiteral("olbarVisible="), Qt::CaseInsensitive), 1);

    TWindowPlacement p;
    p.State = 2, p.NormalLeft = 10, p.NormalTop = 20, p.NormalRight = 810, p.NormalBottom = 620;
    {
        TRegistry reg;
        WriteWindowPlacement(reg, p);
    }
    TRegistry reg;
    int state = 0;
    TWindowPlacement back;
    ASSERT_TRUE(ReadWindowState(reg, state));
    EXPECT_EQ(state, 2);
    ASSERT_TRUE(ReadWindowPlacement(reg, back));
    EXPECT_EQ(back.NormalRight, 810);
    EXPECT_EQ(back.NormalBottom, 620);
}

TEST_F(ViewerSettingsTest, AMissingNumberEndsItsGroup)
{
    Put(QStringLiteral("Other"), {{"DefaultFolder", QStringLiteral("/d")}, {"setup_thumbmode", QStringLiteral("1")},
                                  {"setup_prioriy", QStringLiteral("0")}, {"wheel1", QStringLiteral("5")}});
    Put(QStringLiteral("Main\\InfoPanel"), {{"Width", QStringLiteral("300")}, {"Visible", QStringLiteral("0")}});
    // A missing text does not end the group: setup_Folder is missing, later flags are read.
    Put(QStringLiteral("CMS"), {{"UseICC", QStringLiteral("0")}, {"UseMaker", QStringLiteral("0")},
                                {"EnableICM", QStringLiteral("1")}, {"UseWB", QStringLiteral("0")},
                                {"ICCMatch", QStringLiteral("258")}});
    const TViewerSettings s = ReadAll();
    EXPECT_EQ(s.DefaultFolder, QStringLiteral("/d"));
    EXPECT_EQ(s.setup_thumbmode, 1);
    EXPECT_FALSE(s.setup_autorecalc);
    EXPECT_TRUE(s.setup_useIntel);
    EXPECT_EQ(s.setup_prioriy, 2); // behind the first missing value: default, although stored
    EXPECT_EQ(s.wheel, (std::array<int, 6>{1, 1, 3, 0, 0, 0}));
    EXPECT_EQ(s.InfoWidth, 300);
    EXPECT_TRUE(s.InfoVisible); // SplitHeight is missing before it
    EXPECT_EQ(s.Cms.InputProfileName, QString());
    EXPECT_FALSE(s.Cms.UseICC);
    EXPECT_TRUE(s.Cms.EnableICM);
    EXPECT_EQ(s.Cms.ICCMatch, 2); // kept in one byte
}

TEST_F(ViewerSettingsTest, ViewModeRules)
{
    const struct {
        const char* type;
        const char* sort;
        int mode;
    } cases[] = {{"0", nullptr, 4}, {"0", "2", 0}, {"1", "0", 1}, {"3", "0", 3}, {"6", "0", 3}, {"7", "0", 3},
                 {"8", "0", 3},     {"10", "0", 3}, {"9", "0", 9}, {"5", "0", 5}, {"x", "0", 4}};
    for (const auto& c : cases) {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("Main\\Thumbnail")), true));
        reg.WriteString(QStringLiteral("ThumbnailType"), QString::fromLatin1(c.type));
        if (c.sort)
            reg.WriteString(QStringLiteral("SortNum"), QString::fromLatin1(c.sort));
        else
            reg.DeleteValue(QStringLiteral("SortNum"));
        reg.CloseKey();
        EXPECT_EQ(ReadAll().ThumbnailType, c.mode) << c.type;
    }
}

TEST_F(ViewerSettingsTest, ToolList)
{
    Put(QStringLiteral("Application"), {{"Count", QStringLiteral("2")}, {"Name_0", QStringLiteral("A")},
                                        {"Path_0", QStringLiteral("/a")}, {"Path_1", QStringLiteral("/b")}});
    TViewerSettings s = ReadAll();
    ASSERT_EQ(s.Applications.Count(), 2);
    EXPECT_EQ(s.Applications.Items[1].Name, QString());
    EXPECT_EQ(s.Applications.Items[1].Path, QStringLiteral("/b"));

    Put(QStringLiteral("Application"), {{"Count", QStringLiteral("5000")}});
    EXPECT_EQ(ReadAll().Applications.Count(), MaxApplications);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(FenlaKey(QStringLiteral("Application")), true));
    reg.DeleteValue(QStringLiteral("Count"));
    reg.CloseKey();
    EXPECT_EQ(ReadAll().Applications.Count(), 0);
}

TEST_F(ViewerSettingsTest, PlacementIsAllOrNothing)
{
    Put(QStringLiteral("Main\\Window"), {{"State", QStringLiteral("2")}});
    TRegistry reg;
    int state = 0;
    ASSERT_TRUE(ReadWindowState(reg, state));
    EXPECT_EQ(state, 2); // maximised even without a placement
    TWindowPlacement p;
    EXPECT_FALSE(ReadWindowPlacement(reg, p));
    Put(QStringLiteral("Main\\Window"), {{"MinX", "-1"}, {"MinY", "-1"}, {"MaxX", "-1"}, {"MaxY", "-1"},
                                         {"NormalLeft", "5"}, {"NormalTop", "6"}, {"NormalRight", "500"}});
    p.NormalLeft = 77;
    EXPECT_FALSE(ReadWindowPlacement(reg, p)); // NormalBottom missing
    EXPECT_EQ(p.NormalLeft, 77);
}

// Stored placements of every kind come out whole on a screen; numbers at the ends of the integer
// range do not overflow (the sanitizer run checks that too).
TEST(ViewerSettings, PlaceOnScreensKeepsTheWindowOnAScreen)
{
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    const struct {
        int left, top, right, bottom;
        std::optional<QRect> want;
    } cases[] = {
        {100, 50, 900, 650, QRect(100, 50, 800, 600)},              // as stored
        {2000, 100, 2800, 700, QRect(2000, 100, 800, 600)},         // on the second screen
        {1800, 100, 2600, 700, QRect(1920, 100, 800, 600)},         // mostly on the second: moved onto it
        {100000, 100000, 100800, 100600, QRect(1120, 480, 800, 600)}, // off every screen: the primary's corner
        {small, small, big, big, QRect(0, 0, 1920, 1080)},         // overflowing: the whole primary screen
        {-50, -50, 50, 50, QRect(0, 0, 200, 150)},                  // too small: the least size
        {5000, 0, -5000, 900000, std::nullopt},                     // inside out
        {10, 10, 10, 500, std::nullopt},                            // empty
    };
    for (const auto& c : cases) {
        TWindowPlacement p;
        p.NormalLeft = c.left;
        p.NormalTop = c.top;
        p.NormalRight = c.right;
        p.NormalBottom = c.bottom;
        EXPECT_EQ(PlaceOnScreens(p, screens), c.want) << c.left << "," << c.top << " " << c.right << "," << c.bottom;
    }
}

TEST(ViewerSettings, FitColumnWidthsLeavesThePage)
{
    const int big = std::numeric_limits<int>::max();
    const struct {
        int folder, info, window, wantFolder, wantInfo;
    } cases[] = {
        {185, 263, 1024, 185, 263}, {big, 263, 1024, 719, 205}, {-5, big, 1024, 20, 904}, {big, big, 1024, 462, 462},
        {185, 263, 100, 20, 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitColumnWidths(c.folder, c.info, c.window), qMakePair(c.wantFolder, c.wantInfo))
            << c.folder << " " << c.info << " " << c.window;
}
