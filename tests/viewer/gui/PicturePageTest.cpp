// The picture face of the main window: opening, stepping during loads, wrap-around, keys, turning,
// the analysis displays and full screen, driven as the user does.
#include "viewer/form/MainForm.h"

#include "picture/PictureView.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/frames/PictureLoader.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/StatusText.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/InfoFrame.h"
#include "viewer/core/ViewerSettings.h"
#include "platform/RegKey.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSlider>
#include <QTransform>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <atomic>

using namespace viewer_test;

namespace {
class PicturePageTest : public MainWindowTest {
protected:
    // Count JPEGs p0.jpg, p1.jpg, ... of Size, each of its own colours.
    void WritePictures(int count, QSize size = QSize(64, 48))
    {
        for (int i = 0; i < count; ++i)
            Write(QStringLiteral("p%1.jpg").arg(i),
                  HalvesJpeg(size, QColor::fromHsv(i * 40 % 360, 200, 200), QColor(250, 250, 250)));
    }
    // The loader's whole pictures wait until Release is set (their stand-ins show meanwhile).
    static void HoldWholePicture(TForm1& f, std::atomic<bool>& release)
    {
        f.PictureLoader()->BeforeWhole = [&release] {
            for (int i = 0; i < 20000 && !release.load(); ++i)
                QThread::msleep(1);
        };
    }
    static void Key(TForm1& f, int key, Qt::KeyboardModifiers mods = Qt::KeypadModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&View(f), &press);
    }
};
} // namespace

// Opening shows the picture fitted, with the track bar on the entry; an unreadable file leaves the
// error line and stepping on hides it; returning gives the browser back.
TEST_F(PicturePageTest, OpenErrorLineAndReturn)
{
    WritePictures(2);
    Write(QStringLiteral("p2.jpg"), QByteArray("\xFF\xD8\xFF\xE0 broken", 12));
    auto f = OpenWindow();
    Open(*f, 0);
    TPicturePage& page = *f->PicturePage();
    EXPECT_EQ(View(*f).Bitmap().size(), QSize(64, 48));
    EXPECT_FALSE(page.ErrorShown());
    EXPECT_EQ(page.FileTrack()->maximum(), 2);
    EXPECT_EQ(page.FileTrack()->value(), 0);
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral("p0.jpg")));
    EXPECT_TRUE(f->FindAction(QStringLiteral("N5"))->isEnabled());
    EXPECT_FALSE(f->FindAction(QStringLiteral("SelectAll"))->isEnabled());

    f->SelectIndex(2);
    ASSERT_TRUE(Idle(*f));
    EXPECT_TRUE(page.ErrorShown());
    EXPECT_EQ(page.ErrorText(), QStringLiteral("！p2.jpg は読み込めません"));
    f->BeforeFile();
    ASSERT_TRUE(Idle(*f));
    EXPECT_FALSE(page.ErrorShown());
    EXPECT_EQ(f->GetCurrentIndex(), 1);

    f->ReturnFromPicture();
    EXPECT_FALSE(f->PictureShown());
    EXPECT_FALSE(f->FindAction(QStringLiteral("N5"))->isEnabled());
    EXPECT_TRUE(f->FindAction(QStringLiteral("SelectAll"))->isEnabled());
    EXPECT_TRUE(f->windowTitle().endsWith(f->OpenFolderPath()));
}

// Steps that come while a picture loads abort it; the view ends on the newest entry and never shows
// the pictures stepped past. A return during a load leaves the browser untouched.
TEST_F(PicturePageTest, QuickStepsEndOnTheNewestEntry)
{
    WritePictures(6, QSize(1600, 1200));
    auto f = OpenWindow();
    Open(*f, 0);
    TPicturePage& page = *f->PicturePage();
    page.ClearShownIndexes();
    f->NextFile();
    EXPECT_TRUE(f->LoadBusy());
    f->NextFile();
    EXPECT_EQ(f->TaskText(), QStringLiteral("リアルタイムプレビュー"));
    f->NextFile();
    ASSERT_TRUE(Idle(*f));
    EXPECT_EQ(f->GetCurrentIndex(), 3);
    EXPECT_EQ(page.ShownIndexes(), std::vector<int> {3});
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral("p3.jpg")));
    EXPECT_TRUE(Near(View(*f).Bitmap().pixelColor(10, 600), QColor::fromHsv(120, 200, 200), 12));

    // A step soon after a load shows the rows of the next picture as they are decoded.
    const int rowsBefore = page.RowsShown();
    f->NextFile();
    ASSERT_TRUE(Idle(*f));
    EXPECT_GT(page.RowsShown(), rowsBefore);
    EXPECT_FALSE(View(*f).IsPartial());
    EXPECT_EQ(View(*f).Bitmap().size(), QSize(1600, 1200));

    page.ClearShownIndexes();
    f->NextFile();
    f->ReturnFromPicture();
    ASSERT_TRUE(Idle(*f));
    SpinUntil([] { return false; }, 50);
    EXPECT_FALSE(f->PictureShown());
    EXPECT_TRUE(page.ShownIndexes().empty());
}

