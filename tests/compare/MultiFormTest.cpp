// The compare window as a whole, offscreen: pictures from the command line and from the hand-over
// land in their panes with the right layout, titles and shot information, and a picture that cannot
// be read empties its pane and says so.
#include "compare/core/MultiCommandLine.h"
#include "compare/core/SharedView.h"
#include "compare/core/ShotInfo.h"
#include "compare/form/MultiForm.h"
#include "compare/frames/ComparePane.h"
#include "compare/frames/PrintDialog.h"
#include "compare/frames/ViewSynchronizer.h"
#include "picture/PictureView.h"
#include "platform/HandOverSender.h"
#include "platform/RegKey.h"
#include "platform/SafeFile.h"
#include "tests/TestFile.h"
#include "viewer/core/PixelReadout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QDropEvent>
#include <QContextMenuEvent>
#include <QUrl>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>

#include <sys/stat.h>

namespace {

QString Fixture(const char* name) { return QStringLiteral(ORVI_FIXTURES "/") + QString::fromUtf8(name); }

// Spins the event loop until Done holds, or for thirty seconds (a guard against a hang).
template <typename F>
bool WaitFor(F done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool AllLoaded(const TMultiForm& form)
{
    for (int k = 0; k < kPaneCount; ++k)
        if (form.PaneLoading(k))
            return false;
    return true;
}

bool IsEmptyPicture(const TMultiForm& form, int k)
{
    const QImage& bitmap = form.Pane(k)->View()->Bitmap();
    return bitmap.size() == QSize(kEmptyPaneSide, kEmptyPaneSide) && bitmap.pixelColor(50, 50) == QColor(Qt::black);
}

struct TShownForm {
    TMultiForm Form;
    TShownForm()
    {
        Form.resize(786, 625);
        Form.show();
    }
};

// Drags Urls onto pane k's view and drops them, the source allowing Allowed; the effect the view
// took the drop with (IgnoreAction when it refused it).
Qt::DropAction DropOnPane(TMultiForm& form, int k, const QList<QUrl>& urls,
                          Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
{
    QWidget* viewport = form.Pane(k)->View()->viewport();
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, allowed, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(QPointF(at), allowed, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

} // namespace

TEST(MultiForm, CommandLineWithThreePicturesFillsFourPaneLayout)
{
    const QStringList files{Fixture("Canon.jpg"), Fixture("Nikon.jpg"), Fixture("Sony.jpg")};
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.ApplyCommandLine(ParseMultiCommandLine(files, {}));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));

    EXPECT_EQ(form.Layout(), 2);
    EXPECT_TRUE(form.LayoutButton(2)->isChecked());
    for (int k = 0; k < kPaneCount; ++k)
        EXPECT_EQ(form.Pane(k)->isVisible(), k < 4) << k;
    for (int k = 0; k < 3; ++k) {
        const QString file = files[k];
        const TShotInfo info = BuildShotInfo(file);
        EXPECT_EQ(form.PanePath(k), file);
        EXPECT_EQ(form.Pane(k)->Title(), info.Camera + QStringLiteral("　") + QFileInfo(file).fileName());
        EXPECT_EQ(form.Pane(k)->Info(), info.Settings + QStringLiteral(" ") + info.Mode);
        EXPECT_FALSE(info.Settings.isEmpty()) << k;
        EXPECT_EQ(form.Pane(k)->View()->Bitmap().size(), QImageReader(file).size()) << k;
    }
    EXPECT_TRUE(form.Pane(0)->Title().contains(QStringLiteral("Canon")));
    EXPECT_TRUE(form.PanePath(3).isEmpty());
    EXPECT_TRUE(form.Pane(3)->Title().isEmpty());
    EXPECT_TRUE(IsEmptyPicture(form, 3));
    // The panes sit where the placement puts them in the main panel.
    const QList<QRect> rects = MainPanelResize(2, form.MainPanel()->width(), form.MainPanel()->height());
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(form.Pane(k)->geometry(), rects[k]) << k;
}

TEST(MultiForm, UnreadablePictureClearsItsPaneAndSaysSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\xFF\xD8\xFF\xE0 not really a picture", 26));
    }
    const QString folder = dir.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkdir(folder));

    for (const QString& bad : {broken, folder, dir.filePath(QStringLiteral("missing.jpg"))}) {
        SCOPED_TRACE(bad.toStdString());
        TShownForm shown;
        TMultiForm& form = shown.Form;
        form.LoadPaneImage(0, Fixture("Canon.jpg"));
        ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
        ASSERT_FALSE(IsEmptyPicture(form, 0));

        form.LoadPaneImage(0, bad);
        ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
        // Not the old picture under the new name: the pane is empty, names the file and says why.
        EXPECT_TRUE(IsEmptyPicture(form, 0));
        EXPECT_TRUE(form.Pane(0)->Title().endsWith(QFileInfo(bad).fileName()));
        EXPECT_EQ(form.Pane(0)->Info(), TMultiForm::UnreadableText());
        // The pane holds the file all the same, so the next hand-over goes to the following pane.
        EXPECT_EQ(form.PanePath(0), bad);

        // A readable picture afterwards shows as usual.
        form.LoadPaneImage(0, Fixture("Nikon.jpg"));
        ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
        EXPECT_FALSE(IsEmptyPicture(form, 0));
        EXPECT_NE(form.Pane(0)->Info(), TMultiForm::UnreadableText());
    }
}

