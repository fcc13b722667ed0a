// Trimming mode and selections of the shown picture, driven with the mouse: the grid and aspect of a
// drawn rectangle, the region's histogram and noise figures, the save of a JPEG's selected part and
// the refusal for other kinds.
#include "viewer/form/MainForm.h"

#include "formats/JpegDecode.h"
#include "picture/PictureView.h"
#include "tests/viewer/JpegTools.h"
#include "viewer/core/DisplayTurn.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/ISONoiseWindow.h"
#include "viewer/frames/ImageProcessDialog.h"
#include "viewer/frames/InfoFrame.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QBuffer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstring>

using namespace viewer_test;

namespace {

const std::array<QColor, 4> kQuarters = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 40, 220),
                                         QColor(230, 230, 60)};

class TrimmingTest : public MainWindowTest {
protected:
    // Drags from one bitmap point to another with the left button.
    static void Drag(TForm1& f, QPointF from, QPointF to)
    {
        TPictureView& v = View(f);
        const QPoint a = v.BitmapToScreenF(from).toPoint(), b = v.BitmapToScreenF(to).toPoint();
        QTest::mousePress(v.viewport(), Qt::LeftButton, {}, a);
        QTest::mouseMove(v.viewport(), (a + b) / 2);
        QTest::mouseMove(v.viewport(), b);
        QTest::mouseRelease(v.viewport(), Qt::LeftButton, {}, b);
    }
    static bool Counting(TForm1& f) { return f.TaskText() == u"ヒストグラム再計算"; }
};

} // namespace

// On a JPEG: the mode's bar and pointer, a free rectangle on the grid of the file's blocks (16 pixels
// for 4:2:0), its histogram in the panel, the noise window's figures, and the save of exactly that
// part (asking before a file is replaced).
TEST_F(TrimmingTest, SelectCountAndSaveAJpegPart)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(256, 192), kQuarters)));
    auto f = OpenWindow(QSize(1000, 700));
    Open(*f, 0);
    f->FindAction(QStringLiteral("TrimSW"))->trigger();
    TPicturePage& page = *f->PicturePage();
    EXPECT_TRUE(page.TrimBar()->isVisible());
    EXPECT_EQ(f->StatusText(), QStringLiteral("トリミング範囲を指定してください"));
    EXPECT_TRUE(f->FindAction(QStringLiteral("ToolButton27"))->isChecked());
    EXPECT_FALSE(page.SaveButton()->isEnabled());

    if (!f->HistogramFrame()->isVisibleTo(f.get()))
        f->FindAction(QStringLiteral("InfoPanel2"))->trigger(); // the information beside the picture
    f->FindAction(QStringLiteral("N23"))->trigger();            // the noise window, docked in it
    Drag(*f, QPointF(3.2, 5.1), QPointF(101.2, 58.1));
    EXPECT_EQ(View(*f).Selection(), QRect(0, 0, 96, 64));
    EXPECT_TRUE(page.SaveButton()->isEnabled());
    EXPECT_EQ(f->StatusText(), QStringLiteral("(0,0)-(96,64)   96x64"));

    THistogramData region;
    CalcHistogramRect(View(*f).Bitmap(), region, 0, 0, 96, 64);
    ASSERT_TRUE(SpinUntil([&] {
        return std::memcmp(&f->HistogramFrame()->m_histData, &region, sizeof region) == 0 && !Counting(*f);
    }));
    const QString memo = f->findChild<TISONoiseWindow*>()->Memo1()->toPlainText();
    EXPECT_TRUE(memo.startsWith(QStringLiteral("選択範囲:(   0,   0)-(  96,  64)\n色空間:sRGB\n\n平均値\n  L:")))
        << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("\n標準偏差\n  L:"))) << memo.toStdString();

    // Saving: an existing file is replaced only after a yes.
    const QString dest = m_dir.filePath(QStringLiteral("a_TRIM.jpg"));
    Write(QStringLiteral("a_TRIM.jpg"), "old");
    QString proposed;
    f->AskTrimFile = [&](const QString& p) {
        proposed = p;
        return dest;
    };
    int answer = QMessageBox::No;
    f->AskTrim = [&](const QString&, const QString&, QMessageBox::StandardButtons) { return answer; };
    page.SaveButton()->click();
    EXPECT_EQ(proposed, dest);
    EXPECT_EQ(QFileInfo(dest).size(), 3) << "kept after no";
    answer = QMessageBox::Yes;
    page.SaveButton()->click();
    QImage saved;
    ASSERT_FALSE(DecodeJpegFile(dest, saved, TJpegBgrOptions{}));
    EXPECT_EQ(saved.size(), QSize(96, 64)) << "the rectangle shown";

    // Back to the browser ends the mode.
    f->ReturnFromPicture();
    EXPECT_FALSE(f->FindAction(QStringLiteral("TrimSW"))->isChecked());
    EXPECT_FALSE(f->StatusText().startsWith(QLatin1Char('('))) << "the entry's own status text is back";
    EXPECT_FALSE(page.TrimBar()->isVisibleTo(&page));
}

