#pragma once
// The colour-adjustment dialog: seven sliders (neutral in the middle) each with a box that shows
// whether it is in use, a live preview of a thumbnail and the three tone curves.
#include "colour/ColourAdjustment.h"

#include <QDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QSlider;

class TImageAdjustment : public QDialog {
    Q_OBJECT
public:
    explicit TImageAdjustment(QWidget* parent = nullptr);

    // The preview picture (24-bit), drawn adjusted in `sample`.
    void SetPreview(const QImage& thumbnail);
    // The parameters of the sliders as they stand.
    TColorAdjustParams Params() const;
    // Redraws the preview and the curves.
    void Button1Click();

    // Gamma, contrast, brightness, red, green, blue, colour temperature, in that order.
    enum { kGamma, kContrast, kBrightness, kRed, kGreen, kBlue, kTemperature, kSliderCount };
    QSlider* Slider[kSliderCount];
    QCheckBox* Box[kSliderCount];
    QCheckBox* direct; // JPEG YCbCr->RGB without clipping in between
    QLabel* sample;
    QLabel* Image1;

private:
    void SliderChange(int index);
    void BoxClick(int index);
    QImage m_thumbnail;
};