// TGA files made by ImageMagick, stored, run-length coded and colour-mapped, show in their pane.
TEST(MultiForm, TgaPictureShowsInAPane)
{
    if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
        GTEST_SKIP() << "ImageMagick is not installed";
    QTemporaryDir dir;
    QImage source(64, 48, QImage::Format_RGB888);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixelColor(x, y, QColor(x / 4 * 15, y / 4 * 20, 200 - x / 4));  // 192 colours: a colour map holds them
    const QString ppm = dir.filePath(QStringLiteral("source.ppm"));
    ASSERT_TRUE(source.save(ppm, "PPM"));
    TShownForm shown;
    TMultiForm& form = shown.Form;
    const struct {
        const char* name;
        QStringList how;
    } made[] = {
        {"picture.tga", {}},
        {"picture.targa", {QStringLiteral("-compress"), QStringLiteral("RLE")}},
        {"mapped.tga", {QStringLiteral("-type"), QStringLiteral("Palette"), QStringLiteral("-compress"), QStringLiteral("RLE")}},
    };
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        const QString tga = dir.filePath(QString::fromLatin1(m.name));
        QProcess convert;
        convert.start(QStringLiteral("convert"), QStringList {ppm, QStringLiteral("-orient"), QStringLiteral("TopLeft")} + m.how
                                                     + QStringList {QStringLiteral("tga:") + tga});
        ASSERT_TRUE(convert.waitForFinished(30000));
        ASSERT_EQ(convert.exitCode(), 0);
        form.LoadPaneImage(0, tga);
        ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
        EXPECT_NE(form.Pane(0)->Info(), TMultiForm::UnreadableText());
        EXPECT_EQ(form.Pane(0)->View()->Bitmap().convertToFormat(QImage::Format_RGB888), source);
    }
}

TEST(MultiForm, NewestRequestForAPaneWins)
{
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.LoadPaneImage(1, Fixture("Canon.jpg"));
    form.LoadPaneImage(1, Fixture("Sony.jpg"));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    // Let anything the first request still posted arrive.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    const TShotInfo sony = BuildShotInfo(Fixture("Sony.jpg"));
    EXPECT_EQ(form.PanePath(1), Fixture("Sony.jpg"));
    EXPECT_EQ(form.Pane(1)->Info(), sony.Settings + QStringLiteral(" ") + sony.Mode);
    EXPECT_EQ(form.Pane(1)->View()->Bitmap().size(), QImageReader(Fixture("Sony.jpg")).size());
}

TEST(MultiForm, HandedOverPicturesFillNextEmptyPanesAndGrowTheLayout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orvi/TMultiForm"));
    TShownForm shown;
    TMultiForm& form = shown.Form;
    ASSERT_TRUE(form.ListenForHandOver(path)) << form.HandOverError().toStdString();

    // The sender waits for each answer, so it runs beside the window's event loop.
    auto send = [&](std::function<bool(THandOverSender&)> steps) {
        std::future<bool> done = std::async(std::launch::async, [&] {
            THandOverSender sender(path);
            sender.SetStarter([] { return false; });
            return sender.Find() && steps(sender);
        });
        EXPECT_TRUE(WaitFor([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return done.get();
    };

    const QStringList pictures{Fixture("Canon.jpg"), Fixture("Nikon.jpg"), Fixture("Sony.jpg"),
                               Fixture("Olympus.jpg"), Fixture("Pentax.jpg")};
    ASSERT_TRUE(send([&](THandOverSender& s) {
        return s.Send(COPYDATA_COMMAND, QStringLiteral("MODE2")) && s.Send(COPYDATA_FILE, pictures[0]) &&
               s.Send(COPYDATA_FILE, pictures[1]);
    }));
    EXPECT_EQ(form.Layout(), 0);
    EXPECT_FALSE(form.Pane(2)->isVisible());

    // The third picture lands in pane 3 and brings the four-pane layout.
    ASSERT_TRUE(send([&](THandOverSender& s) { return s.Send(COPYDATA_FILE, pictures[2]); }));
    EXPECT_EQ(form.Layout(), 2);
    EXPECT_EQ(form.PanePath(2), pictures[2]);
    EXPECT_TRUE(form.Pane(2)->isVisible());

    // A cleared pane is the first empty one again; the layout stays.
    form.ClearPane(1);
    ASSERT_TRUE(send([&](THandOverSender& s) { return s.Send(COPYDATA_FILE, pictures[3]); }));
    EXPECT_EQ(form.PanePath(1), pictures[3]);
    EXPECT_EQ(form.Layout(), 2);

    // Panes 4 and then 5: the fifth pane needs the six-pane layout. Unknown and lower-case commands
    // change nothing.
    ASSERT_TRUE(send([&](THandOverSender& s) {
        return s.Send(COPYDATA_COMMAND, QStringLiteral("mode9")) && s.Send(COPYDATA_COMMAND, QStringLiteral("X")) &&
               s.Send(COPYDATA_FILE, pictures[4]) && s.Send(COPYDATA_FILE, pictures[0]);
    }));
    EXPECT_EQ(form.PanePath(3), pictures[4]);
    EXPECT_EQ(form.PanePath(4), pictures[0]);
    EXPECT_EQ(form.Layout(), 3);
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    for (int k = 0; k < 5; ++k)
        EXPECT_FALSE(IsEmptyPicture(form, k)) << k;
    EXPECT_TRUE(form.Pane(0)->Title().endsWith(QStringLiteral("Canon.jpg")));

    // "NEW" empties every pane and keeps the layout; "MODE2" then hides the others.
    ASSERT_TRUE(send([&](THandOverSender& s) { return s.Send(COPYDATA_COMMAND, QStringLiteral("NEW")); }));
    for (int k = 0; k < kPaneCount; ++k) {
        EXPECT_TRUE(form.PanePath(k).isEmpty()) << k;
        EXPECT_TRUE(form.Pane(k)->Title().isEmpty()) << k;
    }
    EXPECT_EQ(form.Layout(), 3);
    ASSERT_TRUE(send([&](THandOverSender& s) { return s.Send(COPYDATA_COMMAND, QStringLiteral("MODE2")); }));
    EXPECT_EQ(form.Layout(), 0);
    EXPECT_TRUE(form.LayoutButton(0)->isChecked());
}

TEST(MultiForm, SmallerLayoutClearsThePanesItLeavesOut)
{
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.SelectLayout(5);
    for (int k = 0; k < kPaneCount; ++k)
        form.LoadPaneImage(k, Fixture("Canon.jpg"));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    form.SelectLayout(5); // re-selecting clears nothing
    EXPECT_FALSE(form.PanePath(8).isEmpty());
    form.SelectLayout(0);
    for (int k = 2; k < kPaneCount; ++k) {
        EXPECT_TRUE(form.PanePath(k).isEmpty()) << k;
        EXPECT_TRUE(form.Pane(k)->Title().isEmpty()) << k;
        EXPECT_TRUE(IsEmptyPicture(form, k)) << k;
        EXPECT_FALSE(form.Pane(k)->isVisible()) << k;
    }
    EXPECT_FALSE(form.PanePath(1).isEmpty());
}

TEST(MultiForm, TrackBarAndFitZoomEveryPaneAlike)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QList<QSize> sizes{{800, 600}, {400, 300}};
    for (int i = 0; i < sizes.size(); ++i) {
        QImage picture(sizes[i], QImage::Format_RGB888);
        picture.fill(Qt::gray);
        ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("p%1.png").arg(i))));
    }
    TShownForm shown;
    TMultiForm& form = shown.Form;
    for (int i = 0; i < sizes.size(); ++i)
        form.LoadPaneImage(i, dir.filePath(QStringLiteral("p%1.png").arg(i)));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));

    // Two panes still empty count as 100 x 100 pictures.
    std::vector<QSize> all{sizes[0], sizes[1], {100, 100}, {100, 100}};
    for (int position : {100, 33, 250}) {
        form.ZoomTrackBar()->setValue(position);
        const std::vector<int> zooms = SharedZooms(position, all);
        EXPECT_EQ(form.ZoomText()->text(), ZoomPositionText(position));
        for (int k = 0; k < 2; ++k)
            EXPECT_DOUBLE_EQ(form.Pane(k)->View()->Zoom(), zooms[static_cast<size_t>(k)]) << position << " " << k;
    }
    EXPECT_DOUBLE_EQ(form.Pane(1)->View()->Zoom(), 2 * form.Pane(0)->View()->Zoom());

    form.FitButton()->click();
    const std::optional<int> fit = FitPosition(all, form.Pane(0)->View()->maximumViewportSize());
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(form.ZoomTrackBar()->value(), ClampZoomPosition(*fit));
    EXPECT_EQ(form.ZoomText()->text(), ZoomPositionText(ClampZoomPosition(*fit)));
    EXPECT_DOUBLE_EQ(form.Pane(0)->View()->Zoom(), SharedZooms(ClampZoomPosition(*fit), all)[0]);
}