// A display turn while trimming takes the selection away: the save is no longer offered and the
// status bar asks for a new rectangle instead of naming the old one.
// The noise window asked for in the picture view comes up with the information side it docks in,
// and covers the whole information tree: no header, arrow, scroll bar or row of the tree shows
// around its memo.
TEST_F(TrimmingTest, NoiseWindowCoversTheInformationTreeInThePictureView)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(256, 192), kQuarters)));
    auto f = OpenWindow(QSize(1000, 700));
    Open(*f, 0);
    if (f->InfoFrame()->isVisibleTo(f.get()))
        f->FindAction(QStringLiteral("InfoPanel2"))->trigger(); // the picture view as it starts: no information
    ASSERT_FALSE(f->InfoFrame()->isVisibleTo(f.get()));
    f->FindAction(QStringLiteral("N23"))->trigger();
    auto* noise = f->findChild<TISONoiseWindow*>();
    ASSERT_NE(noise, nullptr);
    EXPECT_TRUE(noise->isVisible());
    EXPECT_TRUE(f->FindAction(QStringLiteral("InfoPanel2"))->isChecked());
    QWidget* info = f->InfoFrame();
    ASSERT_TRUE(SpinUntil([&] { return info->width() > 40 && info->height() > 40; })) << "the side laid out";
    EXPECT_EQ(noise->geometry(), info->rect());
    // What the information side shows: the window's own background in the border around the memo,
    // along every edge, where the tree's header, scroll bar and last row are.
    const QImage shown = info->grab().toImage();
    const QColor background = noise->palette().color(QPalette::Window);
    const int w = shown.width(), h = shown.height();
    ASSERT_GT(w, 40);
    ASSERT_GT(h, 40);
    for (const QPoint p : {QPoint(w / 2, 3), QPoint(w - 4, h / 2), QPoint(w / 2, h - 4), QPoint(3, h / 2),
                           QPoint(w - 4, 3), QPoint(w - 4, h - 4)})
        EXPECT_EQ(shown.pixelColor(p * shown.devicePixelRatio()), background) << p.x() << "," << p.y();
}

TEST_F(TrimmingTest, TurnWhileTrimmingAsksForANewSelection)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(256, 192), kQuarters)));
    auto f = OpenWindow(QSize(1000, 700));
    Open(*f, 0);
    f->FindAction(QStringLiteral("TrimSW"))->trigger();
    Drag(*f, QPointF(3.2, 5.1), QPointF(101.2, 58.1));
    ASSERT_TRUE(f->PicturePage()->SaveButton()->isEnabled());
    ASSERT_TRUE(f->StatusText().startsWith(QLatin1Char('(')));
    f->FindAction(QStringLiteral("RLeft2"))->trigger(); // 右回転
    EXPECT_FALSE(View(*f).HasSelection());
    EXPECT_FALSE(f->PicturePage()->SaveButton()->isEnabled());
    EXPECT_EQ(f->StatusText(), QStringLiteral("トリミング範囲を指定してください"));
}