// The first picture of a session shows first from a reduced decode, fitted on the picture face, until the whole
// picture takes its place at the same zoom; meanwhile there is no bitmap to read out or process. A return to the
// browser while only the stand-in shows leaves the browser as it is when the load ends.
TEST_F(PicturePageTest, FirstOpenShowsAStandInUntilTheWholePicture)
{
    WritePictures(2, QSize(3200, 2400));
    auto f = OpenWindow();
    std::atomic<bool> release {false};
    HoldWholePicture(*f, release);
    TPictureView& view = View(*f);
    f->SelectIndex(0);
    f->Open1Click(f->FindAction(QStringLiteral("Open1")));
    ASSERT_TRUE(SpinUntil([&] { return view.HasStandIn(); }));
    EXPECT_TRUE(f->PictureShown());
    EXPECT_TRUE(f->LoadBusy());
    EXPECT_TRUE(view.IsPartial());
    EXPECT_TRUE(view.Bitmap().isNull());
    EXPECT_EQ(view.PictureSize(), QSize(3200, 2400));
    EXPECT_TRUE(f->PicturePage()->Fitted());
    const double zoom = view.Zoom();
    EXPECT_LT(zoom, 50);
    release = true;
    ASSERT_TRUE(Idle(*f));
    EXPECT_FALSE(view.HasStandIn());
    EXPECT_FALSE(view.IsPartial());
    EXPECT_EQ(view.Bitmap().size(), QSize(3200, 2400));
    EXPECT_EQ(view.Zoom(), zoom);
    EXPECT_TRUE(Near(view.Bitmap().pixelColor(10, 1200), QColor::fromHsv(0, 200, 200), 12));

    f->ReturnFromPicture();
    release = false;
    f->m_lastLoadTick = 0; // long ago: no live preview
    f->SelectIndex(1);
    f->Open1Click(f->FindAction(QStringLiteral("Open1")));
    ASSERT_TRUE(SpinUntil([&] { return view.HasStandIn(); }));
    EXPECT_TRUE(f->PictureShown());
    f->ReturnFromPicture();
    release = true;
    ASSERT_TRUE(Idle(*f));
    EXPECT_FALSE(f->PictureShown());
    EXPECT_FALSE(f->FindAction(QStringLiteral("N5"))->isEnabled());
}

