/*
 * Builds one tool dialog with three stacked pages: size, dark frame and fixed aspect. Each
 * Show…Page method brings one page to the front and sets the OK button for it. On the size page
 * the percentage, width and height fields drive one another. Each change handler sets the other
 * two from PictureWidth and PictureHeight while m_linking is set, so the echoed valueChanged
 * signals return at once, and then UpdateOk decides whether OK is enabled. SetPictureSize must
 * come before the size page is used; with a zero size the handlers do nothing. The aspect page
 * redraws its preview from CropAspect and AspectPreview on each choice.
 */
#include "viewer/frames/ImageProcessDialog.h"

#include "metadata/NumText.h"
#include "viewer/core/PictureProcess.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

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
// Every derived field value goes through this: the result of RoundHalfEven cut to int.
int RoundInt(double v) { return static_cast<int>(RoundHalfEven(v)); }
} // namespace

TImageProcessDialog::TImageProcessDialog(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("画像補正"));
    auto* layout = new QVBoxLayout(this);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    // The size page.
    auto* size = m_sizePage = new QWidget(m_pages);
    auto* grid = new QGridLayout(size);
    Label11 = new QLabel(QStringLiteral("画像の拡大/縮小を行います。"), size);
    ElRadioButton1 = new QRadioButton(QStringLiteral("比率で指定"), size);
    ElRadioButton2 = new QRadioButton(QStringLiteral("サイズで指定"), size);
    ElSpinEdit3 = new QSpinBox(size);
    // The percentage may run 0..1000 and width and height 1..5000. UpdateOk narrows the sizes it
    // accepts to 3..4999.
    ElSpinEdit3->setRange(0, 1000);
    ElSpinEdit3->setValue(100);
    ElSpinEdit1 = new QSpinBox(size);
    ElSpinEdit2 = new QSpinBox(size);
    for (QSpinBox* s : {ElSpinEdit1, ElSpinEdit2}) {
        s->setRange(1, 5000);
        s->setSingleStep(10);
    }
    // UpdateOk tests whether this combo is hidden to tell a trimming-region choice from a resize.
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

    // The dark-frame page.
    m_darkPage = new QWidget(m_pages);
    auto* dark = new QGridLayout(m_darkPage);
    auto* darkText = new QLabel(QStringLiteral("　ノイズ画像を利用することにより、長時間露光時のCCDノイズを除去します。処理には同じサイズの同じカメラにより作成したノイズ画像ファイルが必要です。"),
                                m_darkPage);
    darkText->setWordWrap(true);
    FileEdit = new QLineEdit(m_darkPage);
    auto* browse = new QToolButton(m_darkPage);
    browse->setText(QStringLiteral("参照"));
    ElTrackBar1 = new QSlider(Qt::Horizontal, m_darkPage);
    ElTrackBar1->setRange(0, 255);
    ElTrackBar1->setValue(8);
    ElTrackBar1->setPageStep(10);
    ElTrackBar1->setTickInterval(10);
    ElTrackBar1->setTickPosition(QSlider::TicksBelow);
    // Starts at 8 to match the slider's starting value, then follows each move.
    auto* threshold = new QLabel(QString::number(8), m_darkPage);
    connect(ElTrackBar1, &QSlider::valueChanged, threshold, [threshold](int v) { threshold->setNum(v); });
    dark->addWidget(darkText, 0, 0, 1, 3);
    dark->addWidget(new QLabel(QStringLiteral("ノイズ画像ファイル"), m_darkPage), 1, 0);
    dark->addWidget(FileEdit, 1, 1);
    dark->addWidget(browse, 1, 2);
    dark->addWidget(new QLabel(QStringLiteral("ノイズ閾値"), m_darkPage), 2, 0);
    dark->addWidget(ElTrackBar1, 2, 1);
    dark->addWidget(threshold, 2, 2);
    m_pages->addWidget(m_darkPage);
    // By default, an open dialog that starts at the current field text and filters for the picture
    // formats listed. An empty result means cancelled.
    AskDarkFrame = [this](const QString& start) {
        return QFileDialog::getOpenFileName(
            this, QStringLiteral("ノイズファイルを開く"), start,
            QStringLiteral("すべてのファイル (*.tif *.tiff *.jpg *.jpeg *.pcx *.bmp *.png);;TIFF Bitmap (TIF;TIFF) "
                           "(*.tif *.tiff);;JPEG Bitmap (JPG;JPEG;JPE) (*.jpg *.jpeg);;PaintBrush (PCX) (*.pcx);;"
                           "Windows Bitmap (BMP;DIB;RLE) (*.bmp);;Portable Network Graphics (PNG) (*.png)"));
    };
    connect(browse, &QToolButton::clicked, this, &TImageProcessDialog::FileEditButtonClick);

    // The fixed-aspect page.
    m_aspectPage = new QWidget(m_pages);
    auto* aspect = new QGridLayout(m_aspectPage);
    auto* aspectText = new QLabel(QStringLiteral("　アスペクト比(縦横比)を指定して画像をトリミングします。　"), m_aspectPage);
    aspectText->setWordWrap(true);
    PreImage = new QLabel(m_aspectPage);
    PreImage->setFixedSize(120, 106);
    input = new QLabel(m_aspectPage);
    SelAspect = new QComboBox(m_aspectPage);
    SelAspect->addItems({QStringLiteral("　1:1　正方形"), QStringLiteral("　5:4　SXGA"), QStringLiteral("　4:3　テレビ VGA"),
                         QStringLiteral("　3:2　フィルム")});
    isTate = new QCheckBox(QStringLiteral("縦長"), m_aspectPage);
    aspect->addWidget(aspectText, 0, 0, 1, 3);
    aspect->addWidget(PreImage, 1, 0, 3, 1);
    aspect->addWidget(new QLabel(QStringLiteral("入力画像"), m_aspectPage), 1, 1);
    aspect->addWidget(input, 1, 2);
    aspect->addWidget(new QLabel(QStringLiteral("アスペクト比"), m_aspectPage), 2, 1);
    aspect->addWidget(SelAspect, 2, 2);
    aspect->addWidget(isTate, 3, 2);
    m_pages->addWidget(m_aspectPage);
    // A new aspect or the portrait box redraws the preview.
    connect(SelAspect, &QComboBox::currentIndexChanged, this, &TImageProcessDialog::SelAspectChange);
    connect(isTate, &QCheckBox::clicked, this, &TImageProcessDialog::SelAspectChange);

    auto* buttons = new QDialogButtonBox(this);
    okBtn = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル(&C)"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The spin boxes are connected after every field has its starting value and okBtn exists, so
    // those settings run no handler.
    connect(ElSpinEdit3, &QSpinBox::valueChanged, this, &TImageProcessDialog::ElSpinEdit3Change);
    connect(ElSpinEdit1, &QSpinBox::valueChanged, this, &TImageProcessDialog::ElSpinEdit1Change);
    connect(ElSpinEdit2, &QSpinBox::valueChanged, this, &TImageProcessDialog::ElSpinEdit2Change);
}

