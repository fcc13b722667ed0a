// The processing dialogs: the aspect page's size text, portrait box and preview, the dark-frame
// page's defaults, and the adjustment sliders with their boxes.
#include "viewer/frames/ImageAdjustment.h"
#include "viewer/frames/ImageProcessDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <gtest/gtest.h>

TEST(ProcessDialogs, AspectPage)
{
    struct Case {
        int W, H;
        const char* Text;
        bool Portrait;
    };
    const Case cases[] = {{3008, 2000, "3008×2000 (3:2)", false},
                          {2000, 3008, "2000×3008", true},
                          {4000, 3000, "4000×3000 (4:3)", false},
                          {1000, 1000, "1000×1000 (1:1)", false}};
    for (const Case& c : cases) {
        TImageProcessDialog d;
        d.PictureWidth = c.W;
        d.PictureHeight = c.H;
        d.ShowAspectPage();
        EXPECT_EQ(d.input->text(), QString::fromUtf8(c.Text));
        EXPECT_EQ(d.isTate->isChecked(), c.Portrait) << c.Text;
        EXPECT_EQ(d.SelAspect->currentIndex(), 3);
        EXPECT_TRUE(d.okBtn->isEnabled());
        // The preview: black around a magenta outline.
        const QImage preview = d.PreImage->pixmap().toImage();
        ASSERT_EQ(preview.size(), QSize(120, 106));
        EXPECT_EQ(preview.pixelColor(0, 0), QColor(Qt::black));
    }
}

TEST(ProcessDialogs, DarkFramePage)
{
    TImageProcessDialog d;
    d.AskDarkFrame = [](const QString& start) { return start + QStringLiteral("/dark.jpg"); };
    d.ShowDarkFramePage(QStringLiteral("/pictures"));
    EXPECT_EQ(d.FileEdit->text(), QStringLiteral("/pictures"));
    EXPECT_EQ(d.ElTrackBar1->value(), 8);
    EXPECT_EQ(d.ElTrackBar1->maximum(), 255);
}

// A slider away from the middle checks its box; clearing the box puts the slider back (the
// parameter to neutral) and the box stays clear.
TEST(ProcessDialogs, AdjustmentSlidersAndBoxes)
{
    TImageAdjustment d;
    QImage thumb(40, 30, QImage::Format_BGR888);
    thumb.fill(QColor(100, 100, 100));
    d.SetPreview(thumb);
    d.Button1Click();
    EXPECT_TRUE(d.direct->isChecked());
    EXPECT_EQ(d.Params().Gamma, 0);
    for (int i = 0; i < TImageAdjustment::kSliderCount; ++i)
        EXPECT_FALSE(d.Box[i]->isChecked());
    d.Slider[TImageAdjustment::kTemperature]->setValue(80);
    EXPECT_TRUE(d.Box[TImageAdjustment::kTemperature]->isChecked());
    EXPECT_EQ(d.Params().ColorShift, 30);
    d.Box[TImageAdjustment::kTemperature]->click();
    EXPECT_EQ(d.Slider[TImageAdjustment::kTemperature]->value(), 50);
    EXPECT_EQ(d.Params().ColorShift, 0);
    EXPECT_FALSE(d.Box[TImageAdjustment::kTemperature]->isChecked());
    // Checking a box at the middle does not keep it checked.
    d.Box[TImageAdjustment::kGamma]->click();
    EXPECT_FALSE(d.Box[TImageAdjustment::kGamma]->isChecked());
    d.Slider[TImageAdjustment::kBrightness]->setValue(100);
    EXPECT_EQ(d.sample->pixmap().toImage().pixelColor(5, 5), QColor(150, 150, 150));
}