// What the user does over the stand-in holds for the whole picture: 100 % asked for meanwhile waits for it (and
// is not undone by the fit), a zoom of the user's own and a selection stay as they were made, and a command that
// reads the picture (a histogram recount) waits for it.
TEST_F(PicturePageTest, ZoomAndSelectionOverTheStandInSurviveTheWholePicture)
{
    WritePictures(4, QSize(3200, 2400));
    auto f = OpenWindow();
    std::atomic<bool> release {false};
    HoldWholePicture(*f, release);
    TPictureView& view = View(*f);
    int entry = 0; // a picture not opened before each time, so its stand-in shows
    const QRect selection(400, 300, 1200, 900);
    struct TCase {
        const char* Name;
        std::function<void()> Act;
        double Zoom; // expected once the whole picture came; 0: the user's own zoom as made
    };
    const TCase cases[] = {
        {"100 %", [&] { f->FindAction(QStringLiteral("Actual"))->trigger(); }, 100},
        {"100 % of the view menu", [&] { f->FindAction(QStringLiteral("N1002"))->trigger(); }, 100},
        {"the user's zoom", [&] { view.SetZoom(17); }, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        release = false;
        f->m_lastLoadTick = 0; // long ago: no live preview
        f->ReturnFromPicture();
        ASSERT_TRUE(Idle(*f));
        f->SelectIndex(entry++);
        f->Open1Click(f->FindAction(QStringLiteral("Open1")));
        ASSERT_TRUE(SpinUntil([&] { return view.HasStandIn(); }));
        ASSERT_EQ(f->ShownPicture().Stage(), TShownPicture::TStage::StandIn);
        const double fit = view.Zoom();
        c.Act();
        view.SetSelection(selection);
        const double made = view.Zoom();
        if (c.Zoom > 0) {
            EXPECT_TRUE(f->ShownPicture().Waiting()) << "100 % waits for the whole picture";
            EXPECT_EQ(made, fit);
        }
        release = true;
        ASSERT_TRUE(Idle(*f));
        EXPECT_EQ(f->ShownPicture().Stage(), TShownPicture::TStage::Whole);
        EXPECT_FALSE(f->ShownPicture().Waiting());
        EXPECT_EQ(view.Bitmap().size(), QSize(3200, 2400));
        EXPECT_EQ(view.Zoom(), c.Zoom > 0 ? c.Zoom : made);
        EXPECT_EQ(view.Selection(), selection);
    }

    // A histogram recount asked for over the stand-in waits for the whole picture too.
    release = false;
    f->m_lastLoadTick = 0;
    f->ReturnFromPicture();
    ASSERT_TRUE(Idle(*f));
    f->SelectIndex(entry);
    f->Open1Click(f->FindAction(QStringLiteral("Open1")));
    ASSERT_TRUE(SpinUntil([&] { return view.HasStandIn(); }));
    f->FindAction(QStringLiteral("H1"))->trigger();
    EXPECT_TRUE(f->ShownPicture().Waiting());
    release = true;
    ASSERT_TRUE(Idle(*f));
    EXPECT_FALSE(f->ShownPicture().Waiting());
    EXPECT_EQ(f->ShownPicture().Stage(), TShownPicture::TStage::Whole);
}

// At either end the step asks before it wraps round; Abort goes back to the browser; with the
// move-confirm option nothing happens. A folder of one entry asks too, and Yes reloads it.
TEST_F(PicturePageTest, WrapAroundQuestion)
{
    WritePictures(3);
    auto f = OpenWindow();
    QStringList asked;
    int answer = QMessageBox::Yes;
    f->AskWrap = [&](const QString& text, bool withAbort) {
        asked << text + (withAbort ? QStringLiteral("+abort") : QString());
        return answer;
    };
    Open(*f, 2);
    f->NextFile();
    ASSERT_TRUE(Idle(*f));
    EXPECT_EQ(f->GetCurrentIndex(), 0);
    f->BeforeFile();
    ASSERT_TRUE(Idle(*f));
    EXPECT_EQ(f->GetCurrentIndex(), 2);
    EXPECT_EQ(asked, (QStringList {QStringLiteral("先頭のファイルに戻りますか？+abort"),
                                   QStringLiteral("最終のファイルに戻りますか？+abort")}));
    answer = QMessageBox::No;
    f->NextFile();
    EXPECT_EQ(f->GetCurrentIndex(), 2);
    EXPECT_TRUE(f->PictureShown());
    answer = QMessageBox::Abort;
    f->NextFile();
    EXPECT_FALSE(f->PictureShown());
    EXPECT_EQ(asked.size(), 4);
    EXPECT_EQ(f->GetCurrentIndex(), 2);
}

TEST_F(PicturePageTest, OneEntryFolderAsksAndReloads)
{
    WritePictures(1);
    auto f = OpenWindow();
    int asked = 0;
    f->AskWrap = [&](const QString&, bool) { return ++asked, int(QMessageBox::Yes); };
    Open(*f, 0);
    EXPECT_FALSE(f->PicturePage()->FileTrack()->isEnabled());
    f->PicturePage()->ClearShownIndexes();
    f->NextFile();
    ASSERT_TRUE(Idle(*f));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f->PicturePage()->ShownIndexes(), std::vector<int> {0});
}

