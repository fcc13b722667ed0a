// Processing of the shown picture in memory: noise removal with a dark frame, the fixed-aspect
// crop, the colour adjustment and resizing, each on a worker with progress that shows its result
// only once it is complete; the save of the shown picture and its copy to the clipboard. The file
// itself is never touched; the result lives in the view until the next open.
#include "viewer/form/MainForm.h"

#include "colour/ColourAdjustment.h"
#include "formats/JpegDecode.h"
#include "picture/ImageIO.h"
#include "picture/PictureView.h"
#include "platform/SafeFile.h"
#include "viewer/core/DisplayTurn.h"
#include "viewer/core/PictureProcess.h"
#include "viewer/frames/AskUser.h"
#include "viewer/frames/ImageAdjustment.h"
#include "viewer/frames/ImageProcessDialog.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/PictureProcessor.h"
#include "viewer/frames/SaveOptionsDialog.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>


void TForm1::CreateProcessActions()
{
    AskKeepByDefault = [this](const QString& caption, const QString& text) {
        return int(AskUser(this, caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning,
                           QMessageBox::No));
    };
    AddMenu("Process1", QStringLiteral("画像処理(&I)"));
    NoiseReduction = AddAction("NoiseReduction", QStringLiteral("長時間露光ノイズ除去(&N)"));
    connect(NoiseReduction, &QAction::triggered, this, &TForm1::NoiseReductionClick);
    AspectTrimAction = AddAction("N56", QStringLiteral("アスペクト比固定トリミング(&A)"));
    connect(AspectTrimAction, &QAction::triggered, this, &TForm1::N56Click);
    AdjustPictureAction = AddAction("aaa1", QStringLiteral("画像補正(&P)"));
    connect(AdjustPictureAction, &QAction::triggered, this, &TForm1::aaa1Click);
    ResizeAction = AddAction("N65", QStringLiteral("拡大縮小(&Z)"));
    connect(ResizeAction, &QAction::triggered, this, &TForm1::N65Click);
    SaveChannelAction = AddAction("N55", QStringLiteral("現在のチャンネルを保存(&S)"), QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveChannelAction->setEnabled(false); // until the first open
    connect(SaveChannelAction, &QAction::triggered, this, &TForm1::N55Click);
    CopyAsImageAction = AddAction("C1", QStringLiteral("画像としてコピー(&I)"));
    connect(CopyAsImageAction, &QAction::triggered, this, &TForm1::CopyAsImage);

    m_processor = new TPictureProcessor(this);
    connect(m_processor, &TPictureProcessor::Progress, this, &TForm1::ProcessProgress);
    connect(m_processor, &TPictureProcessor::Finished, this, &TForm1::ProcessFinished);

    AskSaveOptions = [this](TSaveChoice& choice) {
        QString filter;
        QString name = QFileDialog::getSaveFileName(
            this, QString(), choice.FileName,
            QStringLiteral("JPEG Bitmap (JPG) (*.jpg);;TIFF Bitmap (TIF) (*.tif);;Windows Bitmap (BMP) (*.bmp);;"
                           "PaintBrush (PCX) (*.pcx);;Portable Network Graphics (PNG) (*.png)"),
            &filter, QFileDialog::DontConfirmOverwrite);
        if (name.isEmpty())
            return false;
        if (QFileInfo(name).suffix().isEmpty()) {
            // The chosen kind's extension, "(*.jpg)" at the end of the filter.
            const qsizetype dot = filter.lastIndexOf(QLatin1String("*."));
            name += dot >= 0 ? filter.mid(dot + 1).chopped(1) : QStringLiteral(".jpg");
        }
        choice.FileName = name;
        return ::AskSaveOptions(this, choice.Picture, name, choice.Options);
    };
}

bool TForm1::ProcessBusy() const { return m_processor->Busy(); }

void TForm1::AbortProcessing()
{
    if (!m_processor->Busy())
        return;
    m_processor->Abort();
    m_processApplied = nullptr;
    m_task->SetText(QString());
    m_task->SetGauge(0, 100);
}

void TForm1::ProcessingAfterOpen()
{
    AbortProcessing();
    SaveChannelAction->setEnabled(true);
    m_openCrop = QRect();
    m_onlyCropped = true;
}

// An unchanged picture turns with its entry; a processed one is no longer the part of the file
// that the crop says.
void TForm1::ProcessingAfterTurn()
{
    if (m_imageEdited)
        m_onlyCropped = false;
    else
        m_openCrop = QRect();
}

// What every processing command does first: nothing while a step runs, or without a picture; a
// command given while the whole picture is still coming runs again (Again) once it is there;
// trimming mode ends and the plain picture is shown again.
bool TForm1::ProcessPrologue(std::function<void()> again)
{
    if (WaitForWholePicture(std::move(again)))
        return false;
    if (m_shown.Loading() || m_processor->Busy() || !m_shown.OnFace() || m_shown.Failed())
        return false;
    if (TrimSW->isChecked())
        TrimSWClick(m_losslessTrimMenu);
    if (!AllChannelsItem->isChecked())
        CHANNEL_ALLExecute();
    const QImage& shown = m_picturePage->View()->Bitmap();
    return !shown.isNull() && shown.format() == QImage::Format_BGR888 && !m_picturePage->View()->IsPartial();
}

// Runs Work on a worker with a copy-free view of the shown picture; its result replaces the shown
// picture and the kept unchanged copy together, and Applied does the command's bookkeeping then.
void TForm1::StartProcessing(const QString& label, std::function<bool(QImage&, const TProcessControl&)> work,
                             std::function<void()> applied)
{
    m_processFrom = m_picturePage->View()->Bitmap().cacheKey();
    m_processApplied = std::move(applied);
    m_task->SetText(label, true);
    m_task->SetGauge(0, 100, true);
    m_processor->Start(std::move(work));
}

void TForm1::ProcessProgress(std::uint64_t, int percent) { m_task->SetGauge(percent, 100); }

void TForm1::ProcessFinished(std::uint64_t, bool ok, const QImage& result)
{
    m_task->SetText(QString());
    m_task->SetGauge(0, 100);
    std::function<void()> applied = std::move(m_processApplied);
    m_processApplied = nullptr;
    TPictureView* view = m_picturePage->View();
    // A result is shown only over the picture it was made from.
    if (!ok || !m_shown.OnFace() || view->Bitmap().cacheKey() != m_processFrom)
        return;
    m_imageEdited = true;
    view->SetBitmap(result);
    m_picturePage->m_sourceImage = result;
    if (applied)
        applied();
    view->viewport()->update();
}

// ---- the commands ----------------------------------------------------------------------------------

void TForm1::NoiseReductionClick()
{
    if (!ProcessPrologue([this] { NoiseReductionClick(); }))
        return;
    TImageProcessDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("長時間露光ノイズ除去"));
    dialog.ShowDarkFramePage(m_darkFrameName);
    if (!RunDialog(dialog))
        return;
    m_darkFrameName = dialog.FileEdit->text();
    const int threshold = dialog.ElTrackBar1->value();
    // The dark frame is turned and flipped as the picture is shown, so that pixel meets pixel.
    TEntryTurn turn;
    if (TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex()))
        turn = {e->Rotation, e->Flip != 0, e->Mirror != 0};
    m_task->SetText(QStringLiteral("ノイズ除去"), true);
    QImage dark;
    const bool read = !m_darkFrameName.isEmpty() && LoadImageFile(m_darkFrameName, dark);
    if (read)
        dark = ApplyEntryTurn(dark, turn.Rotation, turn.Flip, turn.Mirror);
    m_task->SetText(QString());
    const QImage shown = m_picturePage->View()->Bitmap();
    if (!read || dark.isNull()) {
        AskTrim(QStringLiteral("Error"), QStringLiteral("ノイズ画像を読み込めないため処理できませんでした。"),
                QMessageBox::Ok);
        return;
    }
    if (dark.size() != shown.size()) {
        AskTrim(QStringLiteral("Error"), QStringLiteral("画像の解像度が違うため処理できませんでした。"), QMessageBox::Ok);
        return;
    }
    StartProcessing(
        QStringLiteral("ノイズ除去"),
        [shown, dark, threshold](QImage& result, const TProcessControl& control) {
            result = shown.copy();
            return !result.isNull() && RemoveDarkFrameNoise(result, dark, threshold, control);
        },
        [this] { m_onlyCropped = false; });
}

