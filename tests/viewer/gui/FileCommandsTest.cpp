// The file commands that act at once, through the main window: renaming the current file, protecting
// the marked ones, and files and names on the clipboard.
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/core/FileClipboard.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTreeWidget>
#include "viewer/frames/InfoFrame.h"

#include <sys/stat.h>

using namespace viewer_test;

namespace {
class FileCommandsTest : public MainWindowTest {
protected:
    static QString PathOf(TForm1& f, int index)
    {
        TEntryLock e = LockEntry(f.FileList(), index);
        return e ? e->Path : QString();
    }
};
} // namespace

TEST_F(FileCommandsTest, RenameProtectAndClipboard)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(32, 24), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    Write(QStringLiteral("a.jpg"), jpeg);
    Write(QStringLiteral("b.jpg"), jpeg);
    Write(QStringLiteral("c.jpg"), jpeg);
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);

    // Renaming: the typed name without extension keeps the old one; a taken name is refused.
    f->SelectIndex(0);
    QString offered;
    f->AskFileName = [&](const QString&, const QString&, QString& name) {
        offered = name;
        name = QStringLiteral("renamed");
        return true;
    };
    f->FindAction(QStringLiteral("Tool_Rename1"))->trigger();
    EXPECT_EQ(offered, QStringLiteral("a.jpg"));
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("renamed.jpg"))));
    EXPECT_EQ(PathOf(*f, 0), m_dir.filePath(QStringLiteral("renamed.jpg")));
    f->AskFileName = [](const QString&, const QString&, QString& name) {
        name = QStringLiteral("b.jpg");
        return true;
    };
    f->FindAction(QStringLiteral("Tool_Rename1"))->trigger();
    EXPECT_TRUE(reported.startsWith(QStringLiteral("ファイル名は変更できませんでした。"))) << reported.toStdString();
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("renamed.jpg"))));

    // Protecting the marked files; unprotecting gives the owner the write bit back.
    for (int i : {1, 2}) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = 1;
    }
    f->FindAction(QStringLiteral("SetProtect1"))->trigger();
    for (int i : {1, 2}) {
        EXPECT_FALSE(QFileInfo(PathOf(*f, i)).permissions() & QFileDevice::WriteOwner);
        TEntryLock e = LockEntry(f->FileList(), i);
        EXPECT_EQ(e->ReadOnly, -1);
    }
    f->FindAction(QStringLiteral("UnsetProtect1"))->trigger();
    EXPECT_TRUE(QFileInfo(PathOf(*f, 1)).permissions() & QFileDevice::WriteOwner);

    // The marked files on the clipboard, for copying; the current unmarked file alone for cutting.
    f->FindAction(QStringLiteral("N77"))->trigger();
    TClipboardFiles on = ClipboardFiles(*QGuiApplication::clipboard()->mimeData());
    EXPECT_EQ(on.Paths, (QStringList{PathOf(*f, 1), PathOf(*f, 2)}));
    EXPECT_FALSE(on.Cut);
    f->SelectIndex(0);
    f->FindAction(QStringLiteral("Cut1"))->trigger();
    on = ClipboardFiles(*QGuiApplication::clipboard()->mimeData());
    EXPECT_EQ(on.Paths, QStringList{PathOf(*f, 0)});
    EXPECT_TRUE(on.Cut);
    f->SelectIndex(1);
    f->FindAction(QStringLiteral("CopyAsFilename1"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), PathOf(*f, 1) + QStringLiteral("\r\n") + PathOf(*f, 2));
}

// Ctrl+C copies the file where the file area has the focus, and the information item where the
// information panel has it.
TEST_F(FileCommandsTest, CtrlCFollowsTheFocus)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(32, 24), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    f->activateWindow();
    f->SelectIndex(0);
    QGuiApplication::clipboard()->clear();
    f->DrawGrid()->setFocus();
    QTest::keyClick(f->DrawGrid(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(ClipboardFiles(*data).Paths, QStringList{PathOf(*f, 0)});

    // In the information panel the same key copies what it shows, not the file.
    QGuiApplication::clipboard()->clear();
    QWidget* tree = f->InfoFrame()->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* info = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(info == nullptr || ClipboardFiles(*info).Paths.isEmpty());
}

// A new folder under the first free name, never replacing one; and up to the parent folder.
TEST_F(FileCommandsTest, NewFolderAndUp)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("新しいフォルダ")));
    auto f = OpenWindow();
    f->FindAction(QStringLiteral("Tool_NewFolder1"))->trigger();
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("新しいフォルダ (2)"))).isDir());
    f->FindAction(QStringLiteral("Tool_GOUP1"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return f->OpenFolderPath() == QFileInfo(m_dir.path()).absolutePath() + u'/'; }))
        << f->OpenFolderPath().toStdString();
}
