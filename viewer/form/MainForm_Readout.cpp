// The status bar's read-outs in the picture view: the pixel under the pointer in RGB, L*a*b* and
// L*u*v*, the file and Exif text, and the status menu that chooses among them.
#include "viewer/form/MainForm.h"

#include "picture/PictureView.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/StatusText.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolButton>

void TForm1::CreateReadoutActions()
{
    m_statPopup = AddMenu("StatPopup");
    FileExifReadoutItem = AddCheckAction("Exif3", QStringLiteral("ファイル/Exif情報"));
    RgbReadoutItem = AddCheckAction("N49", QStringLiteral("ピクセル情報(RGB)"));
    LabReadoutItem = AddCheckAction("sRGB1", QStringLiteral("ピクセル情報(Lab)"));
    LuvReadoutItem = AddCheckAction("Luv1", QStringLiteral("ピクセル情報(Luv)"));
    for (QAction* a : {FileExifReadoutItem, RgbReadoutItem, LabReadoutItem, LuvReadoutItem})
        connect(a, &QAction::triggered, this, [this, a] { StatusChoiceClick(a); });
    SrgbReadoutSpace = AddCheckAction("sRGB2", QStringLiteral("sRGB"));
    AdobeRgbReadoutSpace = AddCheckAction("LabAdobeRGB1", QStringLiteral("AdobeRGB"));
    connect(SrgbReadoutSpace, &QAction::triggered, this, [this] {
        SrgbReadoutSpace->setChecked(true);
        AdobeRgbReadoutSpace->setChecked(false);
        m_settings.status_adobergb = false;
    });
    connect(AdobeRgbReadoutSpace, &QAction::triggered, this, [this] {
        AdobeRgbReadoutSpace->setChecked(true);
        SrgbReadoutSpace->setChecked(false);
        m_settings.status_adobergb = true;
    });
    CopyReadoutItem = AddAction("Copy2", QStringLiteral("コピー(&C)"));
    connect(CopyReadoutItem, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(m_statusBarIn->text()); });

    // The menu button before the status text; the text's own context menu and double click.
    m_statImg = new QToolButton(this);
    m_statImg->setObjectName(QStringLiteral("StatImg"));
    m_statImg->setText(QStringLiteral("▼"));
    m_statImg->setAutoRaise(true);
    m_statImg->hide();
    connect(m_statImg, &QToolButton::clicked, this, [this] { m_statPopup->popup(QCursor::pos()); });
    statusBar()->insertWidget(0, m_statImg);
    m_statusBarIn->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_statusBarIn, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_statPopup->popup(m_statusBarIn->mapToGlobal(p)); });
    m_statusBarIn->installEventFilter(this);
}

// The status menu's check marks as the read-out takes them (read on every pointer move).
TReadoutChoice TForm1::ReadoutChoice() const
{
    TReadoutChoice c;
    c.Exif = FileExifReadoutItem->isChecked();
    c.Rgb = RgbReadoutItem->isChecked();
    c.Lab = LabReadoutItem->isChecked();
    c.Luv = LuvReadoutItem->isChecked();
    c.AdobeRgb = AdobeRgbReadoutSpace->isChecked();
    return c;
}

void TForm1::ImageEn1MouseMove(int x, int y)
{
    TPicturePage& page = *m_picturePage;
    TPictureView* view = page.View();
    if (page.FullScreen()) {
        if (y < 100)
            page.ShowFloatingTool(true);
        else if (!m_zoomPreviewTimer.isActive())
            page.ShowFloatingTool(false);
        statusBar()->setVisible(y > view->viewport()->height() - 100);
    }
    if (!m_shown.OnFace() || m_shown.Failed() || view->IsPartial())
        return; // rows still being read are not looked at
    const QImage& picture = page.m_sourceImage.isNull() ? view->Bitmap() : page.m_sourceImage;
    if (const auto text = PixelReadoutText(ReadoutChoice(), m_statusHint, picture, view->XScr2Bmp(x),
                                           view->YScr2Bmp(y)))
        m_statusBarIn->setText(*text);
}

void TForm1::StatusChoiceClick(QAction* item)
{
    // Qt has already toggled the item's check.
    if (item == FileExifReadoutItem) {
        if (item->isChecked()) {
            m_statusBarIn->setFont(font());
            m_statusBarIn->setText(m_statusHint);
        } else {
            m_statusBarIn->clear();
        }
    } else if (item->isChecked() && m_shown.OnFace()) {
        m_statusBarIn->clear();
    }
    m_settings.status_exif = FileExifReadoutItem->isChecked();
    m_settings.status_rgb = RgbReadoutItem->isChecked();
    m_settings.status_lab = LabReadoutItem->isChecked();
    m_settings.status_luv = LuvReadoutItem->isChecked();
    StatusFontRule();
}

// A fixed-pitch font keeps the read-out's columns still; the file and Exif text alone keeps the form's.
void TForm1::StatusFontRule()
{
    const TReadoutChoice c = ReadoutChoice();
    const bool readouts = !c.Exif || c.Rgb || c.Lab || c.Luv;
    m_statusBarIn->SetKeepEnd(readouts);
    if (readouts) {
        QFont f(QStringLiteral("ＭＳ ゴシック"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
        m_statusBarIn->setFont(f);
    } else {
        m_statusBarIn->setFont(font());
        m_statusBarIn->setText(m_statusHint);
    }
}

// A double click on the status text in the picture view switches between the file text and the
// RGB read-out.
bool TForm1::StatusTextDoubleClick(QObject* watched, QEvent* e)
{
    if (watched != m_statusBarIn || e->type() != QEvent::MouseButtonDblClick || !m_shown.OnFace())
        return false;
    (FileExifReadoutItem->isChecked() ? RgbReadoutItem : FileExifReadoutItem)->trigger();
    return true;
}
