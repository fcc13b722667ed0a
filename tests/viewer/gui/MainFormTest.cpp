#include "viewer/form/MainForm.h"
#include "tests/TestFile.h"

#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/WindowTest.h"
#include "viewer/frames/InfoFrame.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QThread>
#include <QGuiApplication>
#include <QScreen>
#include <functional>

#include <gtest/gtest.h>

namespace {
class MainFormTest : public viewer_test::WindowTest {
protected:

    static void MakeFile(const QString& path, int size = 10)
    {
        ASSERT_TRUE(WriteTestFile(path, QByteArray(size, 'x')));
    }
    static bool WaitFor(const std::function<bool()>& done) { return viewer_test::SpinUntil(done); }
    static void Idle(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    }
    static QStringList Names(TForm1& f)
    {
        QStringList r;
        std::lock_guard guard(f.FileList().Lock);
        for (const auto& e : f.FileList().Items)
            r << FileNameOf(e->Path);
        return r;
    }
    static std::vector<TImageCache*> Entries(TForm1& f)
    {
        std::vector<TImageCache*> r;
        std::lock_guard guard(f.FileList().Lock);
        for (const auto& e : f.FileList().Items)
            r.push_back(e.get());
        return r;
    }
    void Put(const QString& key, std::initializer_list<std::pair<const char*, QString>> values)
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(FenlaKey(key), true));
        for (const auto& [name, value] : values)
            reg.WriteString(QString::fromLatin1(name), value);
    }
};
} // namespace

TEST_F(MainFormTest, OpensTheFolderArgumentInTheChosenOrder)
{
    const QString d = m_dir.path() + QLatin1Char('/');
    MakeFile(d + "IMG_10.jpg", 300);
    MakeFile(d + "IMG_2.jpg", 200);
    MakeFile(d + "b.png", 100);
    MakeFile(d + "notes.txt");
    {
        TForm1 f({QStringLiteral("/no/such/file.jpg"), d + "IMG_2.jpg", m_dir.path()});
        f.show();
        const QString listed = f.StatusText(); // the current entry's text replaces it once its record is read
        ASSERT_TRUE(WaitFor([&] { return !f.ThumbnailPassRunning(); }));
        EXPECT_EQ(f.OpenFolderPath(), d);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Orvi - ") + d);
        EXPECT_EQ(Names(f), QStringList({"IMG_2.jpg", "IMG_10.jpg", "b.png"}));
        EXPECT_EQ(f.GetFileCount(), 3);
        EXPECT_EQ(listed, QStringLiteral(" 3 個のファイル"));
        EXPECT_TRUE(f.WatcherRunning());
        EXPECT_EQ(f.WatchedFolder(), d);
        EXPECT_EQ(f.TaskText(), QString());
        f.SortByName1Click(soSize);
        EXPECT_EQ(Names(f), QStringList({"b.png", "IMG_2.jpg", "IMG_10.jpg"}));
        f.SelectIndex(2);
        f.SortByName1Click(soName);
        EXPECT_EQ(f.GetCurrentIndex(), 1); // the same file stays current
        EXPECT_EQ(f.StatusText().trimmed(), QStringLiteral("IMG_10.jpg")); // its record holds no summary items
        f.close();
    }
    // The order is kept for the next start.
    {
        TForm1 f({m_dir.path()});
        f.show();
        EXPECT_EQ(f.SortOrder(), soName);
    }
    Put(QStringLiteral("Main\\Thumbnail"), {{"ThumbnailType", "0"}, {"SortNum", "3"}});
    TForm1 g({m_dir.path()});
    g.show();
    EXPECT_EQ(g.SortOrder(), soSize);
    EXPECT_EQ(g.ViewMode(), 0);
    EXPECT_EQ(Names(g), QStringList({"b.png", "IMG_2.jpg", "IMG_10.jpg"}));
}

