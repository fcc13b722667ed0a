#include "viewer/frames/ImageProcessDialog.h"

#include "metadata/NumText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
int RoundInt(double v) { return static_cast<int>(RoundHalfEven(v)); }
} // namespace

TImageProcessDialog::TImageProcessDialog(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("画像補正"));
    auto* layout = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    // The size page.
    auto* size = new QWidget(m_pages);
    auto* grid = new QGridLayout(size);
    Label11 = new QLabel(QStringLiteral("画像の拡大/縮小を行います。"), size);
    ElRadioButton1 = new QRadioButton(QStringLiteral("比率で指定"), size);
    ElRadioButton2 = new QRadioButton(QStringLiteral("サイズで指定"), size);
    ElSpinEdit3 = new QSpinBox(size);
    ElSpinEdit3->setRange(0, 1000);
    ElSpinEdit3->setValue(100);
    ElSpinEdit1 = new QSpinBox(size);
    ElSpinEdit2 = new QSpinBox(size);
    for (QSpinBox* s : {ElSpinEdit1, ElSpinEdit2}) {
        s->setRange(1, 5000);
        s->setSingleStep(10);
    }
    ElAdvancedComboBox1 = new QComboBox(size);
    ElAdvancedComboBox1->addItems({QStringLiteral("なし"), QStringLiteral("Triangle"), QStringLiteral("Hermite"),
                                   QStringLiteral("Bell"), QStringLiteral("BSpline"), QStringLiteral("Lanczos3"),
                                   QStringLiteral("Mitchell")});
    Label17 = new QLabel(QStringLiteral("アルゴリズム"), size);
    grid->addWidget(Label11, 0, 0, 1, 4);
    grid->addWidget(ElRadioButton1, 1, 0);
    grid->addWidget(ElSpinEdit3, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("%"), size), 1, 2);
    grid->addWidget(ElRadioButton2, 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("幅"), size), 2, 1);
    grid->addWidget(ElSpinEdit1, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("ピクセル"), size), 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("高さ"), size), 3, 1);
    grid->addWidget(ElSpinEdit2, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("ピクセル"), size), 3, 3);
    grid->addWidget(Label17, 4, 0);
    grid->addWidget(ElAdvancedComboBox1, 4, 1, 1, 3);
    m_pages->addWidget(size);

    auto* buttons = new QDialogButtonBox(this);
    okBtn = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル(&C)"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(ElSpinEdit3, &QSpinBox::valueChanged, this, &TImageProcessDialog::ElSpinEdit3Change);
    connect(ElSpinEdit1, &QSpinBox::valueChanged, this, &TImageProcessDialog::ElSpinEdit1Change);
    connect(ElSpinEdit2, &QSpinBox::valueChanged, this, &TImageProcessDialog::ElSpinEdit2Change);
}

void TImageProcessDialog::SetPictureSize(int width, int height)
{
    PictureWidth = width;
    PictureHeight = height;
    m_linking = true;
    ElSpinEdit1->setValue(width);
    ElSpinEdit2->setValue(height);
    m_linking = false;
    okBtn->setEnabled(false);
}

void TImageProcessDialog::ShowSizePage()
{
    if (Tag == 0 || Tag == 254) {
        ElSpinEdit3->setFocus();
        ElSpinEdit3->selectAll();
    } else {
        ElRadioButton2->setChecked(true);
        ElSpinEdit1->setFocus();
        ElSpinEdit1->selectAll();
    }
}

void TImageProcessDialog::ElSpinEdit3Change()
{
    if (m_linking || PictureWidth <= 0 || PictureHeight <= 0)
        return;
    m_linking = true;
    const int p = ElSpinEdit3->value();
    ElSpinEdit1->setValue(RoundInt(PictureWidth * p / 100.0));
    ElSpinEdit2->setValue(RoundInt(PictureHeight * p / 100.0));
    ElRadioButton1->setChecked(true);
    m_linking = false;
    UpdateOk(p, RoundInt(PictureWidth * p / 100.0), RoundInt(PictureHeight * p / 100.0), false);
}

void TImageProcessDialog::ElSpinEdit1Change()
{
    if (m_linking || PictureWidth <= 0 || PictureHeight <= 0)
        return;
    m_linking = true;
    const int w = ElSpinEdit1->value();
    const int p = RoundInt(double(w) / PictureWidth * 100), h = RoundInt(double(w) / PictureWidth * PictureHeight);
    ElSpinEdit3->setValue(p);
    ElSpinEdit2->setValue(h);
    ElRadioButton2->setChecked(true);
    m_linking = false;
    UpdateOk(p, w, h, true);
}

void TImageProcessDialog::ElSpinEdit2Change()
{
    if (m_linking || PictureWidth <= 0 || PictureHeight <= 0)
        return;
    m_linking = true;
    const int h = ElSpinEdit2->value();
    const int p = RoundInt(double(h) / PictureHeight * 100), w = RoundInt(double(h) / PictureHeight * PictureWidth);
    ElSpinEdit3->setValue(p);
    ElSpinEdit1->setValue(w);
    ElRadioButton2->setChecked(true);
    m_linking = false;
    UpdateOk(p, w, h, false);
}

// OK only for a real change to a size the processing can make; when choosing a trimming region (the
// algorithm row hidden) a width beyond the picture's is refused too.
void TImageProcessDialog::UpdateOk(int percent, int width, int height, bool widthChanged)
{
    bool ok = percent != 100 && width <= 4999 && height <= 4999 && width >= 3 && height >= 3;
    if (ok && widthChanged && ElAdvancedComboBox1->isHidden() && percent > 100)
        ok = false;
    okBtn->setEnabled(ok);
}