// The keys of the picture: numeric 9 steps keeping the zoom, the arrows step and turn, numeric * is
// 100 %, numeric / fits, numeric + zooms by the wheel's step, Enter returns.
TEST_F(PicturePageTest, Keys)
{
    WritePictures(3, QSize(640, 480));
    auto f = OpenWindow();
    Open(*f, 0);
    TPictureView& view = View(*f);
    view.SetZoom(250);
    Key(*f, Qt::Key_9);
    ASSERT_TRUE(Idle(*f));
    EXPECT_EQ(f->GetCurrentIndex(), 1);
    EXPECT_EQ(view.Zoom(), 250);
    EXPECT_FALSE(f->Settings().setup_noauto);
    Key(*f, Qt::Key_Right, Qt::NoModifier);
    ASSERT_TRUE(Idle(*f));
    EXPECT_EQ(f->GetCurrentIndex(), 2);
    EXPECT_LT(view.Zoom(), 250); // an ordinary step fits again
    Key(*f, Qt::Key_Asterisk);
    EXPECT_EQ(view.Zoom(), 100);
    Key(*f, Qt::Key_Plus);
    EXPECT_EQ(view.Zoom(), 125);
    Key(*f, Qt::Key_Slash);
    EXPECT_EQ(view.Zoom(), f->PicturePage()->View()->Zoom());
    EXPECT_TRUE(f->PicturePage()->Fitted());
    Key(*f, Qt::Key_Up, Qt::NoModifier); // turn right
    EXPECT_EQ(view.Bitmap().size(), QSize(480, 640));
    Key(*f, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(f->PictureShown());
    // The turn is the entry's: the next open shows it turned.
    Open(*f, 2);
    EXPECT_EQ(View(*f).Bitmap().size(), QSize(480, 640));
}

// The channel and clipping displays work from the kept picture; the read-out gives the stored
// colour under a channel display; the blink ends on the plain picture with its item checked.
TEST_F(PicturePageTest, DisplaysAndReadout)
{
    Write(QStringLiteral("a.png"), [] {
        QImage img(40, 30, QImage::Format_RGB888);
        img.fill(QColor(255, 20, 30));
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
        return bytes;
    }());
    auto f = OpenWindow();
    Open(*f, 0);
    TPictureView& view = View(*f);
    f->ShowChannel(0);
    EXPECT_EQ(view.Bitmap().pixelColor(5, 5), QColor(255, 255, 255));
    EXPECT_TRUE(f->FindAction(QStringLiteral("cnl_R1"))->isChecked());
    EXPECT_EQ(f->TaskText(), QStringLiteral("RED"));
    f->FindAction(QStringLiteral("N49"))->setChecked(true);
    const QPointF p = view.BitmapToScreenF(QPointF(5.5, 5.5));
    QMouseEvent move(QEvent::MouseMove, p, view.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_TRUE(f->StatusText().contains(QStringLiteral("R: 255  G:  20  B:  30"))) << f->StatusText().toStdString();
    f->ShowChannel(9);
    EXPECT_EQ(view.Bitmap().pixelColor(5, 5), QColor(255, 0, 0));
    f->ShowChannel(3);
    EXPECT_EQ(view.Bitmap().pixelColor(5, 5), QColor(255, 20, 30));

    f->ShowChannel(6); // red clipping blink
    TPicturePage& page = *f->PicturePage();
    EXPECT_TRUE(page.BlinkTimer.isActive());
    for (int i = 0; i < 9; ++i)
        f->Timer2Timer();
    EXPECT_FALSE(page.BlinkTimer.isActive());
    EXPECT_TRUE(f->FindAction(QStringLiteral("cnl_all1"))->isChecked());
    EXPECT_EQ(view.Bitmap().pixelColor(5, 5), QColor(255, 20, 30));
    // A turn during a blink stops it and turns the plain picture.
    f->ShowChannel(4);
    f->Rolate_90Plus();
    EXPECT_FALSE(page.BlinkTimer.isActive());
    EXPECT_EQ(view.Bitmap().size(), QSize(30, 40));
    EXPECT_EQ(view.Bitmap().pixelColor(5, 5), QColor(255, 20, 30));
}

// Pictures stored in each of the eight Exif orientations show upright in the grid and open upright;
// turned right and flipped both ways by the user (half a turn whichever axes the flags act on), the
// grid and the picture view both show the picture turned a quarter anticlockwise.
TEST_F(PicturePageTest, EveryOrientationOpensUpright)
{
    const QImage upright =
        QuartersPicture(QSize(96, 64), {QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220), QColor(230, 220, 40)});
    const QImage turnedBack = upright.transformed(QTransform().rotate(-90)); // anticlockwise on the screen
    for (int orientation = 1; orientation <= 8; ++orientation)
        Write(QStringLiteral("o%1.jpg").arg(orientation), ExifJpeg(JpegOf(StoredAs(upright, orientation)), orientation));
    auto f = OpenWindow();
    auto thumbnail = [&](int index) {
        QImage thumb;
        TEntryLock e = LockEntry(f->FileList(), index);
        EXPECT_TRUE(e && ReadCachedThumbnail(*f->CacheStream(), e->ThumbOffset, thumb));
        return thumb;
    };
    std::string why;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(testing::Message() << "orientation " << i + 1);
        EXPECT_TRUE(SameQuarters(thumbnail(i), upright, &why)) << why;
        Open(*f, i);
        EXPECT_EQ(View(*f).Bitmap().size(), upright.size());
        EXPECT_TRUE(SameQuarters(View(*f).Bitmap(), upright, &why)) << why;
        f->ReturnFromPicture();

        f->Rolate_90Plus();
        f->FlipReverseSub(true, false);
        f->FlipReverseSub(false, true);
        EXPECT_TRUE(SameQuarters(thumbnail(i), turnedBack, &why)) << why;
        Open(*f, i);
        EXPECT_EQ(View(*f).Bitmap().size(), turnedBack.size());
        EXPECT_TRUE(SameQuarters(View(*f).Bitmap(), turnedBack, &why)) << why;
        f->ReturnFromPicture();
    }
}

