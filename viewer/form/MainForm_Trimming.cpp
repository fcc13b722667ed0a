// Lossless trimming and selections of the shown picture: the trimming mode with its bar and aspect
// menu, the selection kept at the chosen aspect and on the grid of the shown JPEG's blocks (8 pixels
// for other pictures), what a finished selection
// does (the region's histogram, its noise figures), and saving the selected part of a JPEG without
// re-encoding it.
#include "viewer/form/MainForm.h"

#include "colour/ISONoise.h"
#include "metadata/NumText.h"
#include "picture/PictureView.h"
#include "viewer/core/LosslessJpeg.h"
#include "viewer/core/SelectionConstraint.h"
#include "viewer/frames/AskUser.h"
#include "viewer/frames/ImageProcessDialog.h"
#include "viewer/frames/ISONoiseWindow.h"
#include "viewer/frames/InfoFrame.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/StatusText.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

namespace {

// The aspect codes the aspect button cycles through, and their rows in the aspect menu.
const int kCycle[] = {saFree, saPicture, saSquare, sa54, sa43, sa32, saPaper};
const int kMenuRows[] = {0, 1, 3, 4, 5, 6, 7};

TSelCorners CornersOf(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QRect RectOf(const TSelCorners& c)
{
    return QRect(QPoint(std::min(c.X1, c.X2), std::min(c.Y1, c.Y2)),
                 QSize(std::abs(c.X2 - c.X1), std::abs(c.Y2 - c.Y1)));
}

QString SelectionText(const QRect& r)
{
    return QStringLiteral("(%1,%2)-(%3,%4)   %5x%6")
        .arg(r.left())
        .arg(r.top())
        .arg(r.left() + r.width())
        .arg(r.top() + r.height())
        .arg(r.width())
        .arg(r.height());
}

} // namespace

void TForm1::CreateTrimmingActions()
{
    AskTrim = [this](const QString& caption, const QString& text, QMessageBox::StandardButtons buttons) {
        return int(AskUser(this, caption, text, buttons,
                           buttons == QMessageBox::Ok ? QMessageBox::Warning : QMessageBox::Question));
    };
    AskTrimFile = [this](const QString& proposed) {
        return QFileDialog::getSaveFileName(this, QString(), proposed, QStringLiteral("JPEG Image(*.jpg)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    TrimSW = AddCheckAction("TrimSW", QStringLiteral("JPEG ロスレストリミング"));
    connect(TrimSW, &QAction::triggered, this, [this] { TrimSWClick(TrimSW); });
    LosslessTrimButton = AddCheckAction("ToolButton27", QStringLiteral("JPEG ロスレストリミング"));
    connect(LosslessTrimButton, &QAction::triggered, this, [this] { TrimSWClick(LosslessTrimButton); });
    NoiseInfoAction = AddAction("N23", QStringLiteral("ノイズ情報(開発中)"));
    connect(NoiseInfoAction, &QAction::triggered, this, &TForm1::N23Click);
    m_noiseWindow = new TISONoiseWindow(this);
    m_noiseWindow->hide();
}

void TForm1::ConnectTrimming()
{
    TPicturePage& page = *m_picturePage;
    TPictureView* view = page.View();
    // While a rectangle is drawn it keeps the aspect and the grid, its first corner where the drag began.
    view->SetSelectionConstraint([this, view](const QRect& r, const QPoint& anchor) {
        TSelCorners c{anchor.x(), anchor.y(), r.left() == anchor.x() ? r.left() + r.width() : r.left(),
                      r.top() == anchor.y() ? r.top() + r.height() : r.top()};
        return RectOf(
            ConstrainSelection(c, m_selAspect, view->Bitmap().width(), view->Bitmap().height(), SelectionGrid()));
    });
    connect(view, &TPictureView::SelectionChanged, this, &TForm1::ImageEn1SelectionChanging);
    connect(view, &TPictureView::SelectionFinished, this, &TForm1::ImageEn1SelectionChange);
    page.SizeButton()->setMenu(m_aspectMenu);
    page.SizeButton()->setText(QStringLiteral("フリーサイズ"));
    connect(page.SizeButton(), &QToolButton::clicked, this, &TForm1::SizeButtonClick);
    connect(page.SaveButton(), &QPushButton::clicked, this, &TForm1::ElGraphicButton1Click);
    connect(page.CloseButton(), &QToolButton::clicked, this, [this] {
        TrimSW->setChecked(false);
        TrimSWClick(TrimSW);
    });
}

bool TForm1::TrimmingOn() const { return TrimSW->isChecked(); }

// Sender R7 or LosslessTrimButton toggles the mode; TrimSW has toggled itself; any other sender (an open,
// an aspect choice) sets the mode up again as TrimSW says.
void TForm1::TrimSWClick(QObject* sender)
{
    if (sender == m_losslessTrimMenu || sender == LosslessTrimButton)
        TrimSW->setChecked(!TrimSW->isChecked());
    LosslessTrimButton->setChecked(TrimSW->isChecked());
    TPicturePage& page = *m_picturePage;
    TPictureView* view = page.View();
    if (TrimSW->isChecked()) {
        if (!AllChannelsItem->isChecked())
            CHANNEL_ALLExecute();
        if (!m_shown.OnFace())
            return;
        if (m_imageEdited) {
            if (AskTrim(QStringLiteral("確認"),
                        QStringLiteral("この処理を行うには現在の編集内容をリセットされます。よろしいですか?"),
                        QMessageBox::Yes | QMessageBox::Abort)
                != QMessageBox::Yes) {
                TrimSW->setChecked(false);
                TrimSWClick(nullptr);
                return;
            }
            m_imageEdited = false;
            Open1Click(nullptr); // the trimming mode stays on for the picture read again
        }
        view->SetMouseInteract(TPictureView::miZoom | TPictureView::miScroll | TPictureView::miSelect);
        page.TrimBar()->show();
        view->viewport()->setCursor(Qt::CrossCursor);
        page.SaveButton()->setEnabled(view->HasSelection() && CurrentIsJpeg());
        m_losslessTrimMenu->menuAction()->setCheckable(true);
        m_losslessTrimMenu->menuAction()->setChecked(true);
        ShowStatusMessage(QStringLiteral("トリミング範囲を指定してください"));
        if (page.FullScreen())
            page.ShowFloatingTool(false);
    } else {
        view->Deselect();
        view->SetMouseInteract(TPictureView::miZoom | TPictureView::miScroll);
        page.TrimBar()->hide();
        page.SetZoomCursor(false);
        ShowStatusMessage(FileExifReadoutItem->isChecked() ? m_statusHint : QString());
        m_losslessTrimMenu->menuAction()->setChecked(false);
        if (!m_openFolderPath.isEmpty()) {
            RestartFolderWatcher();
            Refresh1Click(); // a saved trimmed file shows in the list
        }
    }
}

void TForm1::SizeButtonClick()
{
    const int* at = std::find(std::begin(kCycle), std::end(kCycle), m_selAspect);
    if (at == std::end(kCycle))
        return;
    SetTrimAspect(at + 1 == std::end(kCycle) ? kCycle[0] : *(at + 1));
}

void TForm1::SetTrimAspect(int code)
{
    if (code == 25 || code == 26) {
        TrimBySize(code);
        return;
    }
    const int* at = std::find(std::begin(kCycle), std::end(kCycle), code);
    if (at == std::end(kCycle))
        return;
    if (!TrimSW->isChecked()) {
        TrimSW->setChecked(false);
        TrimSWClick(LosslessTrimButton);
    }
    const QList<QAction*> items = m_aspectMenu->actions();
    for (QAction* a : items)
        a->setChecked(false);
    const int row = kMenuRows[at - std::begin(kCycle)];
    if (row < items.size()) {
        items[row]->setChecked(true);
        m_picturePage->SizeButton()->setText(items[row]->statusTip());
    }
    m_selAspect = code;
    m_picturePage->View()->Deselect();
    m_picturePage->SaveButton()->setEnabled(false);
}

// A centred region chosen by its share of the picture (25) or by its size in pixels (26).
void TForm1::TrimBySize(int code)
{
    TImageProcessDialog dialog(this);
    if (!AllChannelsItem->isChecked())
        CHANNEL_ALLExecute();
    TPictureView* view = m_picturePage->View();
    const int w = view->Bitmap().width(), h = view->Bitmap().height();
    if (w <= 0 || h <= 0)
        return;
    dialog.SetPictureSize(w, h);
    dialog.ElRadioButton1->setChecked(true);
    dialog.setWindowTitle(QStringLiteral("視野率/サイズ指定"));
    dialog.Label11->setText(QStringLiteral("視野率／サイズを指定して範囲選択します"));
    dialog.ElAdvancedComboBox1->setCurrentIndex(4);
    dialog.ElAdvancedComboBox1->hide();
    dialog.Label17->hide();
    dialog.ElSpinEdit3->setMaximum(100);
    dialog.Tag = code == 25 ? 254 : 253;
    dialog.ElSpinEdit3->setValue(std::clamp(m_settings.setup_lossless_per, 0, 100));
    dialog.ShowSizePage();
    if (!RunDialog(dialog))
        return;
    SetTrimAspect(saPicture);
    double rw = dialog.ElSpinEdit1->value(), rh = dialog.ElSpinEdit2->value();
    if (dialog.ElRadioButton1->isChecked()) {
        const int p = dialog.ElSpinEdit3->value();
        rw = w * p / 100.0;
        rh = h * p / 100.0;
        m_settings.setup_lossless_per = p;
    }
    int x1 = int(RoundHalfEven(w / 2.0 - rw / 2)), y1 = int(RoundHalfEven(h / 2.0 - rh / 2));
    int x2 = int(RoundHalfEven(w / 2.0 + rw / 2)), y2 = int(RoundHalfEven(h / 2.0 + rh / 2));
    // A JPEG is cut at its blocks: the region keeps its size and moves to the nearest block (inside
    // the part a turn keeps), so that the saved file is the region shown.
    if (const TSelGrid g = SelectionGrid(); g.Blocks && CurrentIsJpeg()) {
        const auto place = [](int& a, int& b, int origin, int step, int limit) {
            const int size = std::min(b - a, limit - origin);
            a = origin + int(RoundHalfEven(double(a - origin) / step)) * step;
            while (a > origin && a + size > limit)
                a -= step;
            a = std::max(a, origin);
            b = a + size;
        };
        place(x1, x2, g.X0, g.StepX, w);
        place(y1, y2, g.Y0, g.StepY, h);
    }
    {
        const QSignalBlocker quiet(view);
        view->SetSelection(QRect(x1, y1, x2 - x1, y2 - y1));
    }
    view->viewport()->update();
    m_picturePage->SaveButton()->setEnabled(view->HasSelection() && CurrentIsJpeg());
    if (view->HasSelection())
        ShowStatusMessage(SelectionText(view->Selection()));
}

// What the picture view is about to show. Its file id and a JPEG's block grid, for the trim, come
// from the loader, which reads them before the picture (PictureNoted); until then there are none.
void TForm1::NoteShownPicture(const TImageCache& e) { m_shownJpeg = TShownJpeg{e.Path, {}}; }

void TForm1::PictureNoted(std::uint64_t, int, const TShownJpeg& shown)
{
    if (shown.Path == m_shownJpeg.Path)
        m_shownJpeg = shown;
}

// The grid a selection snaps to: the blocks of the shown JPEG as it is shown (turned and flipped
// as its entry says), when the view shows it whole; else 8 pixels.
TSelGrid TForm1::SelectionGrid()
{
    if (!m_shownJpeg.HasGrid)
        return {};
    TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
    if (!e || e->Path != m_shownJpeg.Path || !IsJpegKind(e->Kind))
        return {};
    const TTrimGrid g = ShownTrimGrid(m_shownJpeg, e->Rotation, e->Flip != 0, e->Mirror != 0);
    const QImage& shown = m_picturePage->View()->Bitmap();
    const QSize whole = e->Rotation % 2 != 0 ? QSize(m_shownJpeg.Height, m_shownJpeg.Width)
                                             : QSize(m_shownJpeg.Width, m_shownJpeg.Height);
    if (shown.size() != whole)
        return {};
    return TSelGrid{g.Area.x(), g.Area.y(), g.StepX, g.StepY, true};
}

bool TForm1::CurrentIsJpeg()
{
    TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
    return e && IsJpegKind(e->Kind);
}

void TForm1::ImageEn1SelectionChanging()
{
    const TPictureView* view = m_picturePage->View();
    if (TrimSW->isChecked() && view->HasSelection())
        ShowStatusMessage(SelectionText(view->Selection()));
}

// A rectangle has been drawn: kept at the aspect and on the grid (square on its larger extent for
// 1:1), then its histogram is counted and, while the noise window is shown, its noise figures.
void TForm1::ImageEn1SelectionChange()
{
    TPicturePage& page = *m_picturePage;
    TPictureView* view = page.View();
    if (CurrentIsJpeg())
        page.SaveButton()->setEnabled(view->HasSelection());
    else
        ShowStatusMessage(QStringLiteral("このファイルはロスレストリミングに対応していません"));
    if (!view->HasSelection())
        return;
    TSelCorners c = ConstrainSelection(CornersOf(view->Selection()), m_selAspect, view->Bitmap().width(),
                                       view->Bitmap().height(), SelectionGrid());
    if (m_selAspect == saSquare) {
        if (c.Y2 - c.Y1 < c.X2 - c.X1)
            c.Y2 = c.Y1 + (c.X2 - c.X1);
        else
            c.X2 = c.X1 + (c.Y2 - c.Y1);
    }
    {
        const QSignalBlocker quiet(view);
        view->SetSelection(RectOf(c));
    }
    view->viewport()->update();
    RecalcHistogram(GetCurrentIndex(), true);
    if (m_noiseWindow->isVisible())
        ShowNoiseStatistics();
}

// The noise figures of the selection, from the unchanged picture when it is the shown one's size.
void TForm1::ShowNoiseStatistics()
{
    const TPictureView* view = m_picturePage->View();
    const QRect r = view->Selection();
    const QImage& source = m_picturePage->m_sourceImage;
    const QImage& picture = !source.isNull() && source.size() == view->Bitmap().size() ? source : view->Bitmap();
    const bool adobe = AdobeRgbReadoutSpace->isChecked();
    TNoiseStatistics s;
    CalcNoiseStatistics(picture, adobe ? 1 : 0, r.left(), r.top(), r.left() + r.width(), r.top() + r.height(), s,
                        false);
    QStringList lines;
    lines << QStringLiteral("選択範囲:")
                 + DelphiFormat(u"(%4d,%4d)-(%4d,%4d)",
                                {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    lines << (adobe ? QStringLiteral("色空間:AdobeRGB") : QStringLiteral("色空間:sRGB"));
    lines << QString() << QStringLiteral("平均値")
          << DelphiFormat(u"  L:%4.2f a:%4.2f b:%4.2f", {s.LMean, s.AMean, s.BMean});
    lines << QString() << QStringLiteral("標準偏差")
          << DelphiFormat(u"  L:%2.4f a:%2.4f b:%2.4f", {s.LDeviation, s.ADeviation, s.BDeviation});
    m_noiseWindow->Memo1()->setPlainText(lines.join(QLatin1Char('\n')));
}

// The noise window, docked in the information side over the information tree from then on; the
// information side is brought up when it is hidden (as the picture view starts), so the window the
// user asked for is in sight.
void TForm1::N23Click()
{
    if (!m_infoPanel->isVisibleTo(this))
        Action_ShowInfoExecute();
    if (m_noiseWindow->parentWidget() != m_infoFrame) {
        m_noiseWindow->setParent(m_infoFrame, Qt::Widget);
        m_infoFrame->installEventFilter(this);
    }
    m_noiseWindow->setGeometry(m_infoFrame->rect());
    m_noiseWindow->show();
    m_noiseWindow->raise();
}

bool TForm1::NoiseWindowFollows(QObject* watched, QEvent* e)
{
    if (watched == m_infoFrame && e->type() == QEvent::Resize && m_noiseWindow->parentWidget() == m_infoFrame)
        m_noiseWindow->setGeometry(m_infoFrame->rect());
    return false;
}

// Saves the selected part of the current JPEG as a new file, asking before it replaces one.
void TForm1::ElGraphicButton1Click()
{
    const TPictureView* view = m_picturePage->View();
    if (WaitForWholePicture([this] { ElGraphicButton1Click(); }) || m_shown.Loading() || !view->HasSelection())
        return;
    QString path;
    std::int64_t thumbOffset = 0, thumbLength = 0;
    int rotation = 0;
    bool flip = false, mirror = false;
    {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e)
            return;
        path = e->Path;
        rotation = e->Rotation;
        flip = e->Flip != 0;
        mirror = e->Mirror != 0;
        if (e->Exif) {
            thumbOffset = e->Exif->ThumbOffset;
            thumbLength = e->Exif->ThumbLength;
        }
    }
    m_notify->Stop(); // started again when trimming ends
    const QFileInfo info(path);
    const QString proposed = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("_TRIM.jpg");
    const QString dest = AskTrimFile(proposed);
    if (dest.isEmpty())
        return;
    if (QFileInfo::exists(dest)
        && AskTrim(QStringLiteral("名前を付けて保存"), dest + QStringLiteral(" は既に存在します。置き換えますか?"),
                   QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
        return;
    // The rectangle of the picture shown, cut from the file only while it is the one shown.
    const TSafeFileId shown = m_shownJpeg.Path == path ? m_shownJpeg.Stamp : TSafeFileId{};
    const TTrimResult r = LossLessTrim(path, dest, thumbOffset, thumbLength, rotation, flip, mirror,
                                       view->Selection(), shown,
                                       [this](const QString& label) { m_task->SetText(label, true); });
    m_task->SetText(QString());
    if (!r.Message.isEmpty()) // a failure, or a file saved but not yet safely on the disk
        AskTrim(QStringLiteral("ロスレス回転"), r.Message, QMessageBox::Ok);
}
