// Commands that cannot do what they are for say why, in the user's words, instead of ending without
// a word: no program to open a page or a file with, no camera card, no marked file.
#include "tests/viewer/gui/MainWindowTest.h"
#include "platform/Volumes.h"
#include "viewer/core/FileClipboard.h"
#include "viewer/core/ListOrder.h"
#include "viewer/frames/MoveFilesDialog.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

#include <functional>

using namespace viewer_test;

namespace {
class SilentCommandsTest : public MainWindowTest {
protected:
    // Every dialog and folder question the window would open is kept in Further, and none opens.
    static void KeepFurtherDialogs(TForm1& f, QStringList& further)
    {
        f.RunDialog = [&further](QDialog& d) {
            further << d.windowTitle();
            return false;
        };
        f.AskFolder = [&further](const QString& caption, const QString&, const QString&) {
            further << caption;
            return TFolderChoice{};
        };
        f.AskExportFolder = [&further](const QString& caption, const QString&, const QString&) {
            further << caption;
            return QString();
        };
    }
};
} // namespace

TEST_F(SilentCommandsTest, CommandsThatCannotActSayWhy)
{
    Write(QStringLiteral("a.jpg"), HalvesJpeg(QSize(16, 12), Qt::red, Qt::blue));
    const QString png = m_dir.filePath(QStringLiteral("b.png"));
    ASSERT_TRUE(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white}).save(png));
    const QString noDcim = m_dir.filePath(QStringLiteral("card"));
    ASSERT_TRUE(QDir().mkpath(noDcim + QStringLiteral("/MISC")));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 2);
    f->SelectIndex(IndexOfPath(f->FileList(), m_dir.filePath(QStringLiteral("a.jpg"))));

    // Nothing may go further than the message: no browser, no dialog, no folder question.
    QStringList opened, further;
    f->OpenUrl = [&](const QUrl& url) {
        opened << url.toString();
        return false; // no launcher on this desktop
    };
    KeepFurtherDialogs(*f, further);
    f->SetMediaProvider([&] { return QList<TVolume>{TVolume{noDcim, QString(), QString(), true}}; });
    QStringList said;
    f->AskTrim = [&](const QString& caption, const QString& text, QMessageBox::StandardButtons buttons) {
        said << caption + QStringLiteral(" | ") + text;
        EXPECT_EQ(buttons, QMessageBox::Ok);
        return int(QMessageBox::Ok);
    };
    const auto mark = [&](const QString& name) {
        for (int i = 0; i < f->GetFileCount(); ++i)
            LockEntry(f->FileList(), i)->Marked = 0;
        if (!name.isEmpty())
            LockEntry(f->FileList(), IndexOfPath(f->FileList(), m_dir.filePath(name)))->Marked = 1;
    };
    const struct {
        const char* Name;
        const char* Action;
        QString Marked;
        QString Caption;
        QString Says; // a part of the message
        int Opens;    // tries at opening a page or file
    } cases[] = {
        {"help without a launcher", "Help2", QString(), QStringLiteral("ヘルプ"),
         QStringLiteral("help.html を開けませんでした。"), 1},
        {"home page without a launcher", "N45", QString(), QStringLiteral("ホームページ"),
         QStringLiteral("を開けませんでした。\n標準のアプリケーションを起動できません"), 1},
        {"file without a launcher", "N3", QString(), QStringLiteral("標準アプリケーションで開く"),
         m_dir.filePath(QStringLiteral("a.jpg")) + QStringLiteral(" を開けませんでした。"), 1},
        {"card search without a card", "Tool_DCF1", QString(), QStringLiteral("DCFメディアを検索"),
         QStringLiteral("DCFメディアが見つかりません。"), 0},
    };
    const QString folder = f->OpenFolderPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        said.clear();
        opened.clear();
        further.clear();
        mark(c.Marked);
        QAction* action = f->FindAction(QString::fromLatin1(c.Action));
        ASSERT_TRUE(action);
        action->trigger();
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(said[0].startsWith(c.Caption + QStringLiteral(" | "))) << said[0].toStdString();
        EXPECT_TRUE(said[0].contains(c.Says)) << said[0].toStdString();
        EXPECT_EQ(opened.size(), c.Opens) << opened.join('\n').toStdString();
        EXPECT_TRUE(further.isEmpty()) << further.join('\n').toStdString();
        EXPECT_FALSE(f->FileBatchBusy());
        EXPECT_FALSE(f->LabExportBusy());
    }
    EXPECT_EQ(f->OpenFolderPath(), folder) << "no folder was opened";
}

