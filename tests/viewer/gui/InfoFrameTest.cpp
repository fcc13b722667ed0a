// The information panel in the main window: its pages and tab bar follow the current entry, its
// selection mode and hidden items persist, its commands reach the file list, and a file that cannot
// be read leaves nothing of the previous file on show.
#include "viewer/frames/InfoFrame.h"
#include "viewer/form/MainForm.h"

#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/WindowTest.h"
#include "tests/TestFile.h"
#include "tests/formats/TiffTestFiles.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTabBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

using namespace viewer_test;

namespace {

// An APP13 segment with one IPTC resource holding a caption.
QByteArray photoshopSegment()
{
    using namespace exif_test;
    using namespace std::string_view_literals;
    const QByteArray iptc = Bytes("\x1C\x02\x78\x00\x05hello"sv);
    QByteArray p = Bytes("Photoshop 3.0\0"sv);
    p += Bytes("8BIM");
    p += BigEndian(1028, 2);
    p += Bytes("\0\0"sv); // an empty name
    p += BigEndian(static_cast<std::uint64_t>(iptc.size()), 4);
    p += iptc;
    if (iptc.size() % 2 != 0)
        p += '\0';
    return Segment(0xFFED, p);
}

QByteArray iccProfile() { return ReadTestFile(QStringLiteral(ORVI_FIXTURES "/ICC_Profile.icc")); }

class InfoFrameTest : public viewer_test::WindowTest {
protected:
    // Shows the window once its thumbnail pass has ended and makes the first entry current.
    static TInfoFrame& FirstEntryShown(TForm1& f)
    {
        f.show();
        EXPECT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning(); }));
        f.SelectIndex(0);
        return *f.InfoFrame();
    }
    // a.jpg with a profile and IPTC data, b.jpg with a profile only, c.jpg with neither.
    void WritePictures()
    {
        const QByteArray picture = HalvesJpeg(QSize(64, 48), Qt::red, Qt::blue);
        const QByteArray icc = exif_test::IccSegment(1, 1, iccProfile());
        Write(QStringLiteral("a.jpg"), picture.left(2) + icc + photoshopSegment() + picture.mid(2));
        Write(QStringLiteral("b.jpg"), picture.left(2) + icc + picture.mid(2));
        Write(QStringLiteral("c.jpg"), picture);
    }

    static QStringList TabTexts(const TInfoFrame& frame)
    {
        QStringList r;
        for (int i = 0; i < frame.TabBar()->count(); ++i)
            r << frame.TabBar()->tabText(i);
        return r;
    }
    static QString Value(const TInfoFrame& frame, const QString& text)
    {
        for (const TInfoRow& r : frame.Rows())
            if (r.Text == text)
                return r.Value;
        return QStringLiteral("<none>");
    }
    static QTreeWidgetItem* Item(const TInfoFrame& frame, const QString& text)
    {
        for (QTreeWidgetItemIterator it(frame.Tree()); *it; ++it)
            if ((*it)->text(0) == text)
                return *it;
        return nullptr;
    }
    static int IndexOfName(TForm1& f, const char* name)
    {
        std::lock_guard guard(f.FileList().Lock);
        for (int i = 0; i < f.FileList().Count(); ++i)
            if (FileNameOf(f.FileList().Items[static_cast<size_t>(i)]->Path) == QLatin1String(name))
                return i;
        return -1;
    }
    static void Select(const TInfoFrame& frame, QTreeWidgetItem* item)
    {
        frame.Tree()->clearSelection();
        frame.Tree()->setCurrentItem(item);
        item->setSelected(true);
    }
};

} // namespace

