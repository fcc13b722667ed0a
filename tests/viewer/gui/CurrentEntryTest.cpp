// The main window's current entry, marks, sort commands and thumbnail pass, driven as the user does.
#include "viewer/form/MainForm.h"

#include "platform/WindowMessages.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/WindowTest.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>

using namespace viewer_test;

namespace {
class CurrentEntryTest : public viewer_test::WindowTest {
protected:

    static QString Marks(TForm1& f)
    {
        QString r;
        std::lock_guard guard(f.FileList().Lock);
        for (const auto& e : f.FileList().Items)
            r += QChar(u'0' + e->Marked);
        return r;
    }
    static QString CurrentName(TForm1& f)
    {
        TEntryLock e = LockEntry(f.FileList(), f.GetCurrentIndex());
        return e ? FileNameOf(e->Path) : QString();
    }
    static QString NameAt(TForm1& f, int index)
    {
        TEntryLock e = LockEntry(f.FileList(), index);
        return e ? FileNameOf(e->Path) : QString();
    }
};
} // namespace

// The status bar shows the current file's name and its metadata summary; the JPEG-only commands
// follow the entry's kind.
TEST_F(CurrentEntryTest, StatusTextAndJpegCommands)
{
    for (const char* name : {"Canon.jpg", "FujiFilm.jpg", "Nikon.jpg", "Olympus.jpg", "PNG.png"})
        CopyFixture(name);
    TForm1 f({m_dir.path()});
    f.show();
    f.SelectIndex(0); // before its metadata is known: the name alone
    EXPECT_EQ(f.StatusText(), QStringLiteral(" Canon.jpg"));
    // The pass stores the current entry's metadata and the status follows.
    ASSERT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning(); }));
    EXPECT_NE(f.StatusText(), QStringLiteral(" Canon.jpg"));

    // Exposure, aperture, bias, white balance (from the maker note where the Exif IFD has none), flash, focal
    // length, program, ISO, date and model agree with exiftool.
    const struct {
        const char* name;
        const char* status;
        bool jpeg;
    } cases[] = {
        {"Canon.jpg",
         " Canon.jpg   4.00秒  F14.0  EV0.0  W/B:オート  Flash:オフ  34.00(mm)   [マニュアル設定]   ISO100  2003:12:04 06:46:52  Canon EOS DIGITAL REBEL",
         true},
        {"FujiFilm.jpg",
         " FujiFilm.jpg   1/64秒  F3.5  EV0.0  W/B:オート  Flash:発光  6.00(mm)   [プログラムAE]   ISO100  2001:05:19 18:36:41  FinePix2400Zoom",
         true},
        {"Nikon.jpg",
         " Nikon.jpg   1/213.4秒  F9.4  EV0.0  W/B:AUTO  Flash:オフ  8.60(mm)   [プログラムAE]   ISO100  2001:08:01 12:57:23  E775",
         true},
        {"Olympus.jpg",
         " Olympus.jpg   1/30秒  F2.0  EV0.0  W/B:不明  Flash:発光  7.00(mm)   [プログラムAE]   ISO100  1999:12:06 16:38:40  C2000Z",
         true},
        {"PNG.png", " PNG.png", false},
    };
    for (int i = 0; i < 5; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        f.SelectIndex(i);
        ASSERT_EQ(CurrentName(f), QString::fromLatin1(c.name));
        EXPECT_EQ(f.StatusText().toStdString(), std::string(c.status));
        EXPECT_EQ(f.statusBar()->findChild<QLabel*>(QStringLiteral("StatusBarIn"))->toolTip(), f.StatusText());
        for (const char* command : {"L2", "ICC1", "sRGB", "Lab1"})
            EXPECT_EQ(f.FindAction(QString::fromLatin1(command))->isEnabled(), c.jpeg) << command;
    }
}

// The mark commands of the selection menu act on the current entry or on all entries.
TEST_F(CurrentEntryTest, MarkCommands)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        Write(QString::fromLatin1(name), QByteArray(10, 'x'));
    TForm1 f({m_dir.path()});
    f.show();
    ASSERT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning(); }));
    const struct {
        const char* what;
        std::function<void()> step;
        const char* marks;
    } steps[] = {
        {"the first entry is current after opening", [&] { f.FindAction(QStringLiteral("CheckMark"))->trigger(); }, "1000"},
        {"another entry", [&] { f.SelectIndex(1); f.FindAction(QStringLiteral("CheckMark"))->trigger(); }, "1100"},
        {"the file track bar selects", [&] { PostMessage(&f, WM_SELECTITEM, 0, 3); QApplication::processEvents(); f.CheckMarkClick(); }, "1101"},
        {"invert", [&] { f.FindAction(QStringLiteral("DeSelectRev"))->trigger(); }, "0010"},
        {"unmark the current entry", [&] { f.SelectIndex(2); f.CheckMarkClick(); }, "0000"},
        {"all", [&] { f.FindAction(QStringLiteral("SelectAll"))->trigger(); }, "1111"},
        {"all, then invert", [&] { f.DeSelectRevClick(); }, "0000"},
        {"the copy in the main menu", [&] { f.FindAction(QStringLiteral("SelectAll_"))->trigger(); }, "1111"},
        {"none", [&] { f.FindAction(QStringLiteral("DeSelectAll"))->trigger(); }, "0000"},
    };
    for (const auto& s : steps) {
        s.step();
        EXPECT_EQ(Marks(f).toStdString(), std::string(s.marks)) << s.what;
    }
}