// Full screen entered from the browser opens the picture first; leaving restores the menu bar.
TEST_F(PicturePageTest, FullScreenFromTheBrowser)
{
    WritePictures(2);
    auto f = OpenWindow();
    f->SelectIndex(1);
    f->setGeometry(QRect(40, 50, 700, 500));
    const QRect placed = f->normalGeometry().isValid() ? f->normalGeometry() : f->geometry();
    {
        TRegistry reg;
        TWindowPlacement stale;
        stale.NormalLeft = stale.NormalTop = 7;
        stale.NormalRight = stale.NormalBottom = 9;
        WriteWindowPlacement(reg, stale);
    }
    f->FullScreenClick();
    ASSERT_TRUE(Idle(*f));
    {
        // Entering full screen writes the placement to come back to, as a hide does.
        TRegistry reg;
        TWindowPlacement p;
        ASSERT_TRUE(ReadWindowPlacement(reg, p));
        EXPECT_EQ(QRect(QPoint(p.NormalLeft, p.NormalTop), QPoint(p.NormalRight - 1, p.NormalBottom - 1)), placed);
    }
    ASSERT_TRUE(SpinUntil([&] { return f->PicturePage()->FullScreen(); }));
    EXPECT_TRUE(f->PictureShown());
    EXPECT_FALSE(f->menuBar()->isVisible());
    EXPECT_TRUE(f->FindAction(QStringLiteral("N46"))->isChecked());
    // The floating tool bar over the black margin is drawn on its own background.
    auto* bar = f->PicturePage()->findChild<QToolBar*>(QStringLiteral("PictTool"));
    ASSERT_NE(bar, nullptr);
    f->PicturePage()->ShowFloatingTool(true);
    ASSERT_TRUE(bar->isVisible());
    const QImage drawn = f->PicturePage()->grab().toImage();
    const QRect barRect = bar->geometry();
    const QColor behind = drawn.pixelColor(barRect.right() - 2, barRect.center().y());
    EXPECT_EQ(behind, bar->palette().color(QPalette::Window)) << behind.name().toStdString();
    EXPECT_NE(behind, QColor(Qt::black));
    f->PicturePage()->ShowFloatingTool(false);
    // The keys work without the menu bar: F11 leaves full screen and enters it again.
    QTest::keyClick(&View(*f), Qt::Key_F11);
    EXPECT_FALSE(f->PicturePage()->FullScreen());
    EXPECT_TRUE(f->menuBar()->isVisible());
    QTest::keyClick(&View(*f), Qt::Key_F11);
    EXPECT_TRUE(f->PicturePage()->FullScreen());
    f->ReturnFromPicture(); // leaves full screen first
    EXPECT_FALSE(f->PicturePage()->FullScreen());
    EXPECT_TRUE(f->menuBar()->isVisible());
    EXPECT_FALSE(f->isFullScreen());
}