// Three tabs for a picture with a profile and IPTC data; the profile page stays open on a picture
// with only a profile; a picture with neither hides the tab bar and shows the basic page.
TEST_F(InfoFrameTest, PagesFollowTheCurrentEntry)
{
    WritePictures();
    TForm1 f({m_dir.path()});
    f.show();
    ASSERT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning(); }));
    TInfoFrame& info = *f.InfoFrame();
    EXPECT_EQ(f.findChild<TInfoFrame*>(QStringLiteral("TInfoFrame1")), &info);

    f.SelectIndex(0);
    EXPECT_TRUE(info.TabBar()->isVisibleTo(&info));
    EXPECT_EQ(TabTexts(info),
              (QStringList{QStringLiteral("基本情報"), QStringLiteral("プロファイル"), QStringLiteral("IPTC情報")}));
    EXPECT_EQ(info.PageShown(), ipBasic);
    EXPECT_EQ(Value(info, QStringLiteral("ファイル名")), QStringLiteral("a.jpg"));

    info.TabBar()->setCurrentIndex(1); // the user picks the profile page
    EXPECT_EQ(info.PageShown(), ipProfile);
    EXPECT_EQ(Value(info, QStringLiteral("説明")), QStringLiteral("Nikon Adobe RGB 4.0.0.3000"));
    EXPECT_FALSE(info.MenuAction(QStringLiteral("showall"))->isEnabled());

    f.SelectIndex(1);
    EXPECT_EQ(TabTexts(info), (QStringList{QStringLiteral("基本情報"), QStringLiteral("プロファイル")}));
    EXPECT_EQ(info.PageShown(), ipProfile);
    EXPECT_EQ(info.TabBar()->currentIndex(), 1);
    EXPECT_EQ(Value(info, QStringLiteral("色空間")), QStringLiteral("RGB"));

    f.SelectIndex(0);
    info.TabBar()->setCurrentIndex(2);
    EXPECT_EQ(info.PageShown(), ipIptc);
    EXPECT_EQ(Value(info, QStringLiteral("保存方式")), QStringLiteral("Photoshop(JPEG)"));
    EXPECT_EQ(Value(info, QStringLiteral("IPTC-NAA")), QStringLiteral("10Byte"));
    EXPECT_EQ(Value(info, QStringLiteral("キャプション")), QStringLiteral("hello"));
    f.SelectIndex(1); // no IPTC page: back to the basic page
    EXPECT_EQ(info.PageShown(), ipBasic);
    EXPECT_EQ(info.TabBar()->currentIndex(), 0);
    EXPECT_TRUE(info.MenuAction(QStringLiteral("showall"))->isEnabled());

    f.SelectIndex(2);
    EXPECT_FALSE(info.TabBar()->isVisibleTo(&info));
    EXPECT_EQ(info.PageShown(), ipBasic);
    EXPECT_EQ(Value(info, QStringLiteral("ファイル名")), QStringLiteral("c.jpg"));
    EXPECT_EQ(info.Tree()->topLevelItem(0)->text(0), QStringLiteral("ファイル情報"));
    EXPECT_TRUE(info.Tree()->topLevelItem(0)->isExpanded());
}

