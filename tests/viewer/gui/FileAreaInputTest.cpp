// The file area's own input through the main window: Shift ranges and Ctrl toggles in the grid and
// the list, the list's header, the key table and Tab, the drag out with its threshold, the drops into
// the open folder with the drop menu, and the pop-up menus.
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/core/FileClipboard.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/InfoFrame.h"

#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

using namespace viewer_test;

namespace {
class FileAreaInputTest : public MainWindowTest {
protected:
    // A window over Count small pictures "p0.jpg"..., showing the grid of style Tag (or the list).
    std::unique_ptr<TForm1> Window(int count, bool list = false)
    {
        const QByteArray jpeg = JpegOf(QuartersPicture(QSize(16, 12), {Qt::red, Qt::green, Qt::blue, Qt::white}));
        for (int i = 0; i < count; ++i)
            Write(QStringLiteral("p%1.jpg").arg(i), jpeg);
        auto f = OpenWindow();
        if (list)
            f->ChangeListMode();
        else
            f->ChangeThumnailMode(1); // small thumbnails: every entry in sight
        return f;
    }
    static QList<int> Marked(TForm1& f)
    {
        QList<int> marked;
        for (int i = 0; i < f.GetFileCount(); ++i)
            if (TEntryLock e = LockEntry(f.FileList(), i); e && e->Marked == 1)
                marked << i;
        return marked;
    }
    static QPoint CellCentre(TForm1& f, int index)
    {
        const int cols = f.DrawGrid()->ColCount();
        return f.DrawGrid()->CellRect(index % cols, index / cols).center();
    }
    static QPoint RowCentre(TForm1& f, int index)
    {
        QTreeView* list = f.ListView();
        return list->visualRect(list->model()->index(index, 2)).center();
    }
    static void Send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held,
                     Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent e(type, pos, w->mapToGlobal(pos), button, held, mods);
        QCoreApplication::sendEvent(w, &e);
    }
    // A click: press and release of Button at Pos with Mods.
    static void Click(QWidget* w, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Send(w, QEvent::MouseButtonPress, pos, button, button, mods);
        Send(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton, mods);
    }
    static void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(w, &e);
    }
};
} // namespace