TEST_F(MainFormTest, StartFolderWithoutArguments)
{
    QTemporaryDir last, start;
    MakeFile(last.path() + "/a.jpg");
    Put(QStringLiteral("Main\\Folder"), {{"Width", "200"}, {"Visible", "1"}, {"Path", last.path()}});
    {
        TForm1 f({});
        f.show();
        EXPECT_EQ(f.OpenFolderPath(), last.path() + QLatin1Char('/'));
        EXPECT_EQ(f.GetFileCount(), 1);
        f.close(); // writes the folder selected in the tree as the last folder
    }
    Put(QStringLiteral("Other"), {{"DefaultFolder", ""}, {"setup_thumbmode", "0"}, {"setup_autorecalc", "0"},
                                  {"setup_warnselect", "0"}, {"setup_NoUseRolate", "0"}, {"setup_useFolder", "1"},
                                  {"setup_Folder", start.path()}});
    {
        TForm1 f({});
        f.show();
        EXPECT_EQ(f.OpenFolderPath(), start.path() + QLatin1Char('/'));
        EXPECT_EQ(f.GetFileCount(), 0);
        EXPECT_FALSE(f.ThumbnailPassRunning()); // an empty folder starts no pass
    }
    // Arguments that name no folder: the tree keeps its own selection (the home folder here).
    TForm1 f({last.path() + "/a.jpg"});
    f.show();
    EXPECT_EQ(f.OpenFolderPath(), QDir::homePath() + QLatin1Char('/'));
}

TEST_F(MainFormTest, FolderChangesGiveOneRescanAfterTheLastChange)
{
    const QString d = m_dir.path() + QLatin1Char('/');
    MakeFile(d + "keep1.jpg");
    MakeFile(d + "keep2.jpg");
    TForm1 f({m_dir.path()});
    f.show();
    ASSERT_TRUE(WaitFor([&] { return !f.ThumbnailPassRunning(); }));
    const std::vector<TImageCache*> before = Entries(f);

    // Two bursts well inside the quiet time: the first burst's notices start the wait, the second's
    // start it again, so the one rescan sees every new file. (How long the wait is, and its cap, are
    // the pacing's own tests; this test keeps off the wall clock.)
    for (int burst = 0; burst < 2; ++burst) {
        for (int i = 0; i < 10; ++i)
            MakeFile(d + QStringLiteral("new%1-%2.jpg").arg(burst).arg(i));
        if (burst == 0)
            Idle(300);
    }
    ASSERT_TRUE(WaitFor([&] { return f.RescanCount() == 1; }));
    EXPECT_EQ(f.GetFileCount(), 22);
    Idle(1500);
    EXPECT_EQ(f.RescanCount(), 1);
    const std::vector<TImageCache*> after = Entries(f);
    EXPECT_EQ(after.front(), before[0]); // keep1, keep2 sort first and are the same objects
    EXPECT_EQ(after[1], before[1]);

    // A file rewritten in place is seen, and only its entry is made anew.
    {
        QFile file(d + "keep1.jpg");
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(5);
        file.write("changed");
    }
    ASSERT_TRUE(WaitFor([&] { return f.RescanCount() == 2; }));
    const std::vector<TImageCache*> rewritten = Entries(f);
    EXPECT_NE(rewritten[0], before[0]);
    EXPECT_EQ(rewritten[1], before[1]);
}

TEST_F(MainFormTest, DeletingTheCurrentFileMovesTheSelection)
{
    const QString d = m_dir.path() + QLatin1Char('/');
    for (const char* n : {"a1.jpg", "a2.jpg", "a3.jpg", "a4.jpg"})
        MakeFile(d + n);
    TForm1 f({m_dir.path()});
    f.show();
    const struct {
        int select;
        const char* remove;
        int current;
        const char* currentName;
    } steps[] = {
        {1, "a2.jpg", 1, "a3.jpg"}, // the entry at the same position
        {2, "a4.jpg", 1, "a3.jpg"}, // the last one when it was the last
        {1, "a1.jpg", 0, "a3.jpg"}, // another file went: the current file stays current and selected
    };
    int rescans = 0;
    for (const auto& s : steps) {
        f.SelectIndex(s.select);
        ASSERT_TRUE(QFile::remove(d + s.remove));
        ASSERT_TRUE(WaitFor([&] { return f.RescanCount() == rescans + 1; }));
        ++rescans;
        EXPECT_EQ(f.GetCurrentIndex(), s.current) << s.remove;
        TEntryLock e = LockEntry(f.FileList(), f.GetCurrentIndex());
        ASSERT_TRUE(e);
        EXPECT_EQ(FileNameOf(e->Path), QString::fromLatin1(s.currentName));
    }
    // The folder itself goes away: it lists as empty.
    ASSERT_TRUE(QDir(m_dir.path()).removeRecursively());
    f.Refresh1Click();
    EXPECT_EQ(f.GetFileCount(), 0);
    EXPECT_EQ(f.GetCurrentIndex(), -1);
}

