// What the file commands say when they are done: the summary box at the end of a batch (on the screen
// whatever its length, informing rather than warning when nothing failed), the status bar's line
// after a copy, a move, a trash, an export and an import, and pasting: cut files leave the clipboard
// with the paste, and the folder tree's folder takes a paste while the tree has the focus.
#include "platform/SafeFile.h"
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/core/CopySettings.h"
#include "viewer/core/FileClipboard.h"
#include "viewer/frames/CopyFiles.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/LossLessDialog.h"
#include "viewer/frames/OutputLab.h"
#include "viewer/frames/SummaryBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressDialog>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <memory>

using namespace viewer_test;

namespace {

// What was seen of the modal box a batch ended with; the box is then closed.
struct TSeenBox {
    bool Seen = false;
    QSize Size;
    QRect Ok;          // the OK button, in the box's coordinates
    int Icon = -1;     // QMessageBox::Icon
    int Lines = 0;     // the files listed
    QString Text;      // every text the box shows
};

class BatchFeedbackTest : public TrashWindowTest {
protected:
    // Watches for the next modal box, notes what it shows and closes it.
    void WatchForBox()
    {
        m_box = {};
        m_watch.setInterval(10);
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || m_box.Seen)
                return;
            m_box.Seen = true;
            m_box.Size = w->frameGeometry().size().expandedTo(w->size());
            m_box.Icon = w->property("icon").toInt();
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                if (b->isVisible() && b->text() == QStringLiteral("OK"))
                    m_box.Ok = QRect(b->mapTo(w, QPoint(0, 0)), b->size());
            for (QLabel* l : w->findChildren<QLabel*>())
                m_box.Text += l->text() + u'\n';
            if (auto* list = w->findChild<QListWidget*>()) {
                m_box.Lines = list->count();
                for (int i = 0; i < list->count(); ++i)
                    m_box.Text += list->item(i)->text() + u'\n';
            } else {
                m_box.Lines = int(m_box.Text.count(QStringLiteral("\n- ")));
            }
            if (auto* d = qobject_cast<QDialog*>(w))
                d->done(QDialog::Accepted);
            else
                w->close();
        });
        m_watch.start();
    }
    static void PutOnClipboard(const QStringList& paths, bool cut)
    {
        auto* data = new QMimeData;
        SetClipboardFiles(*data, paths, cut);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    static QStringList ClipboardPaths()
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? ClipboardFiles(*data).Paths : QStringList();
    }
    static QString Said(TForm1& f) { return f.statusBar()->currentMessage(); }
    static bool BatchOver(TForm1& f) { return SpinUntil([&] { return !f.FileBatchBusy(); }); }

    QTimer m_watch;
    TSeenBox m_box;
    QTemporaryDir m_from;
};

// Files on the clipboard as PCManFM (libfm) offers them: its C strings with their NUL, and a cut that
// is forgotten once GNOME's form has been asked for, as libfm does. Counts every request for data.
class TFileManagerClipboard : public QMimeData {
public:
    TFileManagerClipboard(const QList<QByteArray>& urls, bool cut, std::shared_ptr<int> requests)
        : m_requests(std::move(requests))
    {
        QByteArray gnome(cut ? "cut" : "copy"), uriList;
        for (const QByteArray& url : urls) {
            gnome += '\n' + url;
            uriList += url + "\r\n";
        }
        setData(QString::fromLatin1(kGnomeCopiedFilesMime), gnome + '\0');
        setData(QString::fromLatin1(kUriListMime), uriList + '\0');
        setData(QString::fromLatin1(kKdeCutSelectionMime), QByteArray(cut ? "1" : "0") + '\0');
        m_cut = cut;
    }

protected:
    QVariant retrieveData(const QString& mime, QMetaType type) const override
    {
        ++*m_requests;
        if (m_forgotten)
            return QVariant();
        const QVariant data = QMimeData::retrieveData(mime, type);
        m_forgotten = m_cut && mime == QLatin1String(kGnomeCopiedFilesMime);
        return data;
    }

private:
    std::shared_ptr<int> m_requests; // shared: the clipboard may keep the data after the test
    bool m_cut = false;
    mutable bool m_forgotten = false;
};

} // namespace