// With the wheel set to preview, three quick turns towards the user preview the next three entries
// over the picture without changing the current one; the last of them opens a second later.
TEST_F(PicturePageTest, WheelPreviewSelectsAfterTheLastTurn)
{
    WritePictures(6);
    {
        TViewerSettings s;
        s.wheel[0] = 3;
        TRegistry reg;
        WriteSettings(reg, s);
    }
    auto f = OpenWindow();
    Open(*f, 1);
    TPicturePage& page = *f->PicturePage();
    page.ClearShownIndexes();
    QStringList previewed;
    for (int i = 0; i < 3; ++i) {
        const QPointF centre(20, 20);
        QWheelEvent wheel(centre, View(*f).viewport()->mapToGlobal(centre), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(View(*f).viewport(), &wheel);
        previewed << page.PreviewName();
    }
    EXPECT_EQ(previewed, (QStringList {QStringLiteral("p2.jpg"), QStringLiteral("p3.jpg"), QStringLiteral("p4.jpg")}));
    EXPECT_TRUE(page.PreviewShown());
    EXPECT_EQ(f->GetCurrentIndex(), 1);
    EXPECT_EQ(page.FileTrack()->value(), 4);
    ASSERT_TRUE(SpinUntil([&] { return f->GetCurrentIndex() == 4 && !f->LoadBusy(); }));
    EXPECT_FALSE(page.PreviewShown());
    EXPECT_EQ(page.ShownIndexes(), std::vector<int> {4});
}

// A display's key in the browser opens the picture first, then shows the display.
TEST_F(PicturePageTest, DisplayKeyInTheBrowserOpensThePicture)
{
    WritePictures(2);
    auto f = OpenWindow();
    f->SelectIndex(1);
    f->FindAction(QStringLiteral("cnl_Wover"))->trigger();
    ASSERT_TRUE(Idle(*f));
    EXPECT_TRUE(f->PictureShown());
    EXPECT_TRUE(f->FindAction(QStringLiteral("cnl_Wover"))->isChecked());
    EXPECT_EQ(f->TaskText(), QStringLiteral("白飛び域"));
    // The white half of the picture is under the threshold: grey, not magenta.
    const QColor c = View(*f).Bitmap().pixelColor(60, 24);
    EXPECT_EQ(c.red(), c.green());
    EXPECT_EQ(c.green(), c.blue());
    QTest::keyClick(&View(*f), Qt::Key_Escape);
    EXPECT_FALSE(f->PictureShown());
}

// Dragging the information caption moves the column's left edge and the histogram's lower edge at once.
TEST_F(PicturePageTest, InformationCaptionDragsBothEdges)
{
    WritePictures(1);
    auto f = OpenWindow();
    QWidget* caption = f->findChild<QWidget*>(QStringLiteral("OvPanel3"));
    ASSERT_NE(caption, nullptr);
    const int width = f->InfoFrame()->width(), height = f->HistogramFrame()->height();
    auto mouse = [&](QEvent::Type type, QPoint at) {
        QMouseEvent e(type, caption->mapFromGlobal(at), at, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(caption, &e);
    };
    const QPoint start = caption->mapToGlobal(QPoint(10, 5));
    mouse(QEvent::MouseButtonPress, start);
    mouse(QEvent::MouseMove, start + QPoint(-40, 30));
    mouse(QEvent::MouseButtonRelease, start + QPoint(-40, 30));
    EXPECT_EQ(f->InfoFrame()->width(), width + 40);
    EXPECT_EQ(f->HistogramFrame()->height(), height + 30);
}

// With the information column hidden in the picture view, steps there still reach the panels once
// they are shown again: back in the browser they describe the current entry, not the first one.
TEST_F(PicturePageTest, PanelsFollowStepsMadeWhileHidden)
{
    WritePictures(4);
    auto f = OpenWindow();
    Open(*f, 0);
    ASSERT_FALSE(f->InfoFrame()->isVisible()); // hidden in the picture view by default
    for (int i = 0; i < 2; ++i) {
        f->NextFile();
        ASSERT_TRUE(Idle(*f));
    }
    QTest::keyClick(&View(*f), Qt::Key_Return);
    ASSERT_FALSE(f->PictureShown());
    ASSERT_TRUE(f->InfoFrame()->isVisible());
    EXPECT_EQ(FileNameOf(f->InfoFrame()->Entry().Path), QStringLiteral("p2.jpg"));
    EXPECT_EQ(FileNameOf(f->HistogramFrame()->m_fileName), QStringLiteral("p2.jpg"));
    // Shown in the picture view by its button, they follow there too.
    Open(*f, 3);
    f->FindAction(QStringLiteral("InfoPanel2"))->trigger();
    EXPECT_EQ(FileNameOf(f->InfoFrame()->Entry().Path), QStringLiteral("p3.jpg"));
}

// A rescan while a picture is shown: the shown file gone, the entry that takes its place is shown;
// the folder empty or gone, the view returns to the browser.
TEST_F(PicturePageTest, RescanReopensOrReturns)
{
    WritePictures(3);
    auto f = OpenWindow();
    Open(*f, 1);
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("p1.jpg"))));
    f->Refresh1Click();
    ASSERT_TRUE(Idle(*f));
    EXPECT_TRUE(f->PictureShown());
    EXPECT_EQ(f->GetCurrentIndex(), 1);
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral("p2.jpg")));
    EXPECT_EQ(f->PicturePage()->ShownIndexes().back(), 1);
    // Another file going keeps the shown picture.
    ASSERT_TRUE(QFile::remove(m_dir.filePath(QStringLiteral("p0.jpg"))));
    f->Refresh1Click();
    ASSERT_TRUE(Idle(*f));
    EXPECT_TRUE(f->PictureShown());
    EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral("p2.jpg")));
    // The folder gone: back to the browser.
    ASSERT_TRUE(QDir(m_dir.path()).removeRecursively());
    f->Refresh1Click();
    ASSERT_TRUE(Idle(*f));
    EXPECT_FALSE(f->PictureShown());
    EXPECT_EQ(f->GetFileCount(), 0);
}

