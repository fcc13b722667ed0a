// The batch file operations through the main window: the marked files copied into a chosen folder
// with a name collision answered, sent to the trash, and the current file deleted.
#include "tests/viewer/gui/MainWindowTest.h"
#include "tests/TestFile.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/InfoFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QTest>
#include <QTreeWidget>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

using namespace viewer_test;

namespace {
class FileBatchWindowTest : public TrashWindowTest {
protected:
    QTemporaryDir m_dest;
};
} // namespace

TEST_F(FileBatchWindowTest, CopyDeleteAndDeleteTheCurrentFile)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(32, 24), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        Write(QString::fromLatin1(name), jpeg);
    {
        QFile taken(m_dest.filePath(QStringLiteral("a.jpg")));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
        taken.write("taken");
    }
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 4);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    for (int i : {0, 1}) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = 1;
    }
    f->AskFolder = [&](const QString&, const QString&, const QString&) { return TFolderChoice{m_dest.path(), false}; };
    int collisions = 0;
    f->AskCollision = [&](const TCollision&) {
        ++collisions;
        return TCollisionAnswer{TCollisionChoice::KeepBoth, false};
    };
    f->FindAction(QStringLiteral("SelCopy"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy(); }));
    EXPECT_EQ(collisions, 1);
    EXPECT_EQ(QDir(m_dest.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("a (2).jpg"), QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}));
    EXPECT_TRUE(reported.isEmpty()) << "all done: nothing to report";

    f->FindAction(QStringLiteral("SelDelete"))->trigger();
    EXPECT_EQ(asked, 1) << "asked before the trash";
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy() && f->GetFileCount() == 2; }));
    EXPECT_TRUE(QFile::exists(m_trash.filePath(QStringLiteral("Trash/files/a.jpg"))));
    EXPECT_TRUE(QFile::exists(m_trash.filePath(QStringLiteral("Trash/info/b.jpg.trashinfo"))));

    f->SelectIndex(0);
    f->FindAction(QStringLiteral("Delete1"))->trigger();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy() && f->GetFileCount() == 1; }));
    EXPECT_TRUE(QFile::exists(m_trash.filePath(QStringLiteral("Trash/files/c.jpg"))));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("d.jpg")});
}

// The collision question itself: a read-only target is named as read-only and offers no plain
// "置き換える"; only its own explicit answer replaces it, and a "for all" given for a writable target
// does not reach it.
TEST_F(FileBatchWindowTest, AReadOnlyTargetIsNamedAndReplacedOnlyByItsOwnAnswer)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    for (const char* name : {"a.jpg", "b.jpg"})
        Write(QString::fromLatin1(name), jpeg);
    const QString lockedTarget = m_dest.filePath(QStringLiteral("a.jpg")), plainTarget = m_dest.filePath(QStringLiteral("b.jpg"));
    ASSERT_TRUE(WriteTestFile(lockedTarget, "protected"));
    ASSERT_TRUE(WriteTestFile(plainTarget, "plain"));
    ASSERT_TRUE(QFile::setPermissions(lockedTarget, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 2);
    QString reported;
    int confirmed = 0;
    AnswerQuestions(*f, reported, confirmed);
    f->AskFolder = [&](const QString&, const QString&, const QString&) { return TFolderChoice{m_dest.path(), false}; };

    // Answers each question box as it opens: Pick names the button to click for the box's text (with
    // "for all" when it ends in '*'); every text and button list is kept.
    struct Asked {
        QString Text;
        QStringList Buttons;
    };
    std::vector<Asked> asked;
    std::function<QString(const QString&)> pick;
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->checkBox())
            return;
        Asked a{box->text(), {}};
        for (QAbstractButton* b : box->buttons())
            a.Buttons << b->text();
        asked.push_back(a);
        QString choice = pick(a.Text);
        if (choice.endsWith(QLatin1Char('*'))) {
            choice.chop(1);
            box->checkBox()->setChecked(true);
        }
        QAbstractButton* button = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == choice)
                button = b;
        if (!button) {
            ADD_FAILURE() << "no button " << choice.toStdString() << " for " << a.Text.toStdString();
            box->reject();
            return;
        }
        button->click();
    });
    answerer.start();
    const auto copyBoth = [&] {
        for (int i : {0, 1}) {
            TEntryLock e = LockEntry(f->FileList(), i);
            e->Marked = 1;
        }
        f->FindAction(QStringLiteral("SelCopy"))->trigger();
        ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy(); }));
    };
    const auto content = ReadTestFileOrMissing;

    // Replace "for all" on the writable target; the read-only one is still asked about, and skipped.
    pick = [&](const QString& text) {
        return text.contains(QStringLiteral("読み取り専用")) ? QStringLiteral("スキップ") : QStringLiteral("置き換える*");
    };
    copyBoth();
    ASSERT_EQ(asked.size(), 2u);
    const auto locked = std::find_if(asked.begin(), asked.end(), [&](const Asked& a) { return a.Text.startsWith(lockedTarget); });
    ASSERT_NE(locked, asked.end());
    EXPECT_EQ(locked->Text, lockedTarget + QStringLiteral(" は既に存在し、読み取り専用です。\n置き換えると、保護されたファイルの内容は失われます。"));
    EXPECT_FALSE(locked->Buttons.contains(QStringLiteral("置き換える"))) << locked->Buttons.join(',').toStdString();
    EXPECT_TRUE(locked->Buttons.contains(QStringLiteral("読み取り専用のファイルを置き換える")));
    const auto plain = std::find_if(asked.begin(), asked.end(), [&](const Asked& a) { return a.Text.startsWith(plainTarget); });
    ASSERT_NE(plain, asked.end());
    EXPECT_EQ(plain->Text, plainTarget + QStringLiteral(" は既に存在します。"));
    EXPECT_TRUE(plain->Buttons.contains(QStringLiteral("置き換える")));
    EXPECT_EQ(content(lockedTarget), QByteArray("protected"));
    EXPECT_EQ(content(plainTarget), jpeg);
    EXPECT_TRUE(reported.contains(lockedTarget)) << "the skipped file is reported";

    // The read-only target's own answer replaces it.
    asked.clear();
    pick = [&](const QString& text) {
        return text.startsWith(lockedTarget) ? QStringLiteral("読み取り専用のファイルを置き換える") : QStringLiteral("スキップ");
    };
    copyBoth();
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(content(lockedTarget), jpeg);
}