// A paste of 500 files cancelled at once (Escape in the progress box, which closes and deletes it)
// lists every file not reached, and the box still fits the screen (at most 1600 x 1000 and the
// screen at hand), its OK inside it. A cancel is no failure: the box informs. Its texts are Japanese.
TEST_F(BatchFeedbackTest, ACancelledBatchOf500FilesIsSummedUpInABoxThatFitsTheScreen)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    QStringList paths;
    for (int i = 0; i < 500; ++i) {
        paths << m_from.filePath(QStringLiteral("photo_%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(WriteTestFile(paths.last(), "x"));
    }
    PutOnClipboard(paths, false);
    WatchForBox();
    f->Paste1Click();
    auto* progress = f->findChild<QProgressDialog*>();
    ASSERT_NE(progress, nullptr);
    progress->show();
    QTest::keyClick(progress, Qt::Key_Escape); // closes the progress box, which goes
    ASSERT_TRUE(BatchOver(*f));
    ASSERT_TRUE(SpinUntil([&] { return m_box.Seen; }));
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(m_box.Size.width(), std::min(screen.width(), 1600)) << m_box.Size.width();
    EXPECT_LE(m_box.Size.height(), std::min(screen.height(), 1000)) << m_box.Size.height();
    EXPECT_TRUE(QRect(QPoint(0, 0), m_box.Size).contains(m_box.Ok)) << "OK within the box";
    EXPECT_GE(m_box.Lines, 400) << "each file not reached is listed";
    EXPECT_EQ(m_box.Icon, int(QMessageBox::Information));
    EXPECT_TRUE(m_box.Text.contains(QStringLiteral("キャンセル"))) << m_box.Text.toStdString();
    EXPECT_FALSE(m_box.Text.contains(QStringLiteral(" of "))) << m_box.Text.toStdString();
    EXPECT_FALSE(m_box.Text.contains(QStringLiteral("not reached"))) << m_box.Text.toStdString();
}

// The commands that go file by file (protection, lossless turns, marker edits) end as the batches do:
// sixty files gone before their turn are listed in the summary box, which fits the screen and warns,
// and no plain message box is shown.
TEST_F(BatchFeedbackTest, FileByFileCommandsReportInTheSummaryBox)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    Write(QStringLiteral("keep.png"), QByteArray()); // the folder is never empty
    auto f = OpenWindow();
    QStringList messages;
    f->AskTrim = [&](const QString&, const QString& text, QMessageBox::StandardButtons buttons) {
        if (buttons & QMessageBox::Yes)
            return int(QMessageBox::Yes);
        messages << text;
        return int(QMessageBox::Ok);
    };
    f->RunDialog = [](QDialog& d) {
        if (auto* turn = qobject_cast<TLossLessDialog*>(&d)) {
            turn->Rolate90->setChecked(true);
            turn->Rename->setChecked(true);
        }
        return true;
    };
    constexpr int kFiles = 60;
    const struct {
        const char* Action;
        QString Says;
    } cases[] = {
        {"SetProtect1", QStringLiteral("0 個のファイルを読み取り専用にしました")},
        {"SelLossless", QStringLiteral("0 個のファイルを回転しました")},
        {"JPEG2", QStringLiteral("0 個のファイルのマーカーを編集しました")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Action);
        QStringList paths;
        for (int i = 0; i < kFiles; ++i) {
            paths << m_dir.filePath(QStringLiteral("photo_%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            ASSERT_TRUE(WriteTestFile(paths.last(), jpeg));
        }
        f->Refresh1Click();
        ASSERT_TRUE(SpinUntil([&] { return f->GetFileCount() == kFiles + 1 && !f->ThumbnailPassRunning(); }));
        for (int i = 0; i < f->GetFileCount(); ++i) {
            TEntryLock e = LockEntry(f->FileList(), i);
            e->Marked = e->Path.endsWith(QLatin1String(".jpg")) ? 1 : 0;
        }
        for (const QString& path : paths)
            ASSERT_TRUE(QFile::remove(path));
        WatchForBox();
        f->FindAction(QString::fromLatin1(c.Action))->trigger();
        ASSERT_TRUE(SpinUntil([&] { return m_box.Seen; }));
        m_watch.stop();
        QObject::disconnect(&m_watch, nullptr, nullptr, nullptr);
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        EXPECT_LE(m_box.Size.height(), std::min(screen.height(), 1000)) << m_box.Size.height();
        EXPECT_TRUE(QRect(QPoint(0, 0), m_box.Size).contains(m_box.Ok)) << "OK within the box";
        EXPECT_EQ(m_box.Lines, kFiles) << m_box.Text.toStdString();
        EXPECT_EQ(m_box.Icon, int(QMessageBox::Warning));
        EXPECT_TRUE(m_box.Text.contains(QStringLiteral("%1 個のうち ").arg(kFiles) + c.Says)) << m_box.Text.toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
        messages.clear();
    }
}

// A copy into a deep folder that fails for want of space ends in a summary box whose rows, a long
// file name and the system's reason naming the long path, wrap within the box: all of each row is
// in sight without scrolling sideways, the reason in Japanese.
TEST_F(BatchFeedbackTest, LongPathsAndReasonsWrapWithinTheSummaryBox)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    const QString longName = QStringLiteral("2026年12月16日_北アルプス縦走_涸沢カール_モルゲンロート_")
        + QString(60, u'x') + QStringLiteral("_DSC01234.jpg");
    Write(longName, jpeg);
    Write(QStringLiteral("b.jpg"), jpeg);
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 2);
    for (int i = 0; i < f->GetFileCount(); ++i)
        LockEntry(f->FileList(), i)->Marked = 1;
    QTemporaryDir to;
    const QString deep = to.filePath(QStringLiteral("写真の整理/2026/12/北アルプス_縦走_記録_") + QString(40, u'y'));
    ASSERT_TRUE(QDir().mkpath(deep));
    f->AskFolder = [&](const QString&, const QString&, const QString&) { return TFolderChoice{deep, false}; };
    SafeFileFaultHook = [](TSafeStep step) { return step == TSafeStep::Write ? ENOSPC : 0; };

    struct {
        bool Seen = false;
        QStringList Rows;
        bool SidewaysBar = true;
        QRect Box, Viewport;
        QList<QRect> RowRects;
        int LineHeight = 0;
    } seen;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<TSummaryBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || seen.Seen)
            return;
        seen.Seen = true;
        QListWidget* list = box->List();
        if (list) {
            seen.SidewaysBar = list->horizontalScrollBar()->isVisible();
            seen.Box = box->rect();
            seen.Viewport = list->viewport()->rect();
            seen.LineHeight = list->fontMetrics().height();
            for (int i = 0; i < list->count(); ++i) {
                seen.Rows << list->item(i)->text();
                seen.RowRects << list->visualItemRect(list->item(i));
            }
        }
        box->done(QDialog::Accepted);
    });
    watch.start();
    f->FindAction(QStringLiteral("SelCopy"))->trigger();
    ASSERT_TRUE(BatchOver(*f));
    ASSERT_TRUE(SpinUntil([&] { return seen.Seen; }));
    watch.stop();
    SafeFileFaultHook = nullptr;

    ASSERT_EQ(seen.Rows.size(), 2) << seen.Rows.join(u'\n').toStdString();
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_LE(seen.Box.width(), screen->availableGeometry().width());
    EXPECT_FALSE(seen.SidewaysBar) << "no row reaches past the box's right edge";
    for (int i = 0; i < seen.Rows.size(); ++i) {
        SCOPED_TRACE(seen.Rows[i].toStdString());
        EXPECT_TRUE(seen.Rows[i].contains(QStringLiteral("ディスクの空き領域が足りません")));
        EXPECT_FALSE(seen.Rows[i].contains(QStringLiteral("No space"))) << "the reason in Japanese";
        EXPECT_LE(seen.RowRects[i].right(), seen.Viewport.right()) << "the row within the list's width";
        // The row is as high as its wrapped lines: a path this long takes more than one.
        const int textWidth = QFontMetrics(f->font()).horizontalAdvance(seen.Rows[i]);
        if (textWidth > seen.Viewport.width())
            EXPECT_GE(seen.RowRects[i].height(), 2 * seen.LineHeight);
    }
}