// The commands for the marked files do nothing without one (or without a JPEG among them where they
// take JPEG files only): no box, no folder or format asked for; they say so in the status bar. The
// recount of the histograms says when none needs it. Paste is there only while the clipboard holds
// files.
TEST_F(SilentCommandsTest, BatchCommandsWithNothingToDoSaySoInTheStatusBar)
{
    Write(QStringLiteral("a.jpg"), HalvesJpeg(QSize(16, 12), Qt::red, Qt::blue));
    const QString png = m_dir.filePath(QStringLiteral("b.png"));
    ASSERT_TRUE(QuartersPicture(QSize(8, 8), {Qt::red, Qt::green, Qt::blue, Qt::white}).save(png));
    auto f = OpenWindow();
    ASSERT_EQ(f->GetFileCount(), 2);
    QStringList further;
    f->AskTrim = [&](const QString& caption, const QString& text, QMessageBox::StandardButtons) {
        further << caption + QStringLiteral(" | ") + text;
        return int(QMessageBox::Ok);
    };
    KeepFurtherDialogs(*f, further);
    const QString none = QStringLiteral("選択されたファイルがありません");
    const QString noJpeg = QStringLiteral("選択されたファイルに JPEG ファイルがありません");
    const struct {
        const char* Action;
        const char* Marked;
        QString Says;
    } cases[] = {
        {"SelCopy", nullptr, none},           {"SelMove", nullptr, none},       {"Lab2", nullptr, none},
        {"Lab2", "b.png", noJpeg},
        {"SelDelete", nullptr, none},         {"SelLossless", nullptr, none},   {"JPEG2", nullptr, none},
        {"N77", nullptr, none},               {"SetProtect1", nullptr, none},   {"UnsetProtect1", nullptr, none},
        {"SelLossless", "b.png", noJpeg},     {"JPEG2", "b.png", noJpeg},
        {"N68", nullptr, QStringLiteral("再計算が必要なヒストグラムはありません")},
    };
    QGuiApplication::clipboard()->clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Action) + (c.Marked ? " over b.png" : ""));
        for (int i = 0; i < f->GetFileCount(); ++i) {
            TEntryLock e = LockEntry(f->FileList(), i);
            e->Marked = c.Marked && e->Path.endsWith(QLatin1String(c.Marked)) ? 1 : 0;
            e->HistCached = 10; // every histogram counted
        }
        f->statusBar()->clearMessage();
        further.clear();
        f->FindAction(QString::fromLatin1(c.Action))->trigger();
        EXPECT_EQ(f->statusBar()->currentMessage(), c.Says);
        EXPECT_TRUE(further.isEmpty()) << further.join(u'\n').toStdString();
        EXPECT_FALSE(f->FileBatchBusy());
        EXPECT_TRUE(QFileInfo::exists(png));
        EXPECT_TRUE(QGuiApplication::clipboard()->mimeData() == nullptr
                    || QGuiApplication::clipboard()->mimeData()->formats().isEmpty());
    }

    QAction* paste = f->FindAction(QStringLiteral("Paste1"));
    EXPECT_FALSE(paste->isEnabled()) << "nothing to paste";
    auto* data = new QMimeData;
    SetClipboardFiles(*data, {png}, false);
    QGuiApplication::clipboard()->setMimeData(data);
    EXPECT_TRUE(SpinUntil([&] { return paste->isEnabled(); }));
    QGuiApplication::clipboard()->setText(QStringLiteral("text, not files"));
    EXPECT_TRUE(SpinUntil([&] { return !paste->isEnabled(); }));
}