void TImageProcessDialog::SetPictureSize(int width, int height)
{
    PictureWidth = width;
    PictureHeight = height;
    // m_linking stops the width and height handlers from recomputing the percentage from these
    // values. OK goes off because the fields now hold the picture's own size.
    m_linking = true;
    ElSpinEdit1->setValue(width);
    ElSpinEdit2->setValue(height);
    m_linking = false;
    okBtn->setEnabled(false);
}

void TImageProcessDialog::ShowSizePage()
{
    m_pages->setCurrentWidget(m_sizePage);
    // Tag 0 or 254 works by percentage. Any other tag switches to the size choice and puts the
    // focus on the width.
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
    // Also returns for a change echoed from another handler, and for an unknown picture size,
    // which would divide by zero in the other handlers.
    if (m_linking || PictureWidth <= 0 || PictureHeight <= 0)
        return;
    m_linking = true;
    const int p = ElSpinEdit3->value();
    // For a 640×480 picture at 50%, the fields become 320 and 240, and UpdateOk(50, 320, 240,
    // false) enables OK.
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
    // For a 640×480 picture, a width of 1000 gives p = round(156.25) = 156 and h = round(750) =
    // 750. With the algorithm row hidden, that percentage over 100 keeps OK off.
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
    // This passes widthChanged false, so UpdateOk's check of a width beyond the picture's is not
    // applied to a height change.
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
    // Examples: exactly 100% keeps OK off, as does a width of 2 or of 5000, even though the spin
    // box allows 5000.
    bool ok = percent != 100 && width <= 4999 && height <= 4999 && width >= 3 && height >= 3;
    if (ok && widthChanged && ElAdvancedComboBox1->isHidden() && percent > 100)
        ok = false;
    okBtn->setEnabled(ok);
}