// A file the user chose to skip is no failure: the summary informs. A file that could not be copied
// (gone before its turn) is: the summary warns.
TEST_F(BatchFeedbackTest, ASkipInformsAndAFailureWarns)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    Write(QStringLiteral("a.jpg"), jpeg);
    auto f = OpenWindow();
    f->AskCollision = [](const TCollision&) { return TCollisionAnswer{TCollisionChoice::Skip, false}; };
    ASSERT_TRUE(WriteTestFile(m_from.filePath(QStringLiteral("a.jpg")), "other"));
    ASSERT_TRUE(WriteTestFile(m_from.filePath(QStringLiteral("b.jpg")), "b"));
    const struct {
        const char* Name;
        QStringList Paths;
        QMessageBox::Icon Icon;
    } cases[] = {
        {"skipped", {m_from.filePath(QStringLiteral("a.jpg")), m_from.filePath(QStringLiteral("b.jpg"))},
         QMessageBox::Information},
        {"gone", {m_from.filePath(QStringLiteral("gone.jpg"))}, QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PutOnClipboard(c.Paths, false);
        WatchForBox();
        f->Paste1Click();
        ASSERT_TRUE(BatchOver(*f));
        ASSERT_TRUE(SpinUntil([&] { return m_box.Seen; }));
        EXPECT_EQ(m_box.Icon, int(c.Icon));
        EXPECT_EQ(m_box.Lines, 1) << m_box.Text.toStdString();
        m_watch.stop();
        QObject::disconnect(&m_watch, nullptr, nullptr, nullptr);
    }
}