// Files cut in a file manager and pasted here are moved into the open folder; copied ones copied.
TEST_F(FileBatchWindowTest, PasteFromTheClipboard)
{
    Write(QStringLiteral("here.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    const QString outside = m_dest.filePath(QStringLiteral("out.jpg")), copied = m_dest.filePath(QStringLiteral("copy.jpg"));
    for (const QString& p : {outside, copied})
        ASSERT_TRUE(WriteTestFile(p, JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white}))));
    auto f = OpenWindow();
    auto* cut = new QMimeData;
    cut->setData(QStringLiteral("x-special/gnome-copied-files"),
                 "cut\n" + QUrl::fromLocalFile(outside).toEncoded());
    QGuiApplication::clipboard()->setMimeData(cut);
    f->FindAction(QStringLiteral("Paste1"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy() && f->GetFileCount() == 2; }));
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("out.jpg"))));
    EXPECT_FALSE(QFile::exists(outside)) << "cut files move";
    auto* copy = new QMimeData;
    copy->setUrls({QUrl::fromLocalFile(copied)});
    QGuiApplication::clipboard()->setMimeData(copy);
    f->FindAction(QStringLiteral("Paste1"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy() && f->GetFileCount() == 3; }));
    EXPECT_TRUE(QFile::exists(copied)) << "copied files stay";
}

// The Delete key in the grid: the marked files when the current one is marked, else the current one;
// each time the question comes first, naming the file or the count, and いいえ keeps the files.
TEST_F(FileBatchWindowTest, DeleteKeyInTheGrid)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        Write(QString::fromLatin1(name), jpeg);
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    QStringList asked;
    int answer = QMessageBox::No;
    f->AskTrim = [&](const QString& caption, const QString& text, QMessageBox::StandardButtons buttons) {
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
        asked << caption + QStringLiteral(" | ") + text;
        return answer;
    };
    f->SelectIndex(2);
    f->DrawGrid()->setFocus();
    QTest::keyClick(f->DrawGrid(), Qt::Key_Delete);
    EXPECT_EQ(asked, QStringList{QStringLiteral("ファイルの削除 | 「c.jpg」をごみ箱に移動しますか?")});
    EXPECT_FALSE(f->FileBatchBusy());
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("c.jpg")))) << "いいえ keeps it";
    answer = QMessageBox::Yes;
    QTest::keyClick(f->DrawGrid(), Qt::Key_Delete);
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy() && f->GetFileCount() == 2; }));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("c.jpg"))));
    for (int i : {0, 1}) {
        TEntryLock e = LockEntry(f->FileList(), i);
        e->Marked = 1;
    }
    f->SelectIndex(0);
    asked.clear();
    QTest::keyClick(f->DrawGrid(), Qt::Key_Delete);
    EXPECT_EQ(asked, QStringList{QStringLiteral("ファイルの削除 | 選択された 2 個のファイルをごみ箱に移動しますか?")});
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy() && f->GetFileCount() == 0; }));
    EXPECT_TRUE(QFile::exists(m_trash.filePath(QStringLiteral("Trash/files/b.jpg"))));
}