TEST(MultiForm, DropOfOneFileLoadsItIntoThatPaneOnly)
{
    TShownForm shown;
    TMultiForm& form = shown.Form;
    const QString file = Fixture("Nikon.jpg");
    EXPECT_EQ(DropOnPane(form, 2, {QUrl::fromLocalFile(file)}), Qt::LinkAction);
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(form.PanePath(2), file);
    EXPECT_EQ(form.Pane(2)->View()->Bitmap().size(), QImageReader(file).size());
    EXPECT_TRUE(form.Pane(2)->Title().endsWith(QStringLiteral("Nikon.jpg")));
    for (int k : {0, 1, 3})
        EXPECT_TRUE(form.PanePath(k).isEmpty()) << k;

    // A source that offers no link has the file copied, never moved; one that only moves is refused.
    EXPECT_EQ(DropOnPane(form, 1, {QUrl::fromLocalFile(file)}, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(form.PanePath(1), file);
    EXPECT_EQ(DropOnPane(form, 0, {QUrl::fromLocalFile(file)}, Qt::MoveAction), Qt::IgnoreAction);
    EXPECT_TRUE(form.PanePath(0).isEmpty());
}

TEST(MultiForm, DropThatIsNotExactlyOneLocalFileLeavesThePaneAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QUrl canon = QUrl::fromLocalFile(Fixture("Canon.jpg"));
    const QUrl nikon = QUrl::fromLocalFile(Fixture("Nikon.jpg"));
    const QUrl sony = QUrl::fromLocalFile(Fixture("Sony.jpg"));
    const struct {
        const char* Name;
        QList<QUrl> Urls;
    } cases[] = {
        {"three files", {canon, nikon, sony}},
        {"two files", {nikon, sony}},
        {"a folder", {QUrl::fromLocalFile(folder)}},
        {"a web address", {QUrl(QStringLiteral("http://example.com/Nikon.jpg"))}},
        {"a file and a web address", {nikon, QUrl(QStringLiteral("http://example.com/a.jpg"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TShownForm shown;
        TMultiForm& form = shown.Form;
        form.LoadPaneImage(2, Fixture("Canon.jpg"));
        ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
        const QString title = form.Pane(2)->Title();
        const QImage before = form.Pane(2)->View()->Bitmap();

        DropOnPane(form, 2, c.Urls);
        QCoreApplication::processEvents();
        EXPECT_FALSE(form.PaneLoading(2));
        EXPECT_EQ(form.PanePath(2), Fixture("Canon.jpg"));
        EXPECT_EQ(form.Pane(2)->Title(), title);
        EXPECT_EQ(form.Pane(2)->View()->Bitmap(), before);
        for (int k = 0; k < kPaneCount; ++k) {
            if (k != 2) {
                EXPECT_TRUE(form.PanePath(k).isEmpty()) << k;
            }
        }
    }
}

TEST(MultiForm, PanePopupItemClearsItsPane)
{
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.LoadPaneImage(0, Fixture("Canon.jpg"));
    form.LoadPaneImage(1, Fixture("Nikon.jpg"));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));

    // A right click on the view opens the pane's own menu.
    QWidget* viewport = form.Pane(1)->View()->viewport();
    const QPoint at = viewport->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &request);
    QMenu* menu = form.PaneMenu(1);
    EXPECT_TRUE(menu->isVisible());
    menu->hide();

    ASSERT_EQ(menu->actions().size(), 1);
    QAction* clear = menu->actions().front();
    EXPECT_EQ(clear->text(), QStringLiteral("クリア(&C)"));
    EXPECT_EQ(clear->data().toInt(), 1);
    clear->trigger();
    EXPECT_TRUE(form.PanePath(1).isEmpty());
    EXPECT_TRUE(form.Pane(1)->Title().isEmpty());
    EXPECT_TRUE(form.Pane(1)->Info().isEmpty());
    EXPECT_TRUE(IsEmptyPicture(form, 1));
    // The other pane keeps its picture.
    EXPECT_EQ(form.PanePath(0), Fixture("Canon.jpg"));
    EXPECT_FALSE(IsEmptyPicture(form, 0));
    // Each pane has its own menu, whose item names that pane.
    for (int k = 0; k < kPaneCount; ++k)
        EXPECT_EQ(form.PaneMenu(k)->actions().front()->data().toInt(), k) << k;
}

namespace {

// Folder F (0..) holds Count pictures "p00.png" ... of Size; returns the first one's path.
QString MakeSeries(const QTemporaryDir& dir, int folder, int count, QSize size = {64, 48})
{
    const QString path = dir.filePath(QStringLiteral("f%1").arg(folder));
    QDir().mkpath(path);
    for (int i = 0; i < count; ++i) {
        QImage picture(size, QImage::Format_RGB888);
        picture.fill(QColor(i * 20, 0, folder * 50));
        picture.save(QStringLiteral("%1/p%2.png").arg(path).arg(i, 2, 10, QLatin1Char('0')));
    }
    return QStringLiteral("%1/p00.png").arg(path);
}

QString SeriesName(const TMultiForm& form, int k) { return QFileInfo(form.PanePath(k)).fileName(); }

} // namespace

TEST(MultiForm, NextStepsEveryPaneThroughItsFolderUntilItRunsOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TShownForm shown;
    TMultiForm& form = shown.Form;
    // The three panes' files are followed by 10, 5 and 0 further files of their folders.
    const int counts[] = {11, 6, 1};
    for (int k = 0; k < 3; ++k)
        form.LoadPaneImage(k, MakeSeries(dir, k, counts[k]));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));

    form.NextAction->trigger();
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(SeriesName(form, 0), QStringLiteral("p01.png"));
    EXPECT_EQ(SeriesName(form, 1), QStringLiteral("p01.png"));
    EXPECT_TRUE(form.PanePath(2).isEmpty());
    EXPECT_TRUE(IsEmptyPicture(form, 2));
    for (int i = 0; i < 5; ++i)
        form.Button2Click();
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(SeriesName(form, 0), QStringLiteral("p06.png"));
    EXPECT_TRUE(form.PanePath(1).isEmpty());
    EXPECT_EQ(form.Pane(0)->View()->Bitmap().pixelColor(0, 0).red(), 120);

    // Previous on the first file leaves that pane alone while the others step back.
    form.LoadPaneImage(1, dir.filePath(QStringLiteral("f1/p00.png")));
    form.PreviousAction->trigger();
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(SeriesName(form, 0), QStringLiteral("p05.png"));
    EXPECT_EQ(SeriesName(form, 1), QStringLiteral("p00.png"));
}

TEST(MultiForm, OffsetMadeOnAFileComesBackWhenSteppingReturnsToIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.LoadPaneImage(0, MakeSeries(dir, 0, 4));
    form.LoadPaneImage(1, MakeSeries(dir, 1, 4));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    form.Button2Click();
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    // Pane 2 gets an offset on its second file; the next file shows without it, and it is back on return.
    form.Synchronizer()->SetOffset(1, QPoint(-3, 7));
    form.Button2Click();
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(form.Synchronizer()->Offset(1), QPoint());
    EXPECT_EQ(form.SavedOffset(1, 1), QPoint(-3, 7));
    form.Button1Click();
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(SeriesName(form, 1), QStringLiteral("p01.png"));
    EXPECT_EQ(form.Synchronizer()->Offset(1), QPoint(-3, 7));
    EXPECT_EQ(form.Synchronizer()->Offset(0), QPoint());
    // A new comparison forgets every remembered offset.
    form.NewComparison();
    EXPECT_EQ(form.SavedOffset(1, 1), QPoint());
}

TEST(MultiForm, ArrowAndKeypadKeysStepOncePerPress)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.LoadPaneImage(0, MakeSeries(dir, 0, 6));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    form.activateWindow();
    form.ZoomTrackBar()->setFocus();
    const int zoom = form.ZoomTrackBar()->value();
    struct TKey {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        const char* Expected;
    } keys[] = {
        {Qt::Key_Right, Qt::NoModifier, "p01.png"},
        {Qt::Key_3, Qt::KeypadModifier, "p02.png"},
        {Qt::Key_PageDown, Qt::KeypadModifier, "p03.png"},
        {Qt::Key_Left, Qt::NoModifier, "p02.png"},
        {Qt::Key_1, Qt::KeypadModifier, "p01.png"},
    };
    for (const TKey& key : keys) {
        QTest::keyClick(form.ZoomTrackBar(), key.Key, key.Modifiers);
        ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
        EXPECT_EQ(SeriesName(form, 0), QString::fromUtf8(key.Expected)) << key.Key;
    }
    // The arrows step the pictures and leave the zoom alone.
    EXPECT_EQ(form.ZoomTrackBar()->value(), zoom);
}