// Copy, move and trash end with a line in the status bar that says what was done; so do the exports
// and an import started from the main window.
TEST_F(BatchFeedbackTest, CommandsSayInTheStatusBarWhatTheyDid)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        Write(QString::fromLatin1(name), jpeg);
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    QTemporaryDir copies, moved;
    const auto mark = [&](std::initializer_list<int> rows) {
        for (int i = 0; i < f->GetFileCount(); ++i)
            LockEntry(f->FileList(), i)->Marked = 0;
        for (int i : rows)
            LockEntry(f->FileList(), i)->Marked = 1;
    };

    mark({0, 1});
    f->AskFolder = [&](const QString&, const QString&, const QString&) { return TFolderChoice{copies.path(), false}; };
    f->FindAction(QStringLiteral("SelCopy"))->trigger();
    ASSERT_TRUE(BatchOver(*f));
    EXPECT_EQ(Said(*f), QStringLiteral("2 個のファイルをコピーしました"));

    mark({0});
    f->AskFolder = [&](const QString&, const QString&, const QString&) { return TFolderChoice{moved.path(), false}; };
    f->FindAction(QStringLiteral("SelMove"))->trigger();
    ASSERT_TRUE(BatchOver(*f));
    EXPECT_EQ(Said(*f), QStringLiteral("1 個のファイルを移動しました"));
    ASSERT_TRUE(SpinUntil([&] { return f->GetFileCount() == 2; }));

    mark({0, 1});
    f->FindAction(QStringLiteral("SelDelete"))->trigger();
    ASSERT_TRUE(BatchOver(*f));
    EXPECT_EQ(Said(*f), QStringLiteral("2 個のファイルをごみ箱に移動しました"));
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();

    // The exports: the CSV of the entries, and the L*a*b* pictures of the marked JPEG files.
    for (const char* name : {"d.jpg", "e.jpg"})
        Write(QString::fromLatin1(name), jpeg);
    f->Refresh1Click();
    ASSERT_TRUE(SpinUntil([&] { return f->GetFileCount() == 2; }));
    f->RunDialog = [](QDialog&) { return true; };
    const QString csv = copies.filePath(QStringLiteral("list.csv"));
    f->AskExportFile = [&](const QString&, const QString&, const QString&) { return csv; };
    f->FindAction(QStringLiteral("CSVC1"))->trigger();
    ASSERT_TRUE(QFileInfo::exists(csv));
    EXPECT_EQ(Said(*f), QStringLiteral("画像情報を %1 に出力しました").arg(csv));
    mark({0, 1});
    f->AskExportFolder = [&](const QString&, const QString&, const QString&) { return moved.path(); };
    f->FindAction(QStringLiteral("Lab2"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !f->LabExportBusy(); }));
    EXPECT_EQ(Said(*f), QStringLiteral("2 個の L*a*b* 画像を出力しました"));

    // An import from a folder into another, in the import window the main window opens.
    const QString card = m_from.filePath(QStringLiteral("card")), dest = m_from.filePath(QStringLiteral("dest"));
    ASSERT_TRUE(QDir().mkpath(card + QStringLiteral("/DCIM/100ABCDE")) && QDir().mkpath(dest));
    for (const char* name : {"p.jpg", "q.jpg"})
        ASSERT_TRUE(WriteTestFile(card + QStringLiteral("/DCIM/100ABCDE/") + QLatin1String(name), jpeg));
    {
        TRegistry reg;
        WriteCopySettings(reg, TCopySettings{});
    }
    f->RunImportWindow = [&](TCopyFiles& w) {
        w.show();
        w.SetSource(card);
        w.SetDestination(dest);
        w.RefleshClick();
        EXPECT_EQ(w.RowCount(), 2);
        w.DoCopy();
        EXPECT_TRUE(SpinUntil([&] { return !w.Busy(); }));
        w.close();
    };
    f->FindAction(QStringLiteral("CopyDef1"))->trigger();
    EXPECT_TRUE(Said(*f).startsWith(QStringLiteral("ファイル取り込み: "))) << Said(*f).toStdString();
    EXPECT_TRUE(Said(*f).contains(QStringLiteral("コピー"))) << Said(*f).toStdString();
}