// The tools menu opened from the keyboard (Alt+T) has nothing highlighted: the Enter that follows
// deletes nothing and asks nothing. Its first item, 削除, is still there to be chosen on purpose.
TEST_F(FileBatchWindowTest, AltTThenEnterDeletesNothing)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    f->SelectIndex(0);
    int asked = 0;
    f->AskTrim = [&](const QString&, const QString&, QMessageBox::StandardButtons) {
        ++asked;
        return int(QMessageBox::Yes);
    };
    auto* tools = f->findChild<QMenu*>(QStringLiteral("Tool1"));
    ASSERT_TRUE(tools);
    ASSERT_EQ(tools->actions().value(0), f->FindAction(QStringLiteral("Delete1")));
    QTest::keyClick(f.get(), Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(SpinUntil([&] { return tools->isVisible(); })) << "Alt+T opens the tools menu";
    QTest::keyClick(tools, Qt::Key_Return); // at once, as a quick hand does
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(f->FileBatchBusy());
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("a.jpg"))));
    tools->close();
    ASSERT_TRUE(SpinUntil([&] { return !tools->isVisible(); }));

    QTest::keyClick(f.get(), Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(SpinUntil([&] { return tools->isVisible(); }));
    EXPECT_TRUE(SpinUntil([&] { return tools->activeAction() == nullptr; })) << "nothing highlighted";
    QTest::keyClick(tools, Qt::Key_Down); // the arrow keys still reach 削除
    EXPECT_EQ(tools->activeAction(), f->FindAction(QStringLiteral("Delete1")));
    tools->close();
}

// Deleting the shown picture shows the entry that takes its place; deleting the list's last entry
// shows no other picture: the view returns to the browser with no entry current and both panels clear.
TEST_F(FileBatchWindowTest, DeleteTheShownPicture)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(40, 30), {Qt::red, Qt::red, Qt::red, Qt::red})));
    Write(QStringLiteral("b.jpg"), JpegOf(QuartersPicture(QSize(40, 30), {Qt::blue, Qt::blue, Qt::blue, Qt::blue})));
    Write(QStringLiteral("c.jpg"), JpegOf(QuartersPicture(QSize(40, 30), {Qt::green, Qt::green, Qt::green, Qt::green})));
    auto f = OpenWindow();
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    Open(*f, 0);
    f->FindAction(QStringLiteral("Delete1"))->trigger();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy() && f->GetFileCount() == 2 && !f->LoadBusy(); }));
    ASSERT_TRUE(SpinUntil([&] { return f->windowTitle().endsWith(QStringLiteral("b.jpg")); }));
    EXPECT_TRUE(f->PictureShown());

    Open(*f, 1);
    ASSERT_TRUE(f->windowTitle().endsWith(QStringLiteral("c.jpg")));
    ASSERT_FALSE(f->HistogramFrame()->m_fileName.isEmpty());
    f->FindAction(QStringLiteral("Delete1"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy() && f->GetFileCount() == 1 && !f->LoadBusy(); }));
    ASSERT_TRUE(SpinUntil([&] { return !f->PictureShown(); })) << "the previous picture was opened";
    EXPECT_EQ(f->GetCurrentIndex(), -1);
    EXPECT_EQ(f->InfoFrame()->Tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(f->HistogramFrame()->m_fileName.isEmpty());
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("b.jpg"))));

    Open(*f, 0);
    f->FindAction(QStringLiteral("Delete1"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !f->FileBatchBusy() && f->GetFileCount() == 0; }));
    ASSERT_TRUE(SpinUntil([&] { return !f->PictureShown(); }));
    EXPECT_EQ(f->InfoFrame()->Tree()->topLevelItemCount(), 0);
}