// The browser's commands in the picture view: CopyFilesAction and the normal tool bar act on the browser only, and
// the view menu's checks say what the browser will show.
TEST_F(PicturePageTest, BrowserTogglesInThePictureView)
{
    WritePictures(2);
    auto f = OpenWindow();
    QWidget* tree = f->findChild<QWidget*>(QStringLiteral("FolderTree2"));
    QWidget* toolBar = f->findChild<QWidget*>(QStringLiteral("ToolBar1"));
    Open(*f, 0);
    EXPECT_FALSE(tree->isVisible());
    EXPECT_TRUE(f->FindAction(QStringLiteral("FolderView1"))->isChecked());
    EXPECT_TRUE(f->FindAction(QStringLiteral("BToolBar"))->isChecked());
    f->FindAction(QStringLiteral("FolderView1"))->trigger(); // CopyFilesAction
    EXPECT_FALSE(tree->isVisible());
    EXPECT_FALSE(f->FindAction(QStringLiteral("FolderView1"))->isChecked());
    f->FindAction(QStringLiteral("BToolBar"))->trigger();
    EXPECT_FALSE(toolBar->isVisible());
    f->FindAction(QStringLiteral("BToolBar"))->trigger();
    EXPECT_FALSE(toolBar->isVisible()); // not over the picture's own bar
    f->ReturnFromPicture();
    EXPECT_FALSE(tree->isVisible()); // CopyFilesAction hid it for the browser
    EXPECT_TRUE(toolBar->isVisible());
    f->FindAction(QStringLiteral("FolderView1"))->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(tree->isVisible());
    EXPECT_GE(tree->width(), 100);
}

// The wrap question speaks the interface's language; an unreadable picture shows no zoom.
TEST_F(PicturePageTest, WrapButtonsAndZoomBoxOfAnUnreadablePicture)
{
    WritePictures(1);
    Write(QStringLiteral("p9.jpg"), QByteArray("\xFF\xD8\xFF\xE0 broken", 12));
    auto f = OpenWindow();
    Open(*f, 1);
    ASSERT_TRUE(f->PicturePage()->ErrorShown());
    const auto* zoom = f->findChild<QToolButton*>(QStringLiteral("zoomb"));
    ASSERT_NE(zoom, nullptr);
    EXPECT_FALSE(zoom->text().contains(QLatin1String("10000")));
    QStringList buttons;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        box->reject();
    });
    f->NextFile(); // the last entry: the wrap question
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList {QStringLiteral("いいえ"), QStringLiteral("はい"), QStringLiteral("中止")}));
}

// Closing the window from the picture view keeps the picture view's column sizes and the browser's.
TEST_F(PicturePageTest, ClosingFromThePictureViewKeepsBothLayouts)
{
    WritePictures(1);
    int browserSplit = 0;
    {
        auto f = OpenWindow();
        browserSplit = f->HistogramFrame()->parentWidget()->height();
        Open(*f, 0);
        f->FindAction(QStringLiteral("InfoPanel2"))->trigger();
        QApplication::processEvents();
        f->close();
    }
    TRegistry reg;
    TViewerSettings s;
    ReadCreateSettings(reg, s);
    EXPECT_TRUE(s.PICVisible);
    EXPECT_GT(s.PICWidth, 0);
    EXPECT_GT(s.PICSplitHeight, 0);
    EXPECT_EQ(s.InfoSplitHeight, browserSplit);
}