// An aspect keeps the drawn rectangle's shape; the button cycles the aspects; other kinds than JPEG
// cannot be saved and say so.
TEST_F(TrimmingTest, AspectsAndOtherKinds)
{
    Write(QStringLiteral("b.png"), [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QuartersPicture(QSize(400, 300), kQuarters).save(&buffer, "PNG");
        return bytes;
    }());
    auto f = OpenWindow(QSize(1000, 700));
    Open(*f, 0);
    TPicturePage& page = *f->PicturePage();
    page.SizeButton()->click(); // free -> the picture's own aspect
    EXPECT_TRUE(f->FindAction(QStringLiteral("TrimSW"))->isChecked()) << "an aspect choice starts trimming";
    for (int i = 0; i < 3; ++i)
        page.SizeButton()->click(); // own -> 1:1 -> 5:4 -> 4:3
    EXPECT_EQ(page.SizeButton()->text(), QStringLiteral("4:3"));
    Drag(*f, QPointF(16, 16), QPointF(216, 66));
    EXPECT_EQ(View(*f).Selection(), QRect(16, 16, 200, 152));
    // Free again: other pictures than JPEG keep the 8-pixel grid (3 -> 0, 5 -> 8, 101 -> 104, 58 -> 56).
    for (int i = 0; i < 3; ++i)
        page.SizeButton()->click(); // 4:3 -> 3:2 -> 1:1.41 -> free
    Drag(*f, QPointF(3.2, 5.1), QPointF(101.2, 58.1));
    EXPECT_EQ(View(*f).Selection(), QRect(0, 8, 104, 48));
    EXPECT_FALSE(page.SaveButton()->isEnabled());
    EXPECT_EQ(f->StatusText(), QStringLiteral("このファイルはロスレストリミングに対応していません"));
}

// "視野率で指定": a share of the picture, centred, kept as the next choice; "サイズで指定": pixels.
TEST_F(TrimmingTest, RegionByShareOrSize)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(400, 300), kQuarters)));
    auto f = OpenWindow(QSize(1000, 700));
    Open(*f, 0);
    int percentShown = -1;
    f->RunDialog = [&](QDialog& d) {
        auto& size = static_cast<TImageProcessDialog&>(d);
        percentShown = size.ElSpinEdit3->value();
        EXPECT_TRUE(size.ElAdvancedComboBox1->isHidden());
        size.ElSpinEdit3->setValue(50);
        EXPECT_EQ(size.ElSpinEdit1->value(), 200);
        EXPECT_TRUE(size.okBtn->isEnabled());
        return true;
    };
    f->SetTrimAspect(25);
    EXPECT_EQ(percentShown, 100);
    EXPECT_TRUE(f->FindAction(QStringLiteral("TrimSW"))->isChecked());
    EXPECT_EQ(View(*f).Selection(), QRect(96, 80, 200, 150)) << "the size kept, moved to the 16-pixel blocks";
    EXPECT_TRUE(f->PicturePage()->SaveButton()->isEnabled());
    EXPECT_EQ(f->Settings().setup_lossless_per, 50);

    f->RunDialog = [&](QDialog& d) {
        auto& size = static_cast<TImageProcessDialog&>(d);
        EXPECT_TRUE(size.ElRadioButton2->isChecked()) << "the size choice starts on the pixels";
        size.ElSpinEdit1->setValue(420);
        EXPECT_FALSE(size.okBtn->isEnabled()) << "wider than the picture";
        size.ElSpinEdit2->setValue(100);
        EXPECT_EQ(size.ElSpinEdit1->value(), 133);
        EXPECT_TRUE(size.okBtn->isEnabled());
        return true;
    };
    f->SetTrimAspect(26);
    EXPECT_EQ(View(*f).Selection(), QRect(128, 96, 132, 100)) << "133 wide (266.5 rounds to the even 266), on the blocks";
}