TEST(MultiForm, ColourBarReadsThePixelUnderThePointerAsTheViewerDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(Qt::white);
    picture.setPixelColor(3, 4, QColor(200, 30, 90));
    const QString file = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(picture.save(file));
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.LoadPaneImage(1, file);
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_FALSE(form.ColourBarShown());

    form.I1MouseMove(1, 10, 20);
    EXPECT_EQ(form.ColourBarText(), QStringLiteral("2枚目 :  (10,20) 255 255 255 100 0 0 100 20 47 (sRGB)"));
    // Outside the picture, and over an empty pane, nothing changes.
    form.I1MouseMove(1, 40, 0);
    form.I1MouseMove(0, 1, 1);
    EXPECT_TRUE(form.ColourBarText().startsWith(QStringLiteral("2枚目 :  (10,20) ")));

    // The same values as the viewer's read-out of the same pixel, in either space; the space's text
    // changes at once, the values on the next move.
    const QImage& shownPicture = form.Pane(1)->View()->Bitmap();
    TReadoutChoice viewer;
    viewer.Exif = false;
    viewer.Rgb = viewer.Lab = viewer.Luv = true;
    for (bool adobe : {false, true}) {
        (adobe ? form.AdobeRGB1 : form.sRGB1)->trigger();
        form.I1MouseMove(1, 3, 4);
        viewer.AdobeRgb = adobe;
        const auto v = PixelValues(shownPicture, 3, 4, adobe);
        ASSERT_TRUE(v.has_value());
        const QString expected = QStringLiteral("2枚目 :  (3,4) %1 %2 %3 %4 %5 %6 %7 %8 %9 ")
                                     .arg(v->Red).arg(v->Green).arg(v->Blue).arg(v->LabL).arg(v->LabA)
                                     .arg(v->LabB).arg(v->LuvL).arg(v->LuvU).arg(v->LuvV)
                                 + ReadoutSpaceText(adobe);
        EXPECT_EQ(form.ColourBarText(), expected);
        const QString text = *PixelReadoutText(viewer, QString(), shownPicture, 3, 4);
        for (int value : {v->Red, v->LabA, v->LuvV})
            EXPECT_TRUE(text.contains(QString::number(value))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(ReadoutSpaceText(adobe)));
    }
    form.ShowColourBarAction->trigger();
    EXPECT_TRUE(form.ColourBarShown());
    form.ShowColourBarAction->trigger();
    EXPECT_FALSE(form.ColourBarShown());
}