// Tab in the information tree moves the focus on: to the picture in the picture view, to the folder
// tree or the file area in the browser.
TEST_F(PicturePageTest, TabLeavesTheInformationTree)
{
    WritePictures(2);
    auto f = OpenWindow();
    f->activateWindow();
    QApplication::processEvents();
    QWidget* tree = f->InfoFrame()->Tree();
    QWidget* folders = f->findChild<QWidget*>(QStringLiteral("FolderTree2"));
    const struct {
        bool picture;
        Qt::Key key;
        QWidget* focus;
    } cases[] = {
        {false, Qt::Key_Tab, folders},
        {false, Qt::Key_Backtab, f->DrawGrid()},
        {true, Qt::Key_Tab, &View(*f)},
    };
    for (const auto& c : cases) {
        if (c.picture) {
            Open(*f, 0);
            f->FindAction(QStringLiteral("InfoPanel2"))->trigger();
        }
        QKeyEvent press(QEvent::KeyPress, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(tree, &press);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.focus) << c.key;
    }
}

// With every read-out chosen the status text is longer than the bar: the file and Exif text gives
// way, the pixel values stay in sight; without read-outs the file name stays.
TEST_F(PicturePageTest, ReadoutsStayInSightInANarrowBar)
{
    WritePictures(1);
    auto f = OpenWindow();
    f->resize(640, 480);
    Open(*f, 0);
    for (const char* item : {"N49", "sRGB1", "Luv1"})
        f->FindAction(QString::fromLatin1(item))->trigger();
    QApplication::processEvents();
    TPictureView& view = View(*f);
    const QPoint p = view.viewport()->rect().center();
    QMouseEvent move(QEvent::MouseMove, p, view.viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QApplication::processEvents();
    const auto* text = f->findChild<TStatusText*>(QStringLiteral("StatusBarIn"));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->text().endsWith(QStringLiteral("(sRGB)"))) << text->text().toStdString();
    EXPECT_NE(text->ShownText(), text->text()); // it does not fit
    EXPECT_TRUE(text->ShownText().endsWith(QStringLiteral("(sRGB)"))) << text->ShownText().toStdString();
    EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->ShownText()));
}

// Shift with the wheel previews (the default Shift action): the current entry stays while Shift is
// held, and releasing Shift switches to the previewed entry at once.
TEST_F(PicturePageTest, ShiftWheelPreviewsUntilShiftIsReleased)
{
    WritePictures(6);
    auto f = OpenWindow();
    Open(*f, 0);
    TPicturePage& page = *f->PicturePage();
    for (int i = 0; i < 3; ++i) {
        const QPointF centre(20, 20);
        QWheelEvent wheel(centre, View(*f).viewport()->mapToGlobal(centre), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(View(*f).viewport(), &wheel);
    }
    EXPECT_EQ(page.PreviewName(), QStringLiteral("p3.jpg"));
    EXPECT_EQ(f->GetCurrentIndex(), 0);
    EXPECT_FALSE(f->LoadBusy());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(&View(*f), &release);
    QApplication::processEvents(); // the selection is posted
    EXPECT_EQ(f->GetCurrentIndex(), 3);
    ASSERT_TRUE(Idle(*f));
    EXPECT_FALSE(page.PreviewShown());
}

// Shift-clicks on the picture zoom out by the click steps down to 2 %, which stays 2 % (also when
// the view is moved afterwards).
TEST_F(PicturePageTest, ClickZoomGoesDownToTwoPercent)
{
    WritePictures(1);
    auto f = OpenWindow();
    Open(*f, 0);
    TPictureView& view = View(*f);
    view.SetZoom(25);
    std::vector<double> zooms;
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, view.viewport()->rect().center());
        zooms.push_back(view.Zoom());
    }
    EXPECT_EQ(zooms, (std::vector<double>{10, 5, 2, 2}));
    view.SetViewXY(view.ViewX() + 1, view.ViewY());
    EXPECT_EQ(view.Zoom(), 2);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.viewport()->rect().center());
    EXPECT_EQ(view.Zoom(), 5);
}