TEST_F(MainFormTest, ClosingWhileAFolderIsBeingOpenedEndsCleanly)
{
    QTemporaryDir other;
    for (int i = 0; i < 3000; ++i)
        MakeFile(m_dir.path() + QStringLiteral("/p%1.jpg").arg(i), 1);
    MakeFile(other.path() + "/x.jpg");
    for (int round = 0; round < 3; ++round) {
        TForm1 f({m_dir.path()});
        f.show();
        f.FolderOpen(other.path(), false);
        f.FolderOpen(m_dir.path(), false);
        EXPECT_EQ(f.GetFileCount(), 3000);
        f.close(); // the pass may still run: it is stopped and joined before the list goes
    }
}

TEST_F(MainFormTest, MenusBuiltAtTheFirstShowing)
{
    TForm1 f({m_dir.path()});
    f.show();
    for (int row = 0; row < 11; ++row) {
        QAction* a = f.FindAction(QStringLiteral("TrimmingMenus%1").arg(row));
        ASSERT_TRUE(a) << row;
        EXPECT_EQ(a->isSeparator(), row == 2 || row == 8);
        EXPECT_EQ(a->isChecked(), row == 0);
        QAction* copy = f.FindAction(QStringLiteral("TrimmingMenus%1_").arg(row));
        ASSERT_TRUE(copy) << row;
        EXPECT_FALSE(copy->isChecked());
        EXPECT_EQ(copy->text(), a->text());
    }
    EXPECT_TRUE(f.FindAction(QStringLiteral("simple002_")));
    EXPECT_TRUE(f.FindAction(QStringLiteral("SelectAll_")));
    EXPECT_EQ(f.FindAction(QStringLiteral("N13"))->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
    EXPECT_EQ(f.FindAction(QStringLiteral("CopyDef1"))->shortcut(), QKeySequence(Qt::Key_Pause));
}

TEST_F(MainFormTest, NarrowWindowNarrowsThenHidesTheInformationColumn)
{
    TForm1 f({m_dir.path()});
    f.resize(900, 600);
    f.show();
    QWidget* area = f.findChild<QWidget*>(QStringLiteral("Panel4"));
    ASSERT_NE(area, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(f.FindAction(QStringLiteral("InfoView1"))->isChecked());
    // Each step narrows the window; the file area must keep 100 pixels while the column can give way.
    bool hidden = false;
    int narrowed = 0;
    for (int w = 880; w >= 200 && !hidden; w -= 40) {
        f.resize(w, 600);
        QApplication::processEvents();
        hidden = !f.FindAction(QStringLiteral("InfoView1"))->isChecked();
        if (!hidden) {
            EXPECT_GE(area->width(), 100) << w;
            narrowed += area->width() == 100;
        }
    }
    EXPECT_GT(narrowed, 0);
    EXPECT_TRUE(hidden);
}

// The information column's width and the histogram's height come back as they were saved, start
// after start.
TEST_F(MainFormTest, SavedColumnSizesComeBackUnchanged)
{
    std::vector<int> heights, widths;
    for (int run = 0; run < 4; ++run) {
        TForm1 f({m_dir.path()});
        f.show();
        Idle(50);
        heights.push_back(f.findChild<QWidget*>(QStringLiteral("THistogramFrame1"))->parentWidget()->height());
        widths.push_back(f.InfoFrame()->width());
        f.close();
    }
    for (int run = 1; run < 4; ++run) {
        EXPECT_EQ(heights[run], heights[0]) << run;
        EXPECT_EQ(widths[run], widths[0]) << run;
    }
}

// Sizes and places in the settings file that no screen can hold (huge, negative, overflowing, not
// numbers): the window still comes up visible on a screen, its parts no larger than itself.
TEST_F(MainFormTest, HostileSettingsStillGiveAUsableWindow)
{
    const QString big = QStringLiteral("2147483647"), small = QStringLiteral("-2147483648");
    using TValues = std::initializer_list<std::pair<const char*, QString>>;
    const struct {
        const char* what;
        const char* key;
        TValues values;
    } cases[] = {
        {"huge column width", "Main\\InfoPanel", {{"Width", big}}},
        {"negative column width", "Main\\InfoPanel", {{"Width", "-500"}}},
        {"huge heights and picture widths", "Main\\InfoPanel",
         {{"Width", "263"}, {"SplitHeight", big}, {"Visible", "1"}, {"PICWidth", big}, {"PICSplitHeight", small},
          {"PICVisible", "1"}}},
        {"huge folder width", "Main\\Folder", {{"Width", big}}},
        {"not a number", "Main\\Folder", {{"Width", "wide"}}},
        {"overflowing placement", "Main\\Window",
         {{"MinX", "-1"}, {"MinY", "-1"}, {"MaxX", "-1"}, {"MaxY", "-1"}, {"NormalLeft", small}, {"NormalTop", small},
          {"NormalRight", big}, {"NormalBottom", big}}},
        {"off every screen", "Main\\Window",
         {{"MinX", "-1"}, {"MinY", "-1"}, {"MaxX", "-1"}, {"MaxY", "-1"}, {"NormalLeft", "100000"},
          {"NormalTop", "100000"}, {"NormalRight", "100800"}, {"NormalBottom", "100600"}}},
        {"huge application count", "Application", {{"Count", big}}},
        {"histogram panel out of range", "Histogram\\DockBar",
         {{"RGB_R", "1"}, {"RGB_G", "1"}, {"RGB_B", "1"}, {"RGB_V", "1"}, {"HSV_S", "1"}, {"HSV_V", "1"}, {"HSV_H", "1"},
          {"Lab_normal", "1"}, {"Lab_direct", "1"}, {"ColorSpace", "300"}, {"IsHSV", "-7"}, {"Type", big},
          {"Style", small}, {"LineColor", small}, {"CustomWidth", big}, {"CustomHeight", small}}},
        {"huge and inside out", "Main\\Window",
         {{"MinX", "-1"}, {"MinY", "-1"}, {"MaxX", "-1"}, {"MaxY", "-1"}, {"NormalLeft", "5000"}, {"NormalTop", "0"},
          {"NormalRight", "-5000"}, {"NormalBottom", "900000"}}},
    };
    MakeFile(m_dir.filePath(QStringLiteral("a.jpg")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir config; // a fresh settings file for each case
        TRegistry::SetSettingsFolder(config.path());
        Put(QString::fromLatin1(c.key), c.values);
        TForm1 f({m_dir.path()});
        f.show();
        Idle(30);
        ASSERT_TRUE(f.isVisible());
        bool onScreen = false;
        for (const QScreen* s : QGuiApplication::screens()) {
            const QRect seen = s->availableGeometry().intersected(f.frameGeometry());
            onScreen = onScreen || (seen.width() >= 100 && seen.height() >= 50);
        }
        EXPECT_TRUE(onScreen) << f.frameGeometry().x() << "," << f.frameGeometry().y() << " "
                              << f.frameGeometry().width() << "x" << f.frameGeometry().height();
        for (QWidget* part : {static_cast<QWidget*>(f.InfoFrame()), f.findChild<QWidget*>(QStringLiteral("THistogramFrame1")),
                              f.findChild<QWidget*>(QStringLiteral("FolderTree2"))}) {
            EXPECT_LE(part->width(), f.width()) << part->objectName().toStdString();
            EXPECT_LE(part->height(), f.height()) << part->objectName().toStdString();
        }
        f.SelectIndex(0);
        f.Open1Click(nullptr); // the picture view's own sizes
        Idle(30);
        EXPECT_LE(f.InfoFrame()->width(), f.width());
        f.close();
    }
}