TEST(MultiForm, ColourBarChoicesAreKeptInTheSettings)
{
    const QString key = QStringLiteral("\\Software\\Fenla\\Multi");
    {
        TRegistry reg;
        reg.OpenKey(key, true);
        reg.DeleteValue(QStringLiteral("showColor"));
        reg.WriteBool(QStringLiteral("AdobeRGB"), true);
    }
    {
        // Without "showColor" the space is not read either.
        TMultiForm form;
        EXPECT_FALSE(form.ColourBarShown());
        EXPECT_TRUE(form.sRGB1->isChecked());
        form.ShowColourBarAction->trigger();
        form.AdobeRGB1->trigger();
    }
    {
        TRegistry reg;
        reg.OpenKey(key, false);
        EXPECT_TRUE(reg.ReadBool(QStringLiteral("showColor")));
        EXPECT_TRUE(reg.ReadBool(QStringLiteral("AdobeRGB")));
    }
    {
        TMultiForm form;
        EXPECT_TRUE(form.ColourBarShown());
        EXPECT_TRUE(form.AdobeRGB1->isChecked());
        EXPECT_FALSE(form.sRGB1->isChecked());
        EXPECT_TRUE(form.ColourBarText().endsWith(QStringLiteral("(AdobeRGB)")));
        form.ShowColourBarAction->trigger();
        form.sRGB1->trigger();
    }
    TMultiForm form;
    EXPECT_FALSE(form.ColourBarShown());
    EXPECT_TRUE(form.sRGB1->isChecked());
}

