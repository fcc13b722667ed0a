// Settings files far beyond anything the viewer writes: a group of 200,003 values, 110 external
// tool entries of 100 KB, and 200,000 hidden items of the information panel. Reading the viewer's settings from such a file and writing them back stays
// within the budget of CPU time and memory, and keeps what the file held.
#include "platform/RegKey.h"
#include "tests/TestFile.h"
#include "tests/robustness/BudgetMeter.h"
#include "viewer/core/InfoItems.h"
#include "viewer/core/ViewerSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Points the settings at a folder of its own for the test's life.
class TSettingsFolder {
public:
    TSettingsFolder() : m_old(TRegistry::SettingsFolder()) { TRegistry::SetSettingsFolder(m_dir.path()); }
    ~TSettingsFolder() { TRegistry::SetSettingsFolder(m_old); }
    QString Ini() const { return m_dir.filePath(QStringLiteral("Fenla.ini")); }
    bool Valid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    QString m_old;
};

QByteArray ManyValues(int count)
{
    QByteArray text = "[Other]\r\n";
    text.reserve(qsizetype(count) * 20);
    for (int i = 0; i < count; ++i)
        text += "Extra" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
    return text;
}

QByteArray LongTools(int count, int bytes)
{
    QByteArray text = "[Application]\r\nCount=" + QByteArray::number(count) + "\r\n";
    const QByteArray filler(bytes / 3, 'x');
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "Name_" + n + "=Tool " + n + filler + "\r\n";
        text += "Path_" + n + "=/usr/bin/tool" + n + filler + "\r\n";
        text += "Command_" + n + "=" + filler + "\r\n";
    }
    return text;
}

// Count hidden items of the information panel's first list, every one a different key.
QByteArray HiddenItems(int count)
{
    QByteArray text = "[ExifInfoFrame]\r\nViewMode=2\r\nMain\\Default=" + QByteArray::number(count) + "\r\n";
    text.reserve(qsizetype(count) * 24);
    for (int i = 0; i < count; ++i)
        text += "Main\\" + QByteArray::number(i) + "=" + QByteArray::number(i + 1000) + "\r\n";
    return text;
}

}  // namespace

TEST(SettingsBudget, HugeGroupsAreReadAndWrittenBackWithinTheBudget)
{
    const struct {
        std::string name;
        QByteArray ini;
        int tools;  // the tool entries read (at most the list's limit)
        std::size_t hidden;  // the information panel's hidden items of its first list
    } cases[] = {
        {"200,003 values in one group", ManyValues(200'003), 0, 0},
        {"110 tool entries of 100 KB", LongTools(110, 100 * 1024), MaxApplications, 0},
        {"200,000 hidden information items", HiddenItems(200'000), 0, 200'000},
    };
    for (const auto& c : cases) {
        TSettingsFolder folder;
        ASSERT_TRUE(folder.Valid());
        // The least CPU time of two runs from the same file: the machine's other work only adds.
        double cpu = 1e9;
        long peakGrowth = 0;
        TViewerSettings settings;
        TInfoSettings info;
        for (int run = 0; run < 2; ++run) {
            ASSERT_TRUE(WriteTestFile(folder.Ini(), c.ini)) << c.name;
            const budget::TMeter meter;
            settings = TViewerSettings();
            {
                TRegistry reg;
                ReadCreateSettings(reg, settings);
                ReadShowSettings(reg, settings);
                ReadInfoSettings(reg, info);
            }
            {
                TRegistry reg;
                WriteSettings(reg, settings);
                WriteInfoSettings(reg, info);
            }
            cpu = std::min(cpu, meter.CpuSeconds());
            peakGrowth = std::max(peakGrowth, meter.PeakGrowthKiB());
        }
        std::printf("%s: %.3f s of CPU, peak grew %ld KiB\n", c.name.c_str(), cpu, peakGrowth);
        EXPECT_LE(cpu, budget::kMaxCpuSeconds) << c.name;
        EXPECT_LE(peakGrowth, budget::kMaxPeakGrowthKiB) << c.name;

        EXPECT_EQ(settings.Applications.Count(), c.tools) << c.name;
        EXPECT_EQ(info.Hidden[0].size(), c.hidden) << c.name;
        // What the program does not know stays in the file; what it wrote reads back.
        const QSettings written(folder.Ini(), QSettings::IniFormat);
        if (c.hidden > 0) {
            EXPECT_EQ(written.value(QStringLiteral("ExifInfoFrame/Main/199999")).toInt(), 200'999) << c.name;
        } else if (c.tools == 0) {
            EXPECT_EQ(written.value(QStringLiteral("Other/Extra200002")).toString(), QStringLiteral("200002")) << c.name;
        } else {
            EXPECT_EQ(written.value(QStringLiteral("Application/Count")).toInt(), c.tools) << c.name;
            EXPECT_TRUE(written.value(QStringLiteral("Application/Name_100")).toString().startsWith(u"Tool 100"))
                << c.name;
        }
        EXPECT_TRUE(written.contains(QStringLiteral("CMS/UseICC"))) << c.name;
    }
}