void TImageProcessDialog::ShowDarkFramePage(const QString& fileName)
{
    m_pages->setCurrentWidget(m_darkPage);
    FileEdit->setText(fileName);
    // On this page OK is enabled whatever the field holds, empty included.
    okBtn->setEnabled(true);
}

void TImageProcessDialog::FileEditButtonClick()
{
    // The dialog opens at the current text. Cancelling leaves the field as it was.
    const QString chosen = AskDarkFrame(FileEdit->text());
    if (!chosen.isEmpty())
        FileEdit->setText(chosen);
}

void TImageProcessDialog::ShowAspectPage()
{
    m_pages->setCurrentWidget(m_aspectPage);
    input->setText(QString::number(PictureWidth) + QStringLiteral("×") + QString::number(PictureHeight)
                   + AspectSuffix(PictureWidth, PictureHeight));
    // Portrait is checked when the width-to-height ratio, rounded to a percentage, is under 100.
    // For example, 480×640 gives 75 and is checked, while 640×480 gives 133 and is not. A zero
    // height leaves it clear.
    isTate->setChecked(PictureHeight > 0 && RoundInt(100.0 * PictureWidth / PictureHeight) < 100);
    {
        // Blocked so that choosing 3:2 does not draw. The single SelAspectChange below draws once,
        // even when index 3 was already current and no signal would come.
        const QSignalBlocker quiet(SelAspect);
        SelAspect->setCurrentIndex(3);
    }
    okBtn->setEnabled(true);
    SelAspectChange();
}

// CropAspect turns the list index and the portrait flag into the crop's proportions.
void TImageProcessDialog::SelAspectChange() { DrawPreRect(CropAspect(SelAspect->currentIndex(), isTate->isChecked())); }

// The picture's outline (magenta, grey edge) and the crop centred in it (white hatch, light edge).
void TImageProcessDialog::DrawPreRect(QSize aspect)
{
    QImage image(PreImage->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    const TAspectPreview p = AspectPreview(PictureWidth, PictureHeight, image.width(), image.height(), aspect);
    // An empty outline leaves the preview plain black.
    if (!p.Outline.isEmpty()) {
        QPainter painter(&image);
        painter.setPen(QColor(170, 170, 170));
        painter.setBrush(QColor(170, 0, 160));
        // A rectangle drawn with a pen covers one more pixel at its right and bottom. Shrinking
        // the rectangle by one keeps the edge inside the computed area.
        painter.drawRect(p.Outline.adjusted(0, 0, -1, -1));
        painter.setPen(QColor(221, 221, 221));
        painter.setBrush(QBrush(Qt::white, Qt::BDiagPattern));
        painter.drawRect(p.Crop.adjusted(0, 0, -1, -1));
    }
    PreImage->setPixmap(QPixmap::fromImage(image));
}