TEST(MultiForm, ComparisonFileBringsBackPanesZoomCentreAndOffsets)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Pictures larger than the panes, so that every pane can show the shared centre.
    const QString first = MakeSeries(dir, 0, 3, {800, 600});
    const QString second = MakeSeries(dir, 1, 3, {800, 600});
    const QString cmp = dir.filePath(QStringLiteral("a.cmp"));
    {
        TShownForm shown;
        TMultiForm& form = shown.Form;
        form.LoadPaneImage(0, first);
        form.LoadPaneImage(1, second);
        ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
        form.Button2Click();
        ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
        form.ZoomTrackBar()->setValue(250);
        form.Synchronizer()->SetCentre({0.25, 0.75});
        form.Synchronizer()->SetOffset(1, QPoint(-3, 12));
        form.SetSavedOffset(0, 7, QPoint(5, -6));
        ASSERT_TRUE(form.SaveComparison(cmp));
    }
    TShownForm shown;
    TMultiForm& form = shown.Form;
    QString reported;
    form.Report = [&](const QString& text) { reported = text; };
    ASSERT_TRUE(form.OpenComparison(cmp));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(SeriesName(form, 0), QStringLiteral("p01.png"));
    EXPECT_EQ(SeriesName(form, 1), QStringLiteral("p01.png"));
    for (int k = 2; k < kPaneCount; ++k)
        EXPECT_TRUE(form.PanePath(k).isEmpty()) << k;
    EXPECT_EQ(form.ZoomTrackBar()->value(), 250);
    EXPECT_DOUBLE_EQ(form.Synchronizer()->Centre().X, 0.25);
    EXPECT_DOUBLE_EQ(form.Synchronizer()->Centre().Y, 0.75);
    EXPECT_EQ(form.Synchronizer()->Offset(1), QPoint(-3, 12));
    EXPECT_EQ(form.SavedOffset(0, 7), QPoint(5, -6));
    EXPECT_FALSE(form.MookMemo->isVisibleTo(&form));

    // A file that is not there is said so, and the comparison on screen stays.
    EXPECT_FALSE(form.OpenComparison(dir.filePath(QStringLiteral("gone.cmp"))));
    EXPECT_TRUE(reported.contains(QStringLiteral("gone.cmp")));
    EXPECT_EQ(SeriesName(form, 1), QStringLiteral("p01.png"));
    EXPECT_EQ(form.ZoomTrackBar()->value(), 250);
}

// A comparison file whose folder cannot be flushed after it is written: saved, and the user is
// told that it is not yet safely on the disk.
TEST(MultiForm, ComparisonFileNotYetOnTheDiskIsSaidSo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cmp = dir.filePath(QStringLiteral("a.cmp"));
    TShownForm shown;
    TMultiForm& form = shown.Form;
    QString reported;
    form.Report = [&](const QString& text) { reported = text; };
    form.ZoomTrackBar()->setValue(250);
    SafeFileFaultHook = [](TSafeStep step) { return step == TSafeStep::SyncFolder ? EIO : 0; };
    const bool saved = form.SaveComparison(cmp);
    SafeFileFaultHook = nullptr;
    EXPECT_TRUE(saved);
    EXPECT_TRUE(reported.contains(QStringLiteral("まだディスクに確実には記録されていません"))) << reported.toStdString();
    EXPECT_TRUE(reported.contains(cmp)) << reported.toStdString();
    EXPECT_TRUE(ReadTestFileOrMissing(cmp).contains("zoom=250"));
}

TEST(MultiForm, HandMadeComparisonFileWithCommentBaseFolderAndWideZoom)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MakeSeries(dir, 0, 2);
    const QString cmp = dir.filePath(QStringLiteral("hand.cmp"));
    // Pane 1 names its file relative to the base folder; pane 6 names nothing that exists.
    ASSERT_TRUE(WriteTestFile(cmp, "; made by hand\r\n[cmp]\r\nZOOM=900\r\nfile0=f0/p01.png\r\nfile5=nothing.png\r\n"
                                   "comment=first line\\nsecond line\r\n"));
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.SetBaseFolder(dir.path() + QLatin1Char('/'));
    ASSERT_TRUE(form.OpenComparison(cmp));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(form.PanePath(0), dir.filePath(QStringLiteral("f0/p01.png")));
    EXPECT_TRUE(form.PanePath(5).isEmpty());
    EXPECT_EQ(form.ZoomTrackBar()->value(), 500);
    EXPECT_TRUE(form.MookMemo->isVisibleTo(&form));
    EXPECT_EQ(form.MookMemo->toPlainText(), QStringLiteral("first line\nsecond line"));
    EXPECT_EQ(form.MookMemo->height(), 3 * form.MookMemo->fontMetrics().height());

    // Saving over it keeps the hand-written comment.
    ASSERT_TRUE(form.SaveComparison(cmp));
    QFile file(cmp);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("comment=first line\\nsecond line")) << saved.constData();
    EXPECT_TRUE(saved.contains("; made by hand"));
}

TEST(MultiForm, SheetCommandOnlyWithItsSwitchAndOnThePanesFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = MakeSeries(dir, 0, 2);
    TMultiForm plain;
    plain.ApplyCommandLine(ParseMultiCommandLine({first}, {}));
    EXPECT_FALSE(plain.MakeSheetAction->isVisible());

    // The switch first: the command shows and the other arguments load nothing.
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.ApplyCommandLine(ParseMultiCommandLine({QStringLiteral("-makeprintimage"), first}, {}));
    EXPECT_TRUE(form.MakeSheetAction->isVisible());
    EXPECT_TRUE(form.PanePath(0).isEmpty());
    EXPECT_TRUE(form.FileMenu->actions().contains(form.MakeSheetAction));

    // The sheet window takes the panes' files as they are when a run starts.
    form.LoadPaneImage(1, first);
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    const TSheetRequest request = form.PrintDIalog()->Request();
    EXPECT_TRUE(request.Paths[0].isEmpty());
    EXPECT_EQ(request.Paths[1], first);
    EXPECT_EQ(form.PrintDIalog(), form.PrintDIalog());
}

