/*
 * Builds the colour-adjustment dialog and keeps its preview live. Every slider move or box click
 * ends in Button1Click, which reads all seven sliders through Params, runs the stored thumbnail
 * through AdjustColors into `sample` and redraws the red, green and blue curves from
 * AdjustmentCurve into Image1. SliderChange and BoxClick keep each box in step with its slider, so
 * a box is checked just when its slider is off the neutral value 50. SetPreview only stores the
 * thumbnail; nothing shows until the next Button1Click.
 */
#include "viewer/frames/ImageAdjustment.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

TImageAdjustment::TImageAdjustment(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("画像補正"));
    auto* layout = new QVBoxLayout(this);
    auto* page = new QGroupBox(QStringLiteral("レベル補正"), this);
    auto* grid = new QGridLayout(page);
    const QString captions[kSliderCount] = {QStringLiteral("ガンマ補正"), QStringLiteral("コントラスト"),
                                            QStringLiteral("明るさ補正"), QStringLiteral("赤(R)"),
                                            QStringLiteral("緑(G)"),       QStringLiteral("青(B)"),
                                            QStringLiteral("色温度補正")};
    // Box[i] and Slider[i] form one pair for enum index i. The lambdas capture i so each handler
    // knows which pair moved. The range 0..100 with 50 in the middle is what SliderChange and
    // BoxClick test against.
    for (int i = 0; i < kSliderCount; ++i) {
        Box[i] = new QCheckBox(captions[i], page);
        Slider[i] = new QSlider(Qt::Horizontal, page);
        Slider[i]->setRange(0, 100);
        Slider[i]->setValue(50);
        Slider[i]->setPageStep(10);
        Slider[i]->setTickInterval(10);
        Slider[i]->setTickPosition(QSlider::TicksBelow);
        grid->addWidget(Box[i], i, 0);
        grid->addWidget(Slider[i], i, 1);
        // These connections come after setValue(50), so building a slider runs no SliderChange.
        // Otherwise Button1Click would run before `sample` and Image1 exist.
        connect(Slider[i], &QSlider::valueChanged, this, [this, i] { SliderChange(i); });
        connect(Box[i], &QCheckBox::clicked, this, [this, i] { BoxClick(i); });
    }
    // Checked by default. Nothing in this file reads it; the caller does.
    direct = new QCheckBox(QStringLiteral("JPEG YCbCr->RGB クリッピングを行わない"), page);
    direct->setChecked(true);
    grid->addWidget(direct, kSliderCount, 0, 1, 2);
    sample = new QLabel(page);
    sample->setFixedSize(177, 133);
    sample->setAlignment(Qt::AlignCenter);
    Image1 = new QLabel(page);
    Image1->setFixedSize(177, 81);
    grid->addWidget(sample, 0, 2, 5, 1);
    grid->addWidget(Image1, 5, 2, 3, 1);
    layout->addWidget(page);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    // Both OK and this button have AcceptRole, so either one closes the dialog through accept().
    buttons->addButton(QStringLiteral("適用(&G)"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル(&C)"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void TImageAdjustment::SetPreview(const QImage& thumbnail)
{
    // The thumbnail is converted to BGR888 once, here, so every redraw hands AdjustColors the same
    // 24-bit layout. A picture already in that format is kept as it is.
    m_thumbnail = thumbnail.format() == QImage::Format_BGR888 ? thumbnail
                                                                : thumbnail.convertToFormat(QImage::Format_BGR888);
}

TColorAdjustParams TImageAdjustment::Params() const
{
    TAdjustSliders s;
    s.Gamma = Slider[kGamma]->value();
    s.Contrast = Slider[kContrast]->value();
    s.Brightness = Slider[kBrightness]->value();
    s.Red = Slider[kRed]->value();
    s.Green = Slider[kGreen]->value();
    s.Blue = Slider[kBlue]->value();
    s.ColourTemperature = Slider[kTemperature]->value();
    return AdjustParamsOf(s);
}

// A slider away from the middle checks its box; at the middle the box is clear.
void TImageAdjustment::SliderChange(int index)
{
    Box[index]->setChecked(Slider[index]->value() != 50);
    Button1Click();
}

// Clearing a box puts its slider back to the middle; a box cannot stay checked there.
void TImageAdjustment::BoxClick(int index)
{
    // Clearing the box sets the slider to 50, which fires valueChanged and so SliderChange when
    // the slider moved. The explicit call after it covers a slider already at 50, where no signal
    // comes. In that case a box just checked there is cleared again.
    if (!Box[index]->isChecked())
        Slider[index]->setValue(50);
    SliderChange(index);
}

void TImageAdjustment::Button1Click()
{
    const TColorAdjustParams p = Params();
    // Without a thumbnail, `sample` keeps whatever it showed; the curves are drawn all the same.
    if (!m_thumbnail.isNull()) {
        QImage adjusted;
        AdjustColors(m_thumbnail, adjusted, false, p);
        sample->setPixmap(QPixmap::fromImage(adjusted));
    }
    QImage curves(Image1->size(), QImage::Format_RGB32);
    curves.fill(Qt::white);
    QPainter painter(&curves);
    const int iw = curves.width(), ih = curves.height();
    const QColor pens[3] = {Qt::red, Qt::green, Qt::blue};
    for (int c = 0; c < 3; ++c) {
        const std::array<int, 256> curve = AdjustmentCurve(p, c);
        QPainterPath path;
        for (int i = 0; i < 256; ++i) {
            // x spreads the 256 inputs over the full width (i = 255 gives iw). y maps curve values
            // onto 260 steps of the height, counted up from row ih-1. With ih = 81, a curve value
            // of 0 lands on row 80 and 255 lands on row 80 - round(79.4) = 1.
            const QPointF pt(std::round(i * iw / 255.0), ih - 1 - std::round(curve[i] * ih / 260.0));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        painter.setPen(pens[c]);
        painter.drawPath(path);
    }
    // The painter is ended before the image is turned into the pixmap, so all three paths are in
    // it.
    painter.end();
    Image1->setPixmap(QPixmap::fromImage(curves));
}