// An L*a*b* export that meets a file it cannot read stops there and says so: the status line says it
// stopped and why, the message names the file and the files left without a picture. The line goes
// with the folder it spoke of.
TEST_F(BatchFeedbackTest, AnExportThatFailsSaysItStoppedAndWhy)
{
    const QByteArray jpeg = JpegOf(QuartersPicture(QSize(16, 16), {Qt::red, Qt::green, Qt::blue, Qt::white}));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        Write(QString::fromLatin1(name), jpeg);
    const QString sub = m_dir.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(sub));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 3);
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    f->RunDialog = [](QDialog&) { return true; };
    f->AskExportFolder = [&](const QString&, const QString&, const QString&) { return m_from.path(); };
    for (int i = 0; i < f->GetFileCount(); ++i)
        LockEntry(f->FileList(), i)->Marked = 1;
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("b.jpg")))); // gone before its turn
    f->FindAction(QStringLiteral("Lab2"))->trigger();
    ASSERT_TRUE(SpinUntil([&] { return !f->LabExportBusy() && !reported.isEmpty(); }));
    EXPECT_TRUE(Said(*f).contains(QStringLiteral("中止"))) << Said(*f).toStdString();
    EXPECT_TRUE(Said(*f).contains(QStringLiteral("b.jpg を開けませんでした"))) << Said(*f).toStdString();
    EXPECT_TRUE(reported.contains(QStringLiteral("b.jpg を開けませんでした"))) << reported.toStdString();
    EXPECT_TRUE(reported.contains(QStringLiteral("残りの 1 個のファイルは出力していません"))) << reported.toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_from.filePath(QStringLiteral("a.psd"))));
    EXPECT_FALSE(QFileInfo::exists(m_from.filePath(QStringLiteral("c.psd"))));

    f->FolderOpen(sub, false);
    EXPECT_EQ(f->OpenFolderPath(), sub + u'/');
    EXPECT_TRUE(Said(*f).isEmpty()) << Said(*f).toStdString();
}

// Pasting cut files moves them and takes them off the clipboard: a second paste has nothing to do and
// reports nothing missing.
TEST_F(BatchFeedbackTest, CutFilesLeaveTheClipboardWithThePaste)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    const QString cut = m_from.filePath(QStringLiteral("cut.jpg"));
    ASSERT_TRUE(WriteTestFile(cut, "cut"));
    PutOnClipboard({cut}, true);
    f->Paste1Click();
    ASSERT_TRUE(BatchOver(*f));
    EXPECT_FALSE(QFileInfo::exists(cut));
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("cut.jpg"))));
    EXPECT_TRUE(ClipboardPaths().isEmpty()) << ClipboardPaths().join(u' ').toStdString();
    f->Paste1Click();
    ASSERT_TRUE(BatchOver(*f));
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();

    // Copied files stay on the clipboard for another paste.
    const QString copied = m_from.filePath(QStringLiteral("copied.jpg"));
    ASSERT_TRUE(WriteTestFile(copied, "copied"));
    PutOnClipboard({copied}, false);
    f->Paste1Click();
    ASSERT_TRUE(BatchOver(*f));
    EXPECT_EQ(ClipboardPaths(), QStringList{copied});
}