TEST(MultiForm, HostileComparisonFileOpensWithoutHarm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = MakeSeries(dir, 0, 1);
    const QString fifo = dir.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray text = "[CMP]\nzoom=-7\nx=1e300\ny=-1e300\ni0_sx=2147483647\ni0_sy=-2147483648\n";
    text += "file0=" + QFile::encodeName(picture) + "\nfile1=" + QFile::encodeName(fifo) + "\nfile2=" + QFile::encodeName(dir.path()) + "\n";
    text += "[CMPS]\n0-0_sx=2147483647\n";
    for (int i = 0; i < 10000; ++i)
        text += "junk line " + QByteArray::number(i) + "\n";
    const QString cmp = dir.filePath(QStringLiteral("hostile.cmp"));
    ASSERT_TRUE(WriteTestFile(cmp, text));

    TShownForm shown;
    TMultiForm& form = shown.Form;
    ASSERT_TRUE(form.OpenComparison(cmp));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    // The picture loads; a FIFO and a folder are not opened; the zoom stays in the track bar's range
    // and the views stay in step.
    EXPECT_EQ(form.PanePath(0), picture);
    EXPECT_TRUE(form.PanePath(1).isEmpty());
    EXPECT_TRUE(form.PanePath(2).isEmpty());
    EXPECT_EQ(form.ZoomTrackBar()->value(), kMinZoomPosition);
    form.ZoomTrackBar()->setValue(300);
    form.Synchronizer()->ViewChange();
    form.Button2Click();
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
}

namespace {

// A hand-over frame that carries a picture's path.
THandOverFrame FileFrame(const QString& path)
{
    THandOverFrame frame;
    frame.Kind = COPYDATA_FILE;
    frame.Text = path;
    frame.HadNul = true;
    return frame;
}

// Lets pending layouts and resizes happen.
void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

// The shared centre is the window's: a comparison file's spot near the top-left corner stays in view
// over a step forward and back, a load, layout switches and a new window size, and the placeholders
// of a new comparison filled by hand-overs do not move it.
TEST(MultiForm, SharedCentreSurvivesStepsLoadsAndLayouts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString first = MakeSeries(dir, 0, 3, {2000, 1500});
    const QString second = MakeSeries(dir, 1, 3, {2000, 1500});
    const QString cmp = dir.filePath(QStringLiteral("corner.cmp"));
    ASSERT_TRUE(WriteTestFile(cmp, "[CMP]\nzoom=100\nx=0.1\ny=0.2\nfile0=" + QFile::encodeName(first) + "\nfile1="
                                       + QFile::encodeName(second) + "\n"));
    TShownForm shown;
    TMultiForm& form = shown.Form;
    TViewSynchronizer* sync = form.Synchronizer();
    // Pane k shows picture point (200, 300) of its 2000 x 1500 picture in its middle (a point that
    // the views of every layout can bring there).
    const auto onCorner = [&](const char* when, int panes) {
        EXPECT_DOUBLE_EQ(sync->Centre().X, 0.1) << when;
        EXPECT_DOUBLE_EQ(sync->Centre().Y, 0.2) << when;
        for (int k = 0; k < panes; ++k) {
            EXPECT_EQ(form.Pane(k)->View()->Zoom(), 100) << when << ", pane " << k;
            EXPECT_EQ(sync->MiddlePoint(k), QPoint(200, 300)) << when << ", pane " << k;
        }
    };
    ASSERT_TRUE(form.OpenComparison(cmp));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    onCorner("opened", 2);

    form.NextAction->trigger();
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(SeriesName(form, 1), QStringLiteral("p01.png"));
    onCorner("next", 2);
    form.PreviousAction->trigger();
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(SeriesName(form, 1), QStringLiteral("p00.png"));
    onCorner("previous", 2);

    form.LoadPaneImage(2, dir.filePath(QStringLiteral("f1/p02.png")));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    onCorner("load", 3);

    for (int layout : {3, 0, 5}) {
        form.SelectLayout(layout);
        Settle();
        onCorner("layout", 2);
    }
    form.resize(1000, 760);
    Settle();
    onCorner("resized", 2);

    // "NEW" and nine pictures handed over: the centre stays where New put it, and is saved so.
    form.HandOver([] {
        THandOverFrame frame;
        frame.Kind = COPYDATA_COMMAND;
        frame.Text = QStringLiteral("NEW");
        return frame;
    }());
    for (int i = 0; i < kPaneCount; ++i)
        form.HandOver(FileFrame(dir.filePath(QStringLiteral("f%1/p%2.png").arg(i % 2).arg(i % 3, 2, 10, QLatin1Char('0')))));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    Settle();
    EXPECT_EQ(form.Layout(), 5);
    EXPECT_DOUBLE_EQ(sync->Centre().X, 0.5);
    EXPECT_DOUBLE_EQ(sync->Centre().Y, 0.5);
    for (int k = 0; k < kPaneCount; ++k)
        EXPECT_EQ(sync->MiddlePoint(k), QPoint(1000, 750)) << k;
    const QString saved = dir.filePath(QStringLiteral("saved.cmp"));
    ASSERT_TRUE(form.SaveComparison(saved));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\nx=0.5\r\n") || text.contains("\nx=0.5\n")) << text.left(200).constData();
    EXPECT_TRUE(text.contains("\ny=0.5\r\n") || text.contains("\ny=0.5\n")) << text.left(200).constData();
}

// Large pictures are shown small: every pane takes the shared zoom below 10 %, so Fit and a
// comparison file's small zoom show the pictures equally large, in two panes and in nine.
TEST(MultiForm, ZoomBelowTenPercentKeepsEqualSizes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString large = dir.filePath(QStringLiteral("large.jpg"));
    const QString half = dir.filePath(QStringLiteral("half.jpg"));
    for (const auto& [path, size] : {std::pair{large, QSize(6000, 4000)}, std::pair{half, QSize(3000, 2000)}}) {
        QImage picture(size, QImage::Format_RGB888);
        picture.fill(QColor(90, 140, 200));
        ASSERT_TRUE(picture.save(path, "JPG", 50));
    }
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.LoadPaneImage(0, large);
    form.LoadPaneImage(1, half);
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    for (int layout : {0, 5}) {
        form.SelectLayout(layout);
        Settle();
        form.FitButton()->click();
        const int position = form.ZoomTrackBar()->value();
        const QSize view = form.Pane(0)->View()->maximumViewportSize();
        EXPECT_EQ(position, FitPosition(std::vector<QSize>{{6000, 4000}}, view)) << layout;
        EXPECT_LT(position, 10) << layout;
        EXPECT_EQ(form.Pane(0)->View()->Zoom(), position) << layout;
        EXPECT_EQ(form.Pane(1)->View()->Zoom(), 2 * position) << layout;
        // Both pictures the same size on screen, the size Fit chose.
        const QRectF a = form.Pane(0)->View()->PictureRect();
        const QRectF b = form.Pane(1)->View()->PictureRect();
        EXPECT_EQ(a.size(), b.size()) << layout;
        EXPECT_EQ(a.size(), QSizeF(60 * position, 40 * position)) << layout;
    }

    // A comparison file at zoom 5 shows two 6000 x 4000 pictures at 300 x 200 pixels.
    const QString cmp = dir.filePath(QStringLiteral("small.cmp"));
    ASSERT_TRUE(WriteTestFile(cmp, "[CMP]\nzoom=5\nfile0=" + QFile::encodeName(large) + "\nfile1="
                                       + QFile::encodeName(large) + "\n"));
    form.SelectLayout(0);
    ASSERT_TRUE(form.OpenComparison(cmp));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(form.ZoomTrackBar()->value(), 5);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(form.Pane(k)->View()->Zoom(), 5) << k;
        EXPECT_EQ(form.Pane(k)->View()->PictureRect().size(), QSizeF(300, 200)) << k;
    }
}