// Selection mode, "レンズF値" unchecked in the tree, then manual selection: the item is gone; closing
// the window stores the hidden list, and the next window reads it back.
TEST_F(InfoFrameTest, SelectionModeAndSettings)
{
    CopyFixture("Canon.jpg");
    {
        TForm1 f({m_dir.path()});
        TInfoFrame& info = FirstEntryShown(f);
        info.MenuAction(QStringLiteral("selmode"))->trigger();
        EXPECT_TRUE(info.MenuAction(QStringLiteral("selmode"))->isChecked());
        QTreeWidgetItem* fNumber = Item(info, QStringLiteral("レンズF値"));
        ASSERT_TRUE(fNumber);
        EXPECT_EQ(fNumber->checkState(0), Qt::Checked);
        EXPECT_FALSE(Item(info, QStringLiteral("ファイル名"))->data(0, Qt::CheckStateRole).isValid());
        fNumber->setCheckState(0, Qt::Unchecked);
        EXPECT_EQ(info.Settings().Hidden[1], std::vector<int>{33437});
        info.MenuAction(QStringLiteral("manual"))->trigger();
        EXPECT_FALSE(Item(info, QStringLiteral("レンズF値")));
        EXPECT_TRUE(Item(info, QStringLiteral("露出時間")));
        // A collapsed group stays collapsed from one build to the next.
        info.Tree()->topLevelItem(2)->setExpanded(false);
        info.MenuAction(QStringLiteral("showall"))->trigger();
        info.MenuAction(QStringLiteral("manual"))->trigger();
        EXPECT_FALSE(info.Tree()->topLevelItem(2)->isExpanded());
        EXPECT_TRUE(info.Tree()->topLevelItem(1)->isExpanded());
        f.close();
    }
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Fenla\\ExifInfoFrame\\Exif"), false));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("Default")), 1);
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("0")), 33437);
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Fenla\\ExifInfoFrame"), false));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("ViewMode")), vmManual);
        EXPECT_FALSE(reg.ReadBool(QStringLiteral("ShowMaker")));
    }
    TForm1 f({m_dir.path()});
    TInfoFrame& info = FirstEntryShown(f);
    EXPECT_TRUE(info.MenuAction(QStringLiteral("manual"))->isChecked());
    EXPECT_FALSE(Item(info, QStringLiteral("レンズF値")));
    EXPECT_FALSE(info.Tree()->topLevelItem(2)->isExpanded());
}