// Click entry 3, Shift+click 7: 3 to 7 marked; Shift+click 1 next: 1 to 3. Ctrl+click and the middle
// button toggle one mark; Shift with the arrow keys marks from the anchor.
TEST_F(FileAreaInputTest, GridRangesAndToggles)
{
    auto f = Window(10);
    QWidget* grid = f->DrawGrid()->viewport();
    Click(grid, CellCentre(*f, 3));
    EXPECT_EQ(f->GetCurrentIndex(), 3);
    EXPECT_TRUE(Marked(*f).isEmpty()) << "a plain click marks nothing";
    Click(grid, CellCentre(*f, 7), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(Marked(*f), (QList<int>{3, 4, 5, 6, 7}));
    Click(grid, CellCentre(*f, 1), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(Marked(*f), (QList<int>{1, 2, 3}));
    Click(grid, CellCentre(*f, 8), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Marked(*f), (QList<int>{1, 2, 3, 8}));
    Click(grid, CellCentre(*f, 2), Qt::MiddleButton);
    EXPECT_EQ(Marked(*f), (QList<int>{1, 3, 8}));
    EXPECT_EQ(f->GetCurrentIndex(), 2) << "any button makes the pressed entry current";
    // The anchor is 2 now (the middle press); Shift+Right twice marks 2 to 4.
    Key(f->DrawGrid(), Qt::Key_Right, Qt::ShiftModifier);
    Key(f->DrawGrid(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(Marked(*f), (QList<int>{2, 3, 4}));
    EXPECT_EQ(f->GetCurrentIndex(), 4);
}

TEST_F(FileAreaInputTest, ListRangesTogglesAndHeader)
{
    auto f = Window(8, true);
    QWidget* rows = f->ListView()->viewport();
    Click(rows, RowCentre(*f, 2));
    EXPECT_EQ(f->GetCurrentIndex(), 2);
    Click(rows, RowCentre(*f, 5), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(Marked(*f), (QList<int>{2, 3, 4, 5}));
    // Ctrl+click on the selected row toggles its mark and keeps it current.
    Click(rows, RowCentre(*f, 5), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Marked(*f), (QList<int>{2, 3, 4}));
    EXPECT_EQ(f->GetCurrentIndex(), 5);
    Click(rows, RowCentre(*f, 0), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(Marked(*f), (QList<int>{0, 2, 3, 4}));
    Click(rows, RowCentre(*f, 7), Qt::MiddleButton);
    EXPECT_EQ(Marked(*f), (QList<int>{0, 2, 3, 4, 7}));
    EXPECT_EQ(f->GetCurrentIndex(), 7);

    // The mark column's header: everything marked, then nothing.
    emit f->ListView()->header()->sectionClicked(0);
    EXPECT_EQ(Marked(*f).size(), 8);
    emit f->ListView()->header()->sectionClicked(0);
    EXPECT_TRUE(Marked(*f).isEmpty());

    // A click below the rows leaves no entry current.
    Click(rows, QPoint(10, rows->height() - 3));
    EXPECT_EQ(f->GetCurrentIndex(), -1);
    EXPECT_EQ(f->StatusText(), QStringLiteral(" 8 個のファイル"));
}

// The key table, in the grid (four entries a row at this width) and the list.
TEST_F(FileAreaInputTest, KeyTable)
{
    auto f = Window(12);
    TResizeDrawGrid* grid = f->DrawGrid();
    const int cols = grid->ColCount();
    ASSERT_GE(cols, 3);
    ASSERT_GT(12 / cols, 1) << "two rows at least";
    struct Case {
        int Key;
        Qt::KeyboardModifiers Mods;
        int From;
        int To;
    };
    const Case moves[] = {
        {Qt::Key_6, Qt::KeypadModifier, 1, 2},
        {Qt::Key_4, Qt::KeypadModifier, 2, 1},
        {Qt::Key_Backspace, Qt::NoModifier, 2, 1},
        {Qt::Key_2, Qt::KeypadModifier, 1, 1 + cols},
        {Qt::Key_8, Qt::KeypadModifier, 1 + cols, 1},
    };
    for (const Case& c : moves) {
        f->SelectIndex(c.From);
        Key(grid, c.Key, c.Mods);
        EXPECT_EQ(f->GetCurrentIndex(), c.To) << "key " << c.Key << " from " << c.From;
    }
    // Numeric 5 toggles the mark; "t" marks and moves on, "f" unmarks and moves on; Space moves on.
    f->SelectIndex(0);
    Key(grid, Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"));
    EXPECT_EQ(Marked(*f), QList<int>{0});
    EXPECT_EQ(f->GetCurrentIndex(), 0);
    for (int i = 0; i < 5; ++i)
        Key(grid, Qt::Key_T, Qt::NoModifier, QStringLiteral("t"));
    EXPECT_EQ(Marked(*f), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(f->GetCurrentIndex(), 5);
    f->SelectIndex(2);
    Key(grid, Qt::Key_F, Qt::ShiftModifier, QStringLiteral("F"));
    EXPECT_EQ(Marked(*f), (QList<int>{0, 1, 3, 4}));
    Key(grid, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(f->GetCurrentIndex(), 4);
    // R turns the entry's display, Alt+R does not.
    auto rotation = [&] { return LockEntry(f->FileList(), 4)->Rotation; };
    const int before = rotation();
    Key(grid, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(rotation(), before);
    Key(grid, Qt::Key_R);
    EXPECT_NE(rotation(), before);
    // Numeric 1 cycles the view style.
    const int style = f->ViewMode();
    Key(grid, Qt::Key_1, Qt::KeypadModifier, QStringLiteral("1"));
    EXPECT_NE(f->ViewMode(), style);

    // The list takes the same keys: numeric 2 moves down, numeric 8 up.
    f->ChangeListMode();
    f->SelectIndex(3);
    Key(f->ListView(), Qt::Key_2, Qt::KeypadModifier);
    EXPECT_EQ(f->GetCurrentIndex(), 4);
    Key(f->ListView(), Qt::Key_8, Qt::KeypadModifier);
    Key(f->ListView(), Qt::Key_8, Qt::KeypadModifier);
    EXPECT_EQ(f->GetCurrentIndex(), 2);
    // Enter opens the entry.
    Key(f->ListView(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(Idle(*f));
    EXPECT_TRUE(f->PictureShown());
}

// Tab forward goes to the information tree, else the folder tree; backward to the folder tree; from
// the folder tree back to the file area.
TEST_F(FileAreaInputTest, TabRouting)
{
    auto f = Window(3);
    f->activateWindow();
    QWidget* grid = f->DrawGrid();
    QWidget* folders = f->findChild<TFolderTree*>(QStringLiteral("FolderTree2"));
    QTreeWidget* info = f->InfoFrame()->Tree();
    ASSERT_TRUE(folders);
    Key(grid, Qt::Key_Tab);
    EXPECT_TRUE(info->hasFocus() || QApplication::focusWidget() == info);
    Key(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), folders);
    Key(folders, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    f->FindAction(QStringLiteral("InfoView1"))->trigger(); // the information panel hidden
    Key(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), folders);
}

// A press that moves 16 pixels starts no drag; one more pixel does. A marked entry drags every marked
// file in list order; an unmarked one only itself. Its own drag is never dropped into the file area.
TEST_F(FileAreaInputTest, DragOutThresholdAndFiles)
{
    auto f = Window(5);
    QWidget* grid = f->DrawGrid()->viewport();
    QList<QList<QByteArray>> dragged;
    Qt::DropActions offered;
    f->RunDrag = [&](QMimeData* data, Qt::DropActions actions) {
        dragged << ClipboardFiles(*data).NativePaths;
        offered = actions;
        delete data;
        return Qt::CopyAction;
    };
    const QPoint at = CellCentre(*f, 1);
    Send(grid, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Send(grid, QEvent::MouseMove, at + QPoint(16, 0), Qt::NoButton, Qt::LeftButton);
    Send(grid, QEvent::MouseMove, at + QPoint(0, -16), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(dragged.isEmpty());
    Send(grid, QEvent::MouseMove, at + QPoint(17, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged[0], QList<QByteArray>{QFile::encodeName(m_dir.filePath(QStringLiteral("p1.jpg")))});
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    Send(grid, QEvent::MouseMove, at + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dragged.size(), 1) << "one drag a press";
    Send(grid, QEvent::MouseButtonRelease, at + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);

    for (int i : {3, 0}) // marked out of order: the drag keeps the list's order
        LockEntry(f->FileList(), i)->Marked = 1;
    const QPoint marked = CellCentre(*f, 3);
    Send(grid, QEvent::MouseButtonPress, marked, Qt::RightButton, Qt::RightButton);
    Send(grid, QEvent::MouseMove, marked + QPoint(0, 20), Qt::NoButton, Qt::RightButton);
    ASSERT_EQ(dragged.size(), 2);
    EXPECT_EQ(dragged[1], (QList<QByteArray>{QFile::encodeName(m_dir.filePath(QStringLiteral("p0.jpg"))),
                                             QFile::encodeName(m_dir.filePath(QStringLiteral("p3.jpg")))}));

    // Both buttons held: no drag.
    Send(grid, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
    Send(grid, QEvent::MouseMove, at + QPoint(30, 0), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(dragged.size(), 2);
    Send(grid, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);

    // The file area refuses its own drag.
    QWidget* area = f->findChild<QWidget*>(QStringLiteral("Panel4"));
    bool accepted = true;
    f->RunDrag = [&](QMimeData* data, Qt::DropActions actions) {
        QDragEnterEvent enter(QPoint(5, 5), actions, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &enter);
        accepted = enter.isAccepted();
        delete data;
        return Qt::IgnoreAction;
    };
    Send(grid, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Send(grid, QEvent::MouseMove, at + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(accepted);

    // Refused drags, with either button, whose releases the grid never sees (the drag takes them),
    // leave nothing behind: each press starts its own drag, and the file area takes files from
    // elsewhere again.
    int refused = 0;
    f->RunDrag = [&](QMimeData* data, Qt::DropActions) {
        ++refused;
        delete data;
        return Qt::IgnoreAction;
    };
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton, Qt::LeftButton}) {
        Send(grid, QEvent::MouseButtonPress, at, button, button);
        Send(grid, QEvent::MouseMove, at + QPoint(30, 0), Qt::NoButton, button);
    }
    EXPECT_EQ(refused, 3);
    EXPECT_FALSE(f->FileDragUnderWay());
    QMimeData outside;
    outside.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/elsewhere.jpg"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &outside, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(area, &enter);
    EXPECT_TRUE(enter.isAccepted());
}

// Files dropped from elsewhere: moved by default, copied with Ctrl; a right-button drop asks, and
// "キャンセル" changes nothing while "このフォルダを開く" opens the files' folder.
TEST_F(FileAreaInputTest, DropsIntoTheOpenFolder)
{
    QTemporaryDir outside;
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(16, 12), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    for (const char* name : {"moved.jpg", "copied.jpg", "asked.jpg"})
        ASSERT_TRUE(WriteTestFile(outside.filePath(QLatin1String(name)), jpeg));
    auto f = Window(1);
    QWidget* area = f->findChild<QWidget*>(QStringLiteral("Panel4"));
    int asked = 0, answer = 0;
    f->RunDropMenu = [&](const QPoint&) {
        ++asked;
        return answer;
    };
    auto drop = [&](const char* name, Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
        QMimeData data;
        SetClipboardFiles(data, {outside.filePath(QLatin1String(name))}, false);
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(5, 5), offered, &data, buttons, mods);
        QCoreApplication::sendEvent(area, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent d(QPointF(5, 5), offered, &data, buttons, mods);
        QCoreApplication::sendEvent(area, &d);
        EXPECT_EQ(d.dropAction(), Qt::CopyAction) << "the source never deletes what the batch moves";
        QCoreApplication::processEvents();
        EXPECT_TRUE(SpinUntil([&] { return !f->FileBatchBusy(); }));
    };
    drop("moved.jpg", Qt::NoModifier, Qt::LeftButton);
    EXPECT_TRUE(SpinUntil([&] { return QFile::exists(m_dir.filePath(QStringLiteral("moved.jpg"))); }));
    EXPECT_FALSE(QFile::exists(outside.filePath(QStringLiteral("moved.jpg"))));
    drop("copied.jpg", Qt::ControlModifier, Qt::LeftButton);
    EXPECT_TRUE(SpinUntil([&] { return QFile::exists(m_dir.filePath(QStringLiteral("copied.jpg"))); }));
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("copied.jpg"))));

    answer = 0; // キャンセル
    drop("asked.jpg", Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("asked.jpg"))));
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("asked.jpg"))));
    answer = 1; // このフォルダを開く
    drop("asked.jpg", Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(SpinUntil([&] { return QDir(f->OpenFolderPath()) == QDir(outside.path()); }));
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("asked.jpg"))));
}

// The right click shows the file popup on an entry (its checks following the entry), the background
// popup beside the entries, and the file's desktop commands with Ctrl.
TEST_F(FileAreaInputTest, PopupMenus)
{
    ASSERT_TRUE(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white}).save(m_dir.filePath(QStringLiteral("z.png"))));
    auto f = Window(2); // p0.jpg, p1.jpg, z.png
    QWidget* grid = f->DrawGrid()->viewport();
    QString shown;
    f->ShowPopup = [&](QMenu* menu, const QPoint&) { shown = menu->objectName(); };
    auto item = [&](const char* name) { return f->FindAction(QLatin1String(name)); };
    LockEntry(f->FileList(), 1)->Marked = 1;
    Click(grid, CellCentre(*f, 1), Qt::RightButton);
    EXPECT_EQ(shown, QStringLiteral("PopupMenu1"));
    EXPECT_EQ(f->GetCurrentIndex(), 1);
    EXPECT_TRUE(item("S1")->isChecked());
    EXPECT_TRUE(f->findChild<QMenu*>(QStringLiteral("N9"))->menuAction()->isVisible());
    EXPECT_TRUE(item("L4")->isVisible());
    Click(grid, CellCentre(*f, 2), Qt::RightButton);
    EXPECT_FALSE(item("S1")->isChecked());
    EXPECT_FALSE(f->findChild<QMenu*>(QStringLiteral("N9"))->menuAction()->isVisible());
    EXPECT_FALSE(item("L4")->isVisible()) << "JPEG commands only for JPEG files";
    Click(grid, CellCentre(*f, 0), Qt::RightButton, Qt::ControlModifier);
    EXPECT_EQ(shown, QStringLiteral("ShellMenu"));
    Click(grid, QPoint(grid->width() - 2, grid->height() - 2), Qt::RightButton);
    EXPECT_EQ(shown, QStringLiteral("PopupMenu4"));

    // Protect from the file popup: the file loses its write permission, and gets it back.
    f->SelectIndex(0);
    item("Protect1")->trigger();
    EXPECT_FALSE(QFileInfo(m_dir.filePath(QStringLiteral("p0.jpg"))).isWritable() && geteuid() != 0);
    EXPECT_NE(LockEntry(f->FileList(), 0)->ReadOnly, 0);
    item("Protect1")->trigger();
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("p0.jpg"))).isWritable());
    EXPECT_EQ(LockEntry(f->FileList(), 0)->ReadOnly, 0);
}