void TForm1::N56Click()
{
    if (!ProcessPrologue([this] { N56Click(); }))
        return;
    const QImage shown = m_picturePage->View()->Bitmap();
    TImageProcessDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("アスペクト比固定トリミング"));
    dialog.PictureWidth = shown.width();
    dialog.PictureHeight = shown.height();
    dialog.ShowAspectPage();
    if (!RunDialog(dialog))
        return;
    const QRect crop = FixedAspectCrop(shown.width(), shown.height(),
                                       CropAspect(dialog.SelAspect->currentIndex(), dialog.isTate->isChecked()));
    if (crop.isEmpty())
        return;
    StartProcessing(
        QStringLiteral("アスペクト比固定トリミング"),
        [shown, crop](QImage& result, const TProcessControl&) {
            result = shown.copy(crop);
            return !result.isNull();
        },
        [this, crop] { m_openCrop = m_openCrop.isNull() ? crop : crop.translated(m_openCrop.topLeft()); });
}

void TForm1::aaa1Click()
{
    if (!ProcessPrologue([this] { aaa1Click(); }))
        return;
    QString path;
    bool jpeg = false;
    TEntryTurn turn;
    {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e)
            return;
        path = e->Path;
        jpeg = IsJpegKind(e->Kind);
        turn = {e->Rotation, e->Flip != 0, e->Mirror != 0};
    }
    const QImage shown = m_picturePage->View()->Bitmap();
    TImageAdjustment dialog(this);
    // The preview is the shown picture in small, turned and processed as it is.
    dialog.SetPreview(shown.scaled(177, 133, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    dialog.Button1Click();
    if (!RunDialog(dialog))
        return;
    const TColorAdjustParams params = dialog.Params();
    // From the file's YCbCr samples (no clipping between them and the adjustment) while the shown
    // picture is still the file's, at most cropped: turned, flipped and cropped as it is shown.
    const bool raw = dialog.direct->isChecked() && jpeg && m_onlyCropped;
    const QRect crop = m_openCrop;
    StartProcessing(
        QStringLiteral("画像補正中"),
        [shown, raw, path, turn, crop, params](QImage& result, const TProcessControl& control) {
            if (!raw) {
                AdjustColors(shown, result, false, params);
                return !result.isNull();
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            QImage samples;
            std::atomic<bool> stop {false};
            TDecodeProgress progress;
            progress.Aborting = &stop;
            progress.OnProgress = [&](QObject*, int percent) {
                if (control.Aborted())
                    stop.store(true);
                if (control.OnProgress)
                    control.OnProgress(percent * 8 / 10);
            };
            LoadJpegYCbCr(file, samples, progress);
            if (stop.load() || samples.isNull())
                return false;
            samples = ApplyEntryTurn(samples, turn.Rotation, turn.Flip, turn.Mirror);
            if (!crop.isNull())
                samples = samples.copy(crop);
            if (samples.size() != shown.size())
                return false;
            AdjustColors(samples, result, true, params);
            return !result.isNull();
        },
        [this] { m_onlyCropped = false; });
}

void TForm1::N65Click()
{
    if (!ProcessPrologue([this] { N65Click(); }))
        return;
    const QImage shown = m_picturePage->View()->Bitmap();
    TImageProcessDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("拡大縮小"));
    dialog.SetPictureSize(shown.width(), shown.height());
    dialog.ElRadioButton1->setChecked(true);
    dialog.ElAdvancedComboBox1->setCurrentIndex(rfBSpline);
    dialog.ShowSizePage();
    if (!RunDialog(dialog))
        return;
    const int w = dialog.ElSpinEdit1->value(), h = dialog.ElSpinEdit2->value();
    const int filter = dialog.ElAdvancedComboBox1->currentIndex();
    StartProcessing(
        QStringLiteral("拡大縮小"),
        [shown, w, h, filter](QImage& result, const TProcessControl& control) {
            return ResamplePicture(shown, result, w, h, filter, control);
        },
        [this] { m_onlyCropped = false; });
}

// Writes the shown picture (processed, or the channel shown) to a file of the user's choice,
// asking before it replaces one; a failed save leaves any file of that name as it was.
void TForm1::N55Click()
{
    if (WaitForWholePicture([this] { N55Click(); }))
        return;
    if (m_shown.Loading() || m_processor->Busy() || !m_shown.OnFace() || m_shown.Failed())
        return;
    TPictureView* view = m_picturePage->View();
    if (view->Bitmap().isNull() || view->IsPartial())
        return;
    TSaveChoice choice;
    choice.Picture = view->Bitmap();
    constexpr int k72Dpi = 2835; // dots per metre
    if (choice.Picture.dotsPerMeterX() <= 0)
        choice.Picture.setDotsPerMeterX(k72Dpi);
    if (choice.Picture.dotsPerMeterY() <= 0)
        choice.Picture.setDotsPerMeterY(k72Dpi);
    QString shownFile;
    if (TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex())) {
        shownFile = e->Path;
        const QFileInfo info(e->Path);
        choice.FileName = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".jpg");
    }
    if (!m_saveOptions.Ask(choice.Options, [&] { return AskSaveOptions(choice) && !choice.FileName.isEmpty(); }))
        return;
    TSaveControl control;
    control.ConfirmReplace = [this, shownFile](const QString& path) {
        const QString caption = QStringLiteral("現在のチャンネルを保存");
        // The picture's own file (also by another path to it): the camera's original with its Exif
        // would give way to the shown picture, which carries none. Enter keeps it.
        if (!shownFile.isEmpty() && CheckNotSameFile(path, shownFile).Status == TSafeStatus::SameFile)
            return AskKeepByDefault(caption, path + QStringLiteral(" は表示中の画像のファイルです。\n置き換えると、元のファイル"
                                                                   "（Exif 情報などを含む）は失われます。置き換えますか?"))
                == QMessageBox::Yes;
        return AskTrim(caption, path + QStringLiteral(" は既に存在します。置き換えますか?"), QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
    m_task->SetText(QStringLiteral("現在のチャンネルを保存"), true);
    const TSaveResult r = SavePicture(choice.Picture, choice.FileName, choice.Options, control);
    m_task->SetText(QString());
    if (r.Status == TSaveStatus::Failed)
        AskTrim(QStringLiteral("現在のチャンネルを保存"),
                QStringLiteral("保存できませんでした。\n") + (r.Message.isEmpty() ? choice.FileName : r.Message),
                QMessageBox::Ok);
    else if (r.Ok() && !r.Message.isEmpty()) // saved, but not yet safely on the disk
        AskTrim(QStringLiteral("現在のチャンネルを保存"), r.Message, QMessageBox::Ok);
}

void TForm1::CopyAsImage()
{
    WithPicture([this] {
        const QImage& shown = m_picturePage->View()->Bitmap();
        if (!shown.isNull() && !m_picturePage->View()->IsPartial())
            QGuiApplication::clipboard()->setImage(shown);
    });
}