// The pop-up menu's state, the copy, the sort and select commands bound by the main window, and the
// compare mode.
TEST_F(InfoFrameTest, Commands)
{
    CopyFixture("Canon.jpg");
    CopyFixture("Nikon.jpg");
    CopyFixture("PNG.png");
    TForm1 f({m_dir.path()});
    TInfoFrame& info = FirstEntryShown(f);

    const struct {
        const char* Text;
        bool Sort, Select;
    } cases[] = {
        {"ファイル情報", false, false}, {"ファイル名", true, false}, {"種類", true, true},
        {"更新日時", true, false},      {"サイズ", true, false},     {"機種", true, true},
    };
    for (const auto& c : cases) {
        QTreeWidgetItem* item = Item(info, QString::fromUtf8(c.Text));
        ASSERT_TRUE(item) << c.Text;
        Select(info, item);
        info.PopupMenu1Popup();
        EXPECT_EQ(info.MenuAction(QStringLiteral("SortByItem"))->isEnabled(), c.Sort) << c.Text;
        EXPECT_EQ(info.MenuAction(QStringLiteral("SelItem"))->isEnabled(), c.Select) << c.Text;
        EXPECT_TRUE(info.MenuAction(QStringLiteral("Copy1"))->isEnabled());
    }
    info.Tree()->clearSelection();
    info.PopupMenu1Popup();
    EXPECT_FALSE(info.MenuAction(QStringLiteral("Copy1"))->isEnabled());

    Select(info, Item(info, QStringLiteral("機種")));
    info.MenuAction(QStringLiteral("Copy1"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("機種:Canon EOS DIGITAL REBEL\r\n"));
    info.MenuAction(QStringLiteral("SelectAll1"))->trigger();
    info.MenuAction(QStringLiteral("Copy1"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), static_cast<int>(info.Rows().size()));

    // "サイズ" sorts by file size; "種類" marks the entries of the same kind.
    Select(info, Item(info, QStringLiteral("サイズ")));
    info.MenuAction(QStringLiteral("SortByItem"))->trigger();
    EXPECT_EQ(f.SortOrder(), soSize);
    Select(info, Item(info, QStringLiteral("種類")));
    info.MenuAction(QStringLiteral("SelItem"))->trigger();
    int marked = 0;
    for (int i = 0; i < 3; ++i) {
        TEntryLock e = LockEntry(f.FileList(), i);
        marked += e->Marked;
    }
    EXPECT_EQ(marked, 2); // the two camera JPEGs
    // A double click on a metadata item sorts by it.
    QTreeWidgetItem* model = Item(info, QStringLiteral("機種"));
    Select(info, model);
    emit info.Tree()->itemDoubleClicked(model, 0);
    EXPECT_EQ(f.SortOrder(), soInfoItem);

    // Compare mode: the shown picture as reference marks nothing; the other camera's marks rows.
    const QString shown = Value(info, QStringLiteral("ファイル名"));
    info.MenuAction(QStringLiteral("N5"))->trigger();
    EXPECT_TRUE(info.CompareMode());
    EXPECT_EQ(Value(info, QStringLiteral("比較ファイル名")), shown);
    for (const TInfoRow& r : info.Rows())
        EXPECT_EQ(r.Colour, InfoNoColour) << r.Text.toStdString();
    const int other = shown == QLatin1String("Canon.jpg") ? IndexOfName(f, "Nikon.jpg") : IndexOfName(f, "Canon.jpg");
    f.SelectIndex(other);
    int differing = 0;
    for (const TInfoRow& r : info.Rows())
        differing += r.Colour == InfoDifferColour ? 1 : 0;
    EXPECT_GT(differing, 3);
    QTreeWidgetItem* marked1 = nullptr;
    for (QTreeWidgetItemIterator it(info.Tree()); *it && !marked1; ++it)
        if ((*it)->background(1).color() == QColor(221, 221, 255))
            marked1 = *it;
    EXPECT_TRUE(marked1);
    const size_t before = info.Rows().size();
    info.MenuAction(QStringLiteral("hikaku_info"))->trigger();
    EXPECT_EQ(info.Rows().size(), before + static_cast<size_t>(differing));
    info.MenuAction(QStringLiteral("N6"))->trigger();
    EXPECT_FALSE(info.CompareMode());
    EXPECT_EQ(Value(info, QStringLiteral("比較ファイル名")), QStringLiteral("<none>"));
}

// A file that cannot be read shows its failure, never the previous file's rows; an emptied folder
// empties the panel and hides its tab bar.
TEST_F(InfoFrameTest, UnreadableFileClearsThePanel)
{
    WritePictures();
    TForm1 f({m_dir.path()});
    f.show();
    ASSERT_TRUE(SpinUntil([&] { return !f.ThumbnailPassRunning(); }));
    TInfoFrame& info = *f.InfoFrame();
    f.SelectIndex(0);
    info.TabBar()->setCurrentIndex(1);
    ASSERT_EQ(Value(info, QStringLiteral("色空間")), QStringLiteral("RGB"));

    // b.jpg cut short behind its start, then removed: its profile page shows the failure alone.
    for (bool removed : {false, true}) {
        const QString b = m_dir.filePath(QStringLiteral("b.jpg"));
        if (removed)
            ASSERT_TRUE(QFile::remove(b));
        else
            ASSERT_TRUE(QFile::resize(b, 100));
        f.SelectIndex(1);
        ASSERT_EQ(info.Rows().size(), 2u) << removed;
        EXPECT_EQ(info.Rows()[1].Text, QStringLiteral("破損しています"));
        EXPECT_EQ(info.Tree()->topLevelItemCount(), 1);
        f.SelectIndex(0);
        EXPECT_EQ(Value(info, QStringLiteral("色空間")), QStringLiteral("RGB"));
    }

    // Another folder without pictures: nothing on show, no tabs.
    QTemporaryDir empty;
    f.FolderOpen(empty.path(), false);
    EXPECT_EQ(info.Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(info.Rows().empty());
    EXPECT_FALSE(info.TabBar()->isVisibleTo(&info));
}

// Saving writes every row through a temporary file in the same folder.
TEST_F(InfoFrameTest, SaveRows)
{
    CopyFixture("Canon.jpg");
    TForm1 f({m_dir.path()});
    TInfoFrame& info = FirstEntryShown(f);
    EXPECT_EQ(info.ProposedFileName(true), m_dir.filePath(QStringLiteral("Canon.csv")));
    EXPECT_EQ(info.ProposedFileName(false), m_dir.filePath(QStringLiteral("Canon.txt")));
    const QString csv = m_dir.filePath(QStringLiteral("Canon.csv"));
    ASSERT_TRUE(info.SaveRows(csv, true));
    QFile out(csv);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), InfoCsv(info.Rows()));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left behind
    EXPECT_FALSE(info.SaveRows(m_dir.filePath(QStringLiteral("missing/x.txt")), false));
}

