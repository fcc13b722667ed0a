// Trimming mode and selections of the shown picture, driven with the mouse: the grid and aspect of a
// drawn rectangle, the region's histogram and noise figures, the save of a JPEG's selected part and
// the refusal for other kinds.
#include "viewer/form/MainForm.h"

#include "metadata/JpegDecode.h"
#include "picture/PictureView.h"
#include "tests/viewer/TestPictures.h"
#include "tests/viewer/gui/MainWindowTest.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/ISONoiseWindow.h"
#include "viewer/frames/ImageProcessDialog.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QBuffer>
#include <QFileInfo>
#include <QPlainTextEdit>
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

// On a JPEG: the mode's bar and pointer, a free rectangle on the 8-pixel grid, its histogram in the
// panel, the noise window's figures, and the save of the part (asking before a file is replaced).
TEST_F(TrimmingTest, SelectCountAndSaveAJpegPart)
{
    Write(QStringLiteral("a.jpg"), JpegOf(QuartersPicture(QSize(256, 192), kQuarters)));
    auto f = OpenWindow(QSize(1000, 700));
    Open(*f, 0);
    f->FindAction(QStringLiteral("TrimSW"))->trigger();
    TPicturePage& page = *f->PicturePage();
    EXPECT_TRUE(page.Panel2()->isVisible());
    EXPECT_EQ(f->StatusText(), QStringLiteral("トリミング範囲を指定してください"));
    EXPECT_TRUE(f->FindAction(QStringLiteral("ToolButton27"))->isChecked());
    EXPECT_FALSE(page.SaveButton()->isEnabled());

    if (!f->HistogramFrame()->isVisibleTo(f.get()))
        f->FindAction(QStringLiteral("InfoPanel2"))->trigger(); // the information beside the picture
    f->FindAction(QStringLiteral("N23"))->trigger();            // the noise window, docked in it
    Drag(*f, QPointF(3.2, 5.1), QPointF(101.2, 58.1));
    EXPECT_EQ(View(*f).Selection(), QRect(0, 8, 104, 48));
    EXPECT_TRUE(page.SaveButton()->isEnabled());
    EXPECT_EQ(f->StatusText(), QStringLiteral("(0,8)-(104,56)   104x48"));

    THistogramData region;
    CalcHistogramRect(View(*f).Bitmap(), region, 0, 8, 104, 56);
    ASSERT_TRUE(SpinUntil([&] {
        return std::memcmp(&f->HistogramFrame()->FHistData, &region, sizeof region) == 0 && !Counting(*f);
    }));
    const QString memo = f->findChild<TISONoiseWindow*>()->Memo1()->toPlainText();
    EXPECT_TRUE(memo.startsWith(QStringLiteral("選択範囲:(   0,   8)-( 104,  56)\n色空間:sRGB\n\n平均値\n  L:")))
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
    EXPECT_EQ(saved.width(), 104);
    EXPECT_GE(saved.height(), 48) << "the top edge moves up to its block";

    // Back to the browser ends the mode.
    f->ReturnFromPicture();
    EXPECT_FALSE(f->FindAction(QStringLiteral("TrimSW"))->isChecked());
    EXPECT_FALSE(f->StatusText().startsWith(QLatin1Char('('))) << "the entry's own status text is back";
    EXPECT_FALSE(page.Panel2()->isVisibleTo(&page));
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
    EXPECT_EQ(View(*f).Selection(), QRect(100, 75, 200, 150));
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
    EXPECT_EQ(View(*f).Selection(), QRect(134, 100, 132, 100)) << "266.5 rounds to the even 266";
}
