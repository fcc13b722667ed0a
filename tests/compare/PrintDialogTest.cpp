// The sheet window over a compare window: a run started from it reads the panes' paths and never
// touches the panes (pictures, views, offsets), whether it ends, is stopped or fails; the window
// logs, shows the last page, and keeps its output folder in the shared settings key.
#include "compare/form/MultiForm.h"
#include "compare/frames/ComparePane.h"
#include "compare/frames/PrintDialog.h"
#include "compare/frames/ViewSynchronizer.h"
#include "picture/ImageIO.h"
#include "picture/PictureView.h"
#include "platform/RegKey.h"
#include "tests/TestFile.h"
#include "viewer/frames/MoveFilesDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

// Pumps the event loop in slices of at most 20 ms until done() holds, so that work reporting back
// through events (the pane loads, the run's RunFinished signal) can finish on this thread; after
// 20 s it returns false, letting the caller's ASSERT fail instead of hanging the test.
template <typename F>
bool WaitFor(F done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// What the run must leave as it was in a pane.
struct TPaneState {
    QString Path, Title, Info;
    // The bitmap's cacheKey: a picture replaced or altered by the run shows up as a different
    // number even if its pixels look the same.
    qint64 Picture;
    QPoint Offset;
    double Zoom;
    // The defaulted comparison checks every field, so the snapshot check after each run catches a
    // change to any one of them.
    bool operator==(const TPaneState&) const = default;
};

// Snapshots each of the kPaneCount panes: path, title, info, picture key, the synchronizer's
// offset and the view's zoom.
std::vector<TPaneState> Panes(TMultiForm& form)
{
    std::vector<TPaneState> panes;
    for (int k = 0; k < kPaneCount; ++k) {
        TPictureView* view = form.Pane(k)->View();
        panes.push_back({form.PanePath(k), form.Pane(k)->Title(), form.Pane(k)->Info(), view->Bitmap().cacheKey(),
                         form.Synchronizer()->Offset(k), view->Zoom()});
    }
    return panes;
}

} // namespace

class PrintDialogTest : public TTempFolderTest {};

TEST_F(PrintDialogTest, RunsOnThePanePathsAndLeavesTheWindowAlone)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out")));
    QImage picture(120, 80, QImage::Format_BGR888);
    picture.fill(QColor(30, 160, 90));
    // Three files are written but only two are loaded, into panes 0 and 2, so pane 1 stays empty
    // and the run sees an empty path among the real ones.
    for (int k = 1; k <= 3; ++k)
        ASSERT_TRUE(SaveImageFile(Path(QStringLiteral("a/%1.jpg").arg(k)), picture));

    TMultiForm form;
    form.resize(786, 625);
    form.show();
    form.LoadPaneImage(0, Path(QStringLiteral("a/1.jpg")));
    form.LoadPaneImage(2, Path(QStringLiteral("a/2.jpg")));
    // Loading finishes later; the snapshot is only meaningful once neither pane is still loading.
    ASSERT_TRUE(WaitFor([&] { return !form.PaneLoading(0) && !form.PaneLoading(2); }));
    // A non-zero offset on one pane, so a run that reset offsets would fail the comparison with
    // the snapshot.
    form.Synchronizer()->SetOffset(2, QPoint(7, -3));
    const std::vector<TPaneState> before = Panes(form);

    // The callback reads form.PanePath at the moment the dialog calls it, giving the dialog the
    // paths and nothing else of the panes.
    auto dialog = std::make_unique<TPrintDIalog>([&form] {
        std::array<QString, kPaneCount> paths;
        for (int k = 0; k < kPaneCount; ++k)
            paths[std::size_t(k)] = form.PanePath(k);
        return paths;
    });
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("比較画像の生成"));
    QStringList errors;
    // Errors are collected here so each case can count them.
    dialog->ShowError = [&](const QString& text) { errors.append(text); };
    std::optional<TSheetReport> report;
    // The report arrives with RunFinished; its arrival is what WaitFor polls to know a run has
    // ended.
    QObject::connect(dialog.get(), &TPrintDIalog::RunFinished, [&](const TSheetReport& r) { report = r; });
    dialog->FileHeader->setText(QStringLiteral("cmp"));

    // One finished run with one page, one stopped at once with no page, and one whose missing
    // folder ends the run with a message naming the folder with its closing '/'.
    const struct {
        QString Folder;
        bool Stop;
        QString LastLine;
        int Pages;
    } cases[] = {
        {Path(QStringLiteral("out")), false, QStringLiteral("すべてのフォルダの画像が終了しました"), 1},
        {Path(QStringLiteral("out")), true, QStringLiteral("処理を中止しました"), 0},
        {Path(QStringLiteral("missing")), false, QStringLiteral("画像出力先フォルダがありません: ") + Path(QStringLiteral("missing/")), 0},
    };
    for (const auto& c : cases) {
        report.reset();
        errors.clear();
        dialog->Folder->setText(c.Folder);
        // Starting the run adds the closing '/' to the folder field and disables Button2 until the
        // run ends.
        dialog->Button2Click();
        EXPECT_EQ(dialog->Folder->text(), c.Folder + QLatin1Char('/'));
        EXPECT_FALSE(dialog->Button2->isEnabled());
        // The stop comes before any event is processed, so the run ends with zero pages.
        if (c.Stop)
            dialog->StopButton->click();
        ASSERT_TRUE(WaitFor([&] { return report.has_value(); }));
        EXPECT_TRUE(dialog->Button2->isEnabled());
        EXPECT_EQ(int(report->Pages.size()), c.Pages) << c.LastLine.toStdString();
        EXPECT_TRUE(dialog->MemoText->toPlainText().endsWith(c.LastLine)) << dialog->MemoText->toPlainText().toStdString();
        // An error is shown exactly when the report carries one: once for the missing folder,
        // never for the other two cases.
        EXPECT_EQ(errors.size(), report->Error.isEmpty() ? 0 : 1);
        EXPECT_TRUE(Panes(form) == before) << c.LastLine.toStdString();
        // The preview shows the last page, 3150 x 4455.
        if (c.Pages)
            EXPECT_EQ(dialog->PreviewView->Bitmap().size(), QSize(3150, 4455));
        // The page is removed so the next case does not start with the previous case's output in
        // the folder.
        QFile::remove(Path(QStringLiteral("out/cmp001.jpg")));
    }
    // The log is kept across runs, so its start still shows the header and the first run's opening
    // line.
    EXPECT_TRUE(dialog->MemoText->toPlainText().startsWith(QStringLiteral("動作ログ...\n1段目の処理を開始します")));

    // Closing keeps the folder; the next window starts with it.
    dialog->Folder->setText(QStringLiteral("/some/where/"));
    // By the time the closed window is replaced the folder has been stored; the new window, given
    // no callback, reads it back from the settings.
    dialog->reject();
    dialog = std::make_unique<TPrintDIalog>(nullptr);
    EXPECT_EQ(dialog->Folder->text(), QStringLiteral("/some/where/"));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\SOFTWARE\\TOVAN\\MIVELA"), false));
    EXPECT_EQ(reg.ReadString(QStringLiteral("folder")), QStringLiteral("/some/where/"));
}