// A wide panel shows the items' whole names; a narrow one keeps half its width for the values.
TEST_F(InfoFrameTest, ItemColumnFollowsThePanelsWidth)
{
    CopyFixture("Canon.jpg");
    TForm1 f({m_dir.path()});
    f.resize(1600, 700);
    TInfoFrame& info = FirstEntryShown(f);
    QTreeWidget* tree = info.Tree();
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it && !item; ++it)
        if ((*it)->text(0) == QStringLiteral("YCbCrPositioning"))
            item = *it;
    ASSERT_NE(item, nullptr);
    tree->expandAll();
    for (int width : {700, 240}) {
        info.resize(width, 500);
        QApplication::processEvents();
        const int needed = tree->visualItemRect(item).left() + tree->fontMetrics().horizontalAdvance(item->text(0));
        const int column = tree->header()->sectionSize(0);
        if (width == 700)
            EXPECT_GE(column, needed);
        else
            EXPECT_LE(column, std::max(130, tree->viewport()->width() / 2));
    }
}

// A megabyte of Exif text (the record keeps its first 64 Ki characters and "...") shows on the basic
// page by its first 1024 characters or its first 32 lines and "...", so laying out the panel takes
// no more than that; the row keeps the record's whole value, and a copy of it holds it whole.
TEST_F(InfoFrameTest, LongValuesShowTheirBeginning)
{
    QByteArray oneLine, lines;
    while (oneLine.size() < (1 << 20))
        oneLine += "a description of one long line ";
    for (int i = 0; lines.size() < (1 << 20); ++i)
        lines += "line " + QByteArray::number(i) + "\r\n";
    const QByteArray samples(8 * 8 * 3, '\x40');
    Write(QStringLiteral("a.tif"), tiff_test::RgbPage(8, 8, samples, 8).Text(270, oneLine).Build());
    Write(QStringLiteral("b.tif"), tiff_test::RgbPage(8, 8, samples, 8).Text(270, lines).Build());
    TForm1 f({m_dir.path()});
    TInfoFrame& info = FirstEntryShown(f);
    for (const char* name : {"a.tif", "b.tif"}) {
        SCOPED_TRACE(name);
        f.SelectIndex(IndexOfName(f, name));
        ASSERT_EQ(info.PageShown(), ipBasic);
        QTreeWidgetItem* item = nullptr;
        for (QTreeWidgetItemIterator it(info.Tree()); *it && !item; ++it)
            if (const TInfoRow* row = info.RowOf(*it); row && row->Value.size() > 60000)
                item = *it;
        ASSERT_NE(item, nullptr) << "no row holds the long text";
        const QString value = info.RowOf(item)->Value;
        EXPECT_TRUE(value.endsWith(QStringLiteral("...")));
        const QString shown = item->text(1);
        ASSERT_TRUE(shown.endsWith(QStringLiteral("..."))) << shown.left(80).toStdString();
        const QString kept = shown.chopped(3);
        if (QLatin1String(name) == QLatin1String("a.tif")) {
            EXPECT_EQ(kept, value.left(1024));
        } else {
            EXPECT_EQ(kept.count(QLatin1Char('\n')), 31);
            EXPECT_TRUE(QString(value).replace(QLatin1String("\r\n"), QLatin1String("\n")).startsWith(kept + u'\n'));
            EXPECT_TRUE(kept.endsWith(QStringLiteral("line 31")));
        }
        Select(info, item);
        info.Copy1Click();
        EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(value));
    }
}