// A 4:2:0 camera picture whose sides are not whole 16-pixel blocks, shown turned a quarter by its
// Exif orientation: the rectangle the status bar shows after a drag is the saved file, read back by
// djpeg, pixel for pixel; the saved file lies upright. The same save after the file was replaced on
// disk is refused with a message and writes nothing.
TEST_F(TrimmingTest, SavedFileIsTheRectangleShown)
{
    if (!HaveJpegTools())
        GTEST_SKIP() << "cjpeg or djpeg is not installed";
    QTemporaryDir work;
    const QString made = CjpegFile(work.path(), QStringLiteral("m.jpg"), DetailedPicture(QSize(1003, 757)),
                                   {QStringLiteral("-sample"), QStringLiteral("2x2")});
    QFile madeFile(made);
    ASSERT_TRUE(madeFile.open(QIODevice::ReadOnly));
    const QString path = Write(QStringLiteral("IMG.jpg"), ExifJpeg(madeFile.readAll(), 6));
    const QImage shown = ShownAs(Djpeg(path), 1);
    auto f = OpenWindow(QSize(1000, 700));
    Open(*f, 0);
    ASSERT_EQ(View(*f).Bitmap().size(), shown.size());
    f->FindAction(QStringLiteral("TrimSW"))->trigger();
    Drag(*f, QPointF(20.3, 30.2), QPointF(300.4, 500.2));

    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\((\\d+),(\\d+)\\)-\\((\\d+),(\\d+)\\)   (\\d+)x(\\d+)$")).match(f->StatusText());
    ASSERT_TRUE(m.hasMatch()) << f->StatusText().toStdString();
    const QRect told(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    EXPECT_EQ(told, View(*f).Selection());
    // The stored picture's 5 partial bottom rows come first when it is turned: the blocks start there.
    EXPECT_EQ((told.x() - 5) % 16, 0) << f->StatusText().toStdString();
    EXPECT_EQ(told.y() % 16, 0) << f->StatusText().toStdString();

    const QString dest = m_dir.filePath(QStringLiteral("IMG_TRIM.jpg"));
    f->AskTrimFile = [&](const QString&) { return dest; };
    QString reported;
    f->AskTrim = [&](const QString&, const QString& text, QMessageBox::StandardButtons) {
        reported = text;
        return int(QMessageBox::Yes);
    };
    f->PicturePage()->SaveButton()->click();
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
    const QImage saved = Djpeg(dest);
    ASSERT_EQ(saved.size(), told.size()) << "the file is the rectangle shown";
    EXPECT_EQ(BandMismatch(saved, shown, told.topLeft()), "");
    if (!QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) {
        QProcess p;
        p.start(QStringLiteral("exiftool"), {QStringLiteral("-s3"), QStringLiteral("-n"), QStringLiteral("-Orientation"), dest});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.readAllStandardOutput().trimmed(), QByteArray("1")) << "the pixels carry the turn";
    }

    // A drag past the picture's far corner reaches it: the last partial blocks can be kept too.
    Drag(*f, QPointF(20.3, 30.2), QPointF(shown.width() + 40, shown.height() + 60));
    EXPECT_EQ(View(*f).Selection().bottomRight(), QPoint(shown.width() - 1, shown.height() - 1))
        << f->StatusText().toStdString();
    ASSERT_TRUE(QFile::remove(dest));
    f->PicturePage()->SaveButton()->click();
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
    const QRect corner = View(*f).Selection();
    const QImage toCorner = Djpeg(dest);
    ASSERT_EQ(toCorner.size(), corner.size());
    EXPECT_EQ(BandMismatch(toCorner, shown, corner.topLeft()), "");

    // Another picture put in its place after it was shown.
    ASSERT_TRUE(QFile::remove(dest));
    const QString other = CjpegFile(work.path(), QStringLiteral("o.jpg"), DetailedPicture(QSize(1600, 1200)), {});
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(other, path));
    reported.clear();
    f->PicturePage()->SaveButton()->click();
    EXPECT_TRUE(reported.contains(QStringLiteral("表示した後に変更されています"))) << reported.toStdString();
    EXPECT_FALSE(QFile::exists(dest));
}