// Sorting keeps the current file current; a sort by an information item sorts once per item, and
// marking by a value marks the entries that share it.
TEST_F(CurrentEntryTest, SortCommandsKeepTheCurrentFile)
{
    // Sizes 400 down to 50 bytes; models B, A, B, a JPEG without Exif (its record has no model) and a
    // PNG (no record).
    const struct {
        const char* name;
        const char* model;
        int padding;
    } files[] = {{"p1.jpg", "B", 400}, {"p2.jpg", "A", 300}, {"p3.jpg", "B", 200}, {"p4.jpg", nullptr, 100},
                 {"p5.png", nullptr, 50}};
    using namespace exif_test;
    for (const auto& file : files) {
        QByteArray bytes;
        if (file.model) {
            TTiff tiff;
            const std::uint32_t ifd0 = tiff.AddIfd({Ascii(272, file.model), Long(34665, {0})});
            tiff.SetField(ifd0, 1, tiff.AddIfd({Undefined(36864, "0220")}));
            bytes = Jpeg({ExifSegment(tiff.Data), Sof(64, 48)});
        } else if (QByteArray(file.name).endsWith(".jpg")) {
            bytes = Jpeg({JfifSegment(), Sof(64, 48)});
        }
        Write(QString::fromLatin1(file.name), bytes + QByteArray(file.padding - bytes.size(), '\0'));
    }
    TForm1 f({m_dir.path()});
    f.show();
    ASSERT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning(); }));
    f.SelectIndex(1);
    ASSERT_EQ(CurrentName(f), QStringLiteral("p2.jpg"));

    const struct {
        const char* what;
        std::function<void()> step;
        const char* order;
        int sortOrder;
    } steps[] = {
        {"by file size", [&] { f.SortByName1Click(soSize); }, "p5 p4 p3 p2 p1", soSize},
        {"by name from the information tree", [&] { f.TInfoFrame1SortByItemClick(-1); }, "p1 p2 p3 p4 p5", soName},
        {"by file size from the information tree", [&] { f.TInfoFrame1SortByItemClick(-4); }, "p5 p4 p3 p2 p1", soSize},
        {"by model: no record first, then the texts descending", [&] { f.TInfoFrame1SortByItemClick(272); },
         "p5 p3 p1 p2 p4", soInfoItem},
        {"by model again: nothing happens", [&] { f.TInfoFrame1SortByItemClick(272); }, "p5 p3 p1 p2 p4", soInfoItem},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        QStringList names;
        for (int i = 0; i < f.GetFileCount(); ++i)
            names << NameAt(f, i).section(QLatin1Char('.'), 0, 0);
        EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(), std::string(s.order));
        EXPECT_EQ(f.SortOrder(), s.sortOrder);
        EXPECT_EQ(CurrentName(f), QStringLiteral("p2.jpg"));
        EXPECT_EQ(f.StatusText().left(7), QStringLiteral(" p2.jpg"));
    }
    EXPECT_TRUE(f.FindAction(QStringLiteral("Exif2"))->isChecked());
    EXPECT_FALSE(f.FindAction(QStringLiteral("SortBySize1"))->isChecked());

    // Marking by the value of the current entry's items.
    f.TInfoFrame1SelItemClick(272, QStringLiteral("B"));
    EXPECT_EQ(Marks(f).toStdString(), "01100");
    f.TInfoFrame1SelItemClick(-2, QString()); // the kind: p2 is an Exif JPEG like p1 and p3
    EXPECT_EQ(Marks(f).toStdString(), "01110");
}

// Closing the window while a pass runs asks the pass to stop at once, and the window's end joins its
// threads, each after the file in hand. (How long that takes is measured by bench/close-time.sh.)
TEST_F(CurrentEntryTest, ClosingDuringAPassStopsIt)
{
    const QByteArray picture = HalvesJpeg(QSize(2400, 1600), QColor(200, 40, 40), QColor(40, 40, 200));
    for (int i = 0; i < 300; ++i)
        Write(QStringLiteral("big%1.jpg").arg(i, 3, 10, QLatin1Char('0')), picture);
    auto f = std::make_unique<TForm1>(QStringList{m_dir.path()});
    f->show(); // starts the pass
    ASSERT_TRUE(f->ThumbnailPassRunning());
    f->close();
    EXPECT_FALSE(f->isVisible());
    EXPECT_FALSE(f->ThumbnailPassRunning());
    f.reset();
}

// A sort in one view and a switch to the other: the current file is the one selected and in sight,
// and Enter opens it.
TEST_F(CurrentEntryTest, SwitchingViewsAfterASortKeepsTheCurrentFile)
{
    for (int i = 0; i < 60; ++i)
        Write(QStringLiteral("n%1.jpg").arg(i, 2, 10, QLatin1Char('0')), QByteArray(100 + i, 'x'));
    TForm1 f({m_dir.path()});
    f.resize(900, 500);
    f.show();
    ASSERT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning() && f.GetFileCount() == 60; }));
    f.ChangeThumnailMode(2);
    f.SelectIndex(5);
    f.SortByName1Click(soSize); // smallest first: n05 stays current, now at 5
    f.SortByName1Click(soDate);
    f.SortByName1Click(soName);
    f.SelectIndex(50);
    f.SortByName1Click(soSize);
    ASSERT_EQ(CurrentName(f), QStringLiteral("n50.jpg"));
    f.ChangeListMode();
    EXPECT_EQ(CurrentName(f), QStringLiteral("n50.jpg"));
    QTreeView* list = f.ListView();
    const QModelIndex current = list->selectionModel()->currentIndex();
    EXPECT_EQ(current.row(), f.GetCurrentIndex());
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(current)));
    // A sort in the list keeps the row in sight too.
    f.SortByName1Click(soName);
    EXPECT_EQ(CurrentName(f), QStringLiteral("n50.jpg"));
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->selectionModel()->currentIndex())));
    f.ChangeThumnailMode(2);
    EXPECT_EQ(CurrentName(f), QStringLiteral("n50.jpg"));
}