// 参照... opens the folder picker at the folder in the field (with or without its closing "/"), at the
// nearest folder above it that is there when it is not made yet, and at the home folder when the
// field names none.
TEST_F(PrintDialogTest, FolderPickerStartsAtTheFieldsFolder)
{
    TPrintDIalog dialog([] { return std::array<QString, kPaneCount>(); });
    const QString sheets = Path(QStringLiteral("sheets"));
    ASSERT_TRUE(QDir().mkpath(sheets));
    const struct {
        QString Field, Shown;
    } cases[] = {
        {sheets, sheets},
        {sheets + u'/', sheets},
        {sheets + QStringLiteral("/new/deeper/"), sheets},
        {QString(), QDir::homePath()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Field.toStdString());
        dialog.Folder->setText(c.Field);
        QString shown = QStringLiteral("(no picker)");
        // The zero-delay timer fires inside the picker's modal loop once Button1Click has opened
        // it; it records the folder the picker starts at and cancels. Without a modal picker,
        // shown keeps its placeholder and the check fails.
        QTimer::singleShot(0, [&] {
            auto* picker = qobject_cast<TMoveFiles*>(QApplication::activeModalWidget());
            if (!picker)
                return;
            shown = picker->SelectedPath();
            picker->reject();
        });
        dialog.Button1Click();
        EXPECT_EQ(shown, c.Shown);
        // Cancelling the picker must leave the field exactly as typed.
        EXPECT_EQ(dialog.Folder->text(), c.Field) << "a cancelled picker changes nothing";
    }
}

// Whether every control of the sheet window shows whole: in the fonts the locales pick (Latin, and a
// Japanese one whose lines are taller), no two controls side by side in one parent overlap, and each
// caption has at least the room it needs.
TEST_F(PrintDialogTest, EveryControlShowsWholeInEveryFont)
{
    // Kept so the application font can be restored after each family.
    const QFont appFont = QApplication::font();
    for (const char* family : {"DejaVu Sans", "Noto Sans CJK JP"}) {
        SCOPED_TRACE(family);
        QFont font(QString::fromLatin1(family));
        // The font is set before the dialog is built, so its layout is computed in that font.
        QApplication::setFont(font);
        {
            TPrintDIalog dialog([] { return std::array<QString, kPaneCount>(); });
            dialog.show();
            // Lets the shown dialog finish its layout before geometries are read.
            QCoreApplication::processEvents();
            // Geometries are relative to their parent, so the dialog's own children and the radio
            // group's children are compared separately.
            for (QWidget* parent : {static_cast<QWidget*>(&dialog), static_cast<QWidget*>(dialog.RadioGroup1)}) {
                QList<QWidget*> shown;
                for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    if (w->isVisible())
                        shown << w;
                for (qsizetype i = 0; i < shown.size(); ++i) {
                    QWidget* w = shown[i];
                    const std::string name = w->metaObject()->className() + std::string(" ")
                        + w->property("text").toString().toStdString();
                    // Captions must get their full size hint or their text is cut; other controls
                    // need at least their minimum height.
                    if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
                        EXPECT_GE(w->width(), w->sizeHint().width()) << name;
                        EXPECT_GE(w->height(), w->sizeHint().height()) << name;
                    }
                    EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name;
                    // Each pair of visible siblings is tested once, j running past i.
                    for (qsizetype j = i + 1; j < shown.size(); ++j)
                        EXPECT_FALSE(w->geometry().intersects(shown[j]->geometry()))
                            << name << " overlaps " << shown[j]->metaObject()->className() << " "
                            << shown[j]->property("text").toString().toStdString();
                }
            }
            // The format buttons must sit inside the group's content area, clear of its frame and
            // title.
            for (QRadioButton* b : dialog.FormatButtons)
                EXPECT_TRUE(dialog.RadioGroup1->contentsRect().contains(b->geometry())) << b->text().toStdString();
            EXPECT_GE(dialog.width(), 684);
            EXPECT_GE(dialog.height(), 466);
        }
        // Restores the font so the next family and later tests start from the original.
        QApplication::setFont(appFont);
    }
}