// Every sampling (4:2:0, 4:2:2, 4:4:4, grey) in every Exif orientation, through the window: a drag
// past the far corner of the picture shown selects up to that corner, partial blocks and all, and
// the saved file, read back by djpeg, is that part of the picture shown.
TEST_F(TrimmingTest, DragPastTheFarCornerInEverySamplingAndOrientation)
{
    if (!HaveJpegTools())
        GTEST_SKIP() << "cjpeg or djpeg is not installed";
    QTemporaryDir work;
    const struct {
        const char* Name;
        QStringList Args;
    } samplings[] = {
        {"s420", {QStringLiteral("-sample"), QStringLiteral("2x2")}},
        {"s422", {QStringLiteral("-sample"), QStringLiteral("2x1")}},
        {"s444", {QStringLiteral("-sample"), QStringLiteral("1x1")}},
        {"sgrey", {QStringLiteral("-grayscale")}},
    };
    // 203 x 157: neither side a whole number of 8- or 16-pixel blocks.
    for (const auto& s : samplings) {
        const QString made = CjpegFile(work.path(), QStringLiteral("m.jpg"), DetailedPicture(QSize(203, 157)), s.Args);
        ASSERT_FALSE(made.isEmpty());
        QFile madeFile(made);
        ASSERT_TRUE(madeFile.open(QIODevice::ReadOnly));
        const QByteArray scan = madeFile.readAll();
        for (int orientation = 1; orientation <= 8; ++orientation)
            Write(QStringLiteral("%1_o%2.jpg").arg(QLatin1String(s.Name)).arg(orientation), ExifJpeg(scan, orientation));
    }
    auto f = OpenWindow(QSize(1000, 700));
    ASSERT_EQ(f->GetFileCount(), 32);
    const QString dest = work.filePath(QStringLiteral("T.jpg"));
    f->AskTrimFile = [&](const QString&) { return dest; };
    QString reported;
    f->AskTrim = [&](const QString&, const QString& text, QMessageBox::StandardButtons) {
        reported = text;
        return int(QMessageBox::Yes);
    };
    for (int i = 0; i < f->GetFileCount(); ++i) {
        Open(*f, i);
        const QString path = LockEntry(f->FileList(), i)->Path;
        SCOPED_TRACE(QFileInfo(path).fileName().toStdString());
        const TEntryTurn turn = TurnOfOrientation(path.at(path.size() - 5).digitValue());
        const QImage shown = ShownAs(Djpeg(path), turn.Rotation, turn.Flip, turn.Mirror);
        ASSERT_EQ(View(*f).Bitmap().size(), shown.size());
        if (!f->TrimmingOn())
            f->FindAction(QStringLiteral("TrimSW"))->trigger();
        Drag(*f, QPointF(40.3, 40.2), QPointF(shown.width() + 40, shown.height() + 40));
        const QRect selection = View(*f).Selection();
        EXPECT_EQ(selection.bottomRight(), QPoint(shown.width() - 1, shown.height() - 1))
            << f->StatusText().toStdString();
        QFile::remove(dest);
        reported.clear();
        f->PicturePage()->SaveButton()->click();
        EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
        const QImage saved = Djpeg(dest);
        ASSERT_EQ(saved.size(), selection.size());
        EXPECT_EQ(BandMismatch(saved, shown, selection.topLeft()), "");
    }
}