// Every picture argument keeps its place: one that does not exist takes its pane as an empty one.
TEST(MultiForm, MissingPictureArgumentTakesItsPaneEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.jpg"));
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.ApplyCommandLine(ParseMultiCommandLine({Fixture("Canon.jpg"), missing, Fixture("Sony.jpg")}, {}));
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_EQ(form.PanePath(0), Fixture("Canon.jpg"));
    EXPECT_EQ(form.PanePath(1), missing);
    EXPECT_TRUE(IsEmptyPicture(form, 1));
    EXPECT_TRUE(form.Pane(1)->Title().endsWith(QStringLiteral("missing.jpg")));
    EXPECT_EQ(form.Pane(1)->Info(), TMultiForm::UnreadableText());
    EXPECT_EQ(form.PanePath(2), Fixture("Sony.jpg"));
    EXPECT_FALSE(IsEmptyPicture(form, 2));
}

// A pane's title bar holds its font's whole line: the underscores of "s1_01.png" are not cut off
// below the bar's edge, nor the descenders of the Japanese font.
TEST(MultiForm, TitleBarsHoldTheirFontsWholeLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s1_01.png"));
    QImage picture(32, 24, QImage::Format_RGB888);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(path));
    TShownForm shown;
    TMultiForm& form = shown.Form;
    form.LoadPaneImage(0, path);
    ASSERT_TRUE(WaitFor([&] { return AllLoaded(form); }));
    EXPECT_TRUE(form.Pane(0)->Title().contains(QStringLiteral("s1_01.png"))) << form.Pane(0)->Title().toStdString();
    for (const char* name : {"T1", "IN1"}) {
        auto* bar = form.Pane(0)->findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(bar, nullptr) << name;
        EXPECT_GE(bar->contentsRect().height(), bar->fontMetrics().height()) << name;
    }
}

// A name with a wildcard typed into the save dialog ("*", as to see every file) is refused with a
// word, and the dialog stays for another name; no file named "*.cmp" is made.
TEST(MultiForm, SaveDialogRefusesNamesWithWildcards)
{
    QTemporaryDir dir;
    TShownForm shown;
    TMultiForm& form = shown.Form;
    QStringList reported;
    form.Report = [&](const QString& text) { reported << text; };
    QStringList typed{QStringLiteral("*"), QStringLiteral("a?b"), QStringLiteral("kept")};
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || typed.isEmpty())
            return;
        dialog->setDirectory(dir.path());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(typed.takeFirst());
        QMetaObject::invokeMethod(dialog, "accept"); // as the dialog's own button does
    });
    answer.start();
    form.SaveAs1Click();
    answer.stop();
    EXPECT_TRUE(typed.isEmpty());
    ASSERT_EQ(reported.size(), 2) << reported.join(u'\n').toStdString();
    EXPECT_TRUE(reported[0].contains(QStringLiteral("「*.cmp」という名前では保存できません"))) << reported[0].toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.cmp")});
}

// The open and save dialogs are titled with the command's name alone: no "(O)" left of its
// accelerator, no "..." of the menu item.
TEST(MultiForm, FileDialogsAreTitledWithTheCommandsName)
{
    TShownForm shown;
    TMultiForm& form = shown.Form;
    const struct {
        void (TMultiForm::*Command)();
        QString Title;
    } cases[] = {
        {&TMultiForm::Open1Click, QStringLiteral("開く")},
        {&TMultiForm::SaveAs1Click, QStringLiteral("名前をつけて保存")},
    };
    for (const auto& c : cases) {
        QString title = QStringLiteral("(no dialog)");
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            title = dialog->windowTitle();
            dialog->reject();
        });
        answer.start();
        (form.*c.Command)();
        answer.stop();
        EXPECT_EQ(title, c.Title);
    }
}