// Ctrl+V while the folder tree has the focus (as it has after a click on the target folder) pastes
// into the tree's folder.
TEST_F(BatchFeedbackTest, CtrlVInTheFolderTreePastesIntoItsFolder)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    const QString sub = m_dir.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(sub));
    auto f = OpenWindow();
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));
    TFolderTree* tree = f->FolderTree();
    ASSERT_TRUE(SpinUntil([&] { return tree->SetCurrentFolder(sub); }));
    ASSERT_TRUE(SpinUntil([&] { return f->OpenFolderPath() == sub + u'/'; })) << f->OpenFolderPath().toStdString();
    tree->setFocus();
    ASSERT_TRUE(SpinUntil([&] { return tree->hasFocus(); }));
    const QString copied = m_from.filePath(QStringLiteral("copied.jpg"));
    ASSERT_TRUE(WriteTestFile(copied, "copied"));
    PutOnClipboard({copied}, false);
    QTest::keyClick(tree, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(BatchOver(*f));
    EXPECT_TRUE(SpinUntil([&] { return QFileInfo::exists(sub + QStringLiteral("/copied.jpg")); }, 3000));
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
}

// Files cut or copied in PCManFM: watching the clipboard never asks for its data (libfm forgets a cut
// once its files have been asked for), so 貼り付け is offered from the formats alone and the paste
// takes every file, the last one too, whatever ends the list. An entry it cannot take is named in the
// summary, and a clipboard that offers files but names none says so.
TEST_F(BatchFeedbackTest, APasteOfAFileManagersFilesTakesThemAllAndNamesWhatItCannot)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white})));
    auto f = OpenWindow();
    QString reported;
    int asked = 0;
    AnswerQuestions(*f, reported, asked);
    QAction* paste = f->FindAction(QStringLiteral("Paste1"));
    QGuiApplication::clipboard()->setText(QStringLiteral("text, not files"));
    ASSERT_TRUE(SpinUntil([&] { return !paste->isEnabled(); }));
    const auto url = [](const QString& path) { return QUrl::fromLocalFile(path).toEncoded(); };

    // A cut of two files and a folder of another computer.
    const QString one = m_from.filePath(QStringLiteral("one.jpg")), two = m_from.filePath(QStringLiteral("two.jpg"));
    for (const QString& p : {one, two})
        ASSERT_TRUE(WriteTestFile(p, "x"));
    const auto requests = std::make_shared<int>(0);
    QGuiApplication::clipboard()->setMimeData(
        new TFileManagerClipboard({url(one), "sftp://host/photos/%E5%86%99%E7%9C%9F.jpg", url(two)}, true, requests));
    ASSERT_TRUE(SpinUntil([&] { return paste->isEnabled(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(*requests, 0) << "the clipboard's data is read only by the paste";
    paste->trigger();
    ASSERT_TRUE(BatchOver(*f));
    EXPECT_GT(*requests, 0);
    for (const char* name : {"one.jpg", "two.jpg"}) {
        EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QLatin1String(name)))) << name;
        EXPECT_FALSE(QFileInfo::exists(m_from.filePath(QLatin1String(name)))) << name;
    }
    EXPECT_TRUE(reported.contains(QStringLiteral("3 個のうち 2 個"))) << reported.toStdString();
    EXPECT_TRUE(reported.contains(QStringLiteral("sftp://host/photos/写真.jpg: "))) << reported.toStdString();
    EXPECT_EQ(Said(*f), QStringLiteral("2 個のファイルを移動しました（3 個のうち）"));

    // One copied file, its list ended by the NUL.
    const QString single = m_from.filePath(QStringLiteral("single.jpg"));
    ASSERT_TRUE(WriteTestFile(single, "x"));
    reported.clear();
    *requests = 0;
    QGuiApplication::clipboard()->setMimeData(new TFileManagerClipboard({url(single)}, false, requests));
    ASSERT_TRUE(SpinUntil([&] { return paste->isEnabled(); }));
    EXPECT_EQ(*requests, 0);
    paste->trigger();
    ASSERT_TRUE(BatchOver(*f));
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("single.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(single)) << "copied files stay";
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();

    // Nothing to take: only another computer's file, or no entry at all.
    for (const QList<QByteArray>& urls : {QList<QByteArray>{"smb://server/share/b.jpg"}, QList<QByteArray>{}}) {
        reported.clear();
        QGuiApplication::clipboard()->setMimeData(new TFileManagerClipboard(urls, false, requests));
        ASSERT_TRUE(SpinUntil([&] { return paste->isEnabled(); }));
        paste->trigger();
        ASSERT_TRUE(BatchOver(*f));
        EXPECT_FALSE(reported.isEmpty()) << urls.size();
        if (!urls.isEmpty()) {
            EXPECT_TRUE(reported.contains(QStringLiteral("smb://server/share/b.jpg: "))) << reported.toStdString();
        }
    }
}
