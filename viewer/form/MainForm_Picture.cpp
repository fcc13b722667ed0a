// The picture view: opening the current entry on the loader with the live preview of quick steps,
// the end of a load, switching between the browser and the picture face, returning, fit and zoom,
// full screen and the picture's pop-up menu.
#include "viewer/form/MainForm.h"

#include "viewer/core/ChannelDisplay.h"

#include "metadata/NumText.h"
#include "picture/PictureView.h"
#include "viewer/frames/HistogramFrame.h"
#include "viewer/frames/PictureLoader.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/StatusText.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

namespace {
const int kZoomSetTags[] = {1000, 500, 250, 150, 75, 25};
} // namespace

void TForm1::CreatePictureActions()
{
    connect(m_loader, &TPictureLoader::RowsTarget, this, &TForm1::PictureRowsTarget);
    connect(m_loader, &TPictureLoader::StandIn, this, &TForm1::PictureStandIn);
    connect(m_loader, &TPictureLoader::Progress, this, &TForm1::PictureProgress);
    connect(m_loader, &TPictureLoader::Finished, this, &TForm1::PictureLoaded);
    connect(m_loader, &TPictureLoader::Noted, this, &TForm1::PictureNoted);

    Open1 = AddAction("Open1", QStringLiteral("表示(&O)"));
    connect(Open1, &QAction::triggered, this, [this] { Open1Click(Open1); });
    // Of the two "戻る" on Esc the view menu's is made first and answers the key.
    ReturnViewMenu = AddAction("N5", QStringLiteral("戻る(E&SC)"), QKeySequence(Qt::Key_Escape));
    ReturnViewMenu->setEnabled(false);
    connect(ReturnViewMenu, &QAction::triggered, this, &TForm1::ReturnFromPicture);
    ReturnPicturePopup = AddAction("N15", QStringLiteral("戻る(&E)"), QKeySequence(Qt::Key_Escape));
    connect(ReturnPicturePopup, &QAction::triggered, this, &TForm1::ReturnFromPicture);
    FullScreenAction = AddCheckAction("N46", QStringLiteral("全画面表示(&F)"), QKeySequence(Qt::Key_F11));
    connect(FullScreenAction, &QAction::triggered, this, [this] { FullScreenClick(); });
    AutoFit1 = AddAction("AutoFit1", QStringLiteral("サイズ自動調整(&A)"));
    connect(AutoFit1, &QAction::triggered, this, &TForm1::AutoFit1Click);
    ActualSizeViewMenu = AddAction("N1002", QStringLiteral("100%"));
    connect(ActualSizeViewMenu, &QAction::triggered, this, [this] { ZoomSet(100); });
    m_zset = AddMenu("ZSet", QStringLiteral("倍率指定(&S)"));
    for (int tag : kZoomSetTags) {
        const QByteArray name = "Zoom" + QByteArray::number(tag);
        connect(AddAction(name.constData(), QStringLiteral("%1%").arg(tag)), &QAction::triggered, this,
                [this, tag] { ZoomSet(tag); });
    }

    // The picture's tool bar.
    Return = AddAction("Return", QStringLiteral("戻る"));
    connect(Return, &QAction::triggered, this, &TForm1::ReturnFromPicture);
    FitView = AddAction("FitView", QStringLiteral("全体"));
    connect(FitView, &QAction::triggered, this, &TForm1::AutoFit1Click);
    Actual = AddAction("Actual", QStringLiteral("100%"));
    Actual->setData(100);
    connect(Actual, &QAction::triggered, this, [this] { ZoomSet(100); });
    FullScreen = AddCheckAction("FullScreen", QStringLiteral("全画面"));
    connect(FullScreen, &QAction::triggered, this, [this] { FullScreenClick(); });
    BrowserFullScreenButton = AddAction("ToolButton28", QStringLiteral("全画面表示"));
    connect(BrowserFullScreenButton, &QAction::triggered, this, [this] { FullScreenClick(); });

    // The picture's pop-up menu; its display sub-menus copy the view menu's when it opens.
    m_picturePopup = AddMenu("PopupMenu3");
    MarkPicturePopupItem = AddCheckAction("S2", QStringLiteral("選択(&T)"));
    connect(MarkPicturePopupItem, &QAction::triggered, this, &TForm1::CheckMarkClick);
    m_pictureChannelsMenu = AddMenu("Channels2", QStringLiteral("チャンネル(&C)"));
    m_pictureRegionMenu = AddMenu("ColorRegionMenu", QStringLiteral("飛び判定(&T)"));
    connect(m_picturePopup, &QMenu::aboutToShow, this, [this] {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e)
            return;
        MarkPicturePopupItem->setChecked(e->Marked == 1);
        if (m_pictureRegionMenu->actions().isEmpty())
            CloneMenuItems(m_viewRegionMenu, m_pictureRegionMenu, true);
        m_pictureChannelsMenu->clear();
        // All but the separator and the three channel extractions.
        QMenu all;
        const QList<QAction*> items = m_viewChannelsMenu->actions();
        for (int i = 0; i < items.size(); ++i)
            if (i < 2 || i > 5)
                all.addAction(items[i]);
        CloneMenuItems(&all, m_pictureChannelsMenu, true);
        m_pictureRegionMenu->setEnabled(m_viewRegionMenu->isEnabled());
        m_pictureChannelsMenu->setEnabled(m_viewChannelsMenu->isEnabled());
    });
}

void TForm1::WithPicture(std::function<void()> command)
{
    if (m_shown.Ready()) {
        command();
        return;
    }
    m_shown.Wait(std::move(command));
    // A load of the current entry already under way (its stand-in perhaps on screen) is waited for.
    if (m_shown.Loading() && m_shown.Index() == GetCurrentIndex() && !m_shown.ReloadPending())
        return;
    Open1Click(nullptr);
}

bool TForm1::WaitForWholePicture(std::function<void()> command)
{
    if (!m_shown.Loading() || !m_shown.OnFace())
        return false;
    WithPicture(std::move(command));
    return true;
}

// ---- opening -------------------------------------------------------------------------------------

void TForm1::Open1Click(QObject* sender)
{
    AbortProcessing();
    if (!m_shown.Loading())
        m_cmsRemembered = ColorManagement->isChecked();
    m_picturePage->ResetDisplays();
    m_histogramTimer.stop();
    const int index = GetCurrentIndex();
    if (index < 0) {
        m_loader->Abort();
        return;
    }
    QSlider* track = m_picturePage->FileTrack();
    {
        const QSignalBlocker block(track);
        track->setMaximum(std::max(0, m_fileCount - 1));
        track->setEnabled(m_fileCount != 1);
        track->setValue(index);
    }
    TEntryLock e = LockEntry(*m_fileList, index);
    if (!e)
        return;
    ShowCaption(e->Path);
    m_openFromCommand = sender != nullptr;
    if (m_shown.Loading()) {
        // The running load ends as failed and its end reloads whatever entry is current then.
        m_loader->Abort();
        m_shown.SetReloadPending(true);
        m_shown.SetOpenFromFace(m_shown.OnFace());
        SetTaskText(QStringLiteral("リアルタイムプレビュー"));
        return;
    }
    m_shown.SetOpenFromFace(m_shown.OnFace());
    StartPictureLoad(*e, index);
}

void TForm1::StartPictureLoad(const TImageCache& e, int index)
{
    m_shown.Request(index, e.Path, m_shown.OpenFromFace());
    TPictureRequest request;
    request.Path = e.Path;
    request.Index = index;
    request.Rotation = e.Rotation;
    request.Flip = e.Flip != 0;
    request.Mirror = e.Mirror != 0;
    // Quick stepping shows the rows of a JPEG as they are decoded.
    request.LivePreview = QDateTime::currentMSecsSinceEpoch() - m_lastLoadTick < 800 && IsJpegKind(e.Kind)
        && !m_picturePage->FullScreen() && !m_realtimePreviewOff;
    // A picture that will be fitted is shown first from a reduced decode.
    if (!m_settings.setup_noauto && !m_forceNoAuto) {
        request.FitArea = PictureAreaBound();
        request.SmallAt100 = m_settings.setup_noautosmall;
    }
    request.NoteShown = true;
    request.Jpeg = IsJpegKind(e.Kind);
    NoteShownPicture(e);
    m_loader->Start(request);
}

// Rows of a load the user has left (returned to the browser meanwhile) are never shown.
bool TForm1::OpenAbandoned() const { return m_shown.Abandoned(); }

// The area the picture will be fitted in: the view's own while the picture face is shown; from the
// browser, at most the window's central area with the tool bar's height, which the picture face
// also gives the view (a stand-in decoded for a larger view is only reduced further when drawn).
QSize TForm1::PictureAreaBound() const
{
    if (m_shown.OnFace())
        return m_picturePage->View()->maximumViewportSize();
    QSize area = centralWidget() != nullptr ? centralWidget()->size() : size();
    if (m_toolBar->isVisibleTo(this))
        area.rheight() += m_toolBar->height();
    return area;
}

// The reduced decode of the picture being read: shown fitted on the picture face until the whole
// picture comes (the read-outs, the displays and the commands wait for that).
void TForm1::PictureStandIn(std::uint64_t, int index, const QImage& reduced, QSize size)
{
    if (!m_shown.Loading() || index != m_shown.Index() || index != GetCurrentIndex() || m_shown.ReloadPending()
        || OpenAbandoned())
        return;
    TPicturePage& page = *m_picturePage;
    page.HideError();
    page.View()->setEnabled(true);
    page.ShowStandIn(reduced, size);
    m_shown.StandInShown(reduced, size);
    SetPictureFace(true);
    page.layout()->activate();
    AutoFitView();
    m_shown.NoteStandInView(page.View()->Zoom(), page.View()->ViewX(), page.View()->ViewY());
    RefreshZoomLabel();
}

void TForm1::PictureRowsTarget(std::uint64_t, int index, const QImage& bitmap)
{
    if (index == GetCurrentIndex() && !m_shown.ReloadPending() && !OpenAbandoned())
        m_shown.SetRows(bitmap);
}

void TForm1::PictureProgress(std::uint64_t, int index, int percent)
{
    SetGauge(percent, 100);
    // Rows of an entry the user has already stepped past are never shown.
    const QImage target = m_shown.Rows();
    if (target.isNull() || index != GetCurrentIndex() || m_shown.ReloadPending() || OpenAbandoned())
        return;
    const int rows = static_cast<int>(static_cast<qint64>(target.height()) * percent / 100);
    const bool first = m_picturePage->View()->Bitmap().cacheKey() != target.cacheKey();
    m_picturePage->ShowRows(target, rows);
    if (first)
        AutoFitView();
}

void TForm1::PictureLoaded(std::uint64_t, int index, bool ok, const QImage& bitmap)
{
    m_lastLoadTick = QDateTime::currentMSecsSinceEpoch();
    m_shown.SetRows(QImage());
    const int current = GetCurrentIndex();
    if (current >= 0 && (m_shown.ReloadPending() || current != index)) {
        // The user stepped on (or asked again) during the load: the newest entry is read now.
        m_picturePage->ResetDisplays();
        m_histogramTimer.stop();
        if (TEntryLock e = LockEntry(*m_fileList, current)) {
            ShowCaption(e->Path);
            StartPictureLoad(*e, current);
            return;
        }
    }
    m_shown.SetReloadPending(false);
    m_task->Clear();
    if (OpenAbandoned() || current < 0) {
        m_shown.LoadEnded();
        m_shown.DropWaiting(); // returned to the browser meanwhile: the view stays as it is
        return;
    }
    TEntryLock e = LockEntry(*m_fileList, current);
    if (!e) {
        m_shown.LoadEnded();
        return;
    }
    ShowOpenedPicture(ok, bitmap, *e);
}

// The end of a good or failed open: the picture (already turned and flipped) or the error line, the
// picture face, its menus and the fit.
void TForm1::ShowOpenedPicture(bool ok, const QImage& bitmap, const TImageCache& e)
{
    TPicturePage& page = *m_picturePage;
    TPictureView* view = page.View();
    // What the user did to the view of the stand-in (zoom, scroll, a selection) holds for the whole
    // picture.
    const TShownPicture::TViewKept kept = m_shown.KeptFor(
        {false, view->Zoom(), view->ViewX(), view->ViewY(), view->Selection()}, bitmap.size());
    m_shown.Finish(ok, bitmap.size());
    if (ok) {
        page.HideError();
        view->setEnabled(true);
        page.ShowPicture(bitmap);
    } else {
        page.ShowBlank();
        page.ShowError(QStringLiteral("！") + FileNameOf(e.Path) + QStringLiteral(" は読み込めません"));
    }
    view->SetTag(0);
    RefreshZoomLabel();
    m_imageEdited = false;
    ProcessingAfterOpen();
    page.HidePreview();
    if (m_zoomPreviewTag == 3)
        ZoomBoxRelease();
    SetPictureFace(true);

    ClearChannelChecks();
    m_ycbcrWarning->setEnabled(IsJpegKind(e.Kind));
    if (TrimSW->isChecked())
        TrimSWClick(nullptr); // trimming stays on for the new picture
    const bool rgb = ok && view->Bitmap().format() == QImage::Format_BGR888;
    m_viewChannelsMenu->setEnabled(rgb);
    m_viewRegionMenu->setEnabled(rgb);
    m_task->SetText(QString());
    EnableBrowserCommands(false);
    ReturnViewMenu->setEnabled(true);
    AllChannelsItem->setChecked(true);
    MarkButton->setChecked(e.Marked == 1);

    page.layout()->activate();
    if (ok && kept.Zoomed) {
        view->SetZoom(kept.Zoom);
        view->SetViewXY(kept.ViewX, kept.ViewY);
        RefreshZoomLabel();
    } else {
        AutoFitView();
    }
    if (ok && !kept.Selection.isEmpty())
        view->SetSelection(kept.Selection);
    m_forceNoAuto = false;
    // The colour-managed display: on every open when the option says so, and kept from picture to
    // picture while it is on.
    if (ok && m_openFromCommand && m_settings.Cms.EnableICM && rgb) {
        ShowChannel(cdColourManaged);
        m_cmsRemembered = false;
    }
    if (isVisible())
        view->setFocus();
    if (ok && m_cmsRemembered && rgb)
        ShowChannel(cdColourManaged);
    m_cmsRemembered = false;
    if (m_infoPanel->isVisibleTo(this)) {
        // The histogram of the whole picture replaces the thumbnail's once it is counted.
        m_histogramFrame->RedrawPanel();
        m_lastLoadTick = QDateTime::currentMSecsSinceEpoch();
        if (ok)
            RecalcHistogram(GetCurrentIndex(), false);
    } else {
        m_histogramFrame->m_drawFlag = -1;
    }
    m_loader->Abort();
    // Commands given in the browser, or over the stand-in, that needed the whole picture.
    m_shown.RunWaiting();
}

// ---- the picture face and the browser ------------------------------------------------------------

// The selection and sort commands act on the file area only; the picture view disables them.
// ("Exif情報順" stays disabled: it is chosen from the information panel.)
void TForm1::EnableBrowserCommands(bool on)
{
    for (QAction* a : {SelectAll, DeSelectAll, DeSelectRev})
        a->setEnabled(on);
    m_editSelMenu->setEnabled(on);
    for (QAction* a : m_sortGroup->actions())
        a->setEnabled(on && a != SortByExifItem);
}

// Switches between the browser and the picture face, each with its own information width and
// histogram height.
void TForm1::SetPictureFace(bool picture)
{
    if (picture == m_shown.OnFace())
        return;
    // A kept width or height of 0, or one the window no longer has room for, leaves the size as it is.
    const auto setInfoWidth = [this](int w) {
        if (w > 0 && w < width() - 100)
            SetInfoWidth(w);
    };
    const auto setHistogramHeight = [this](int h) {
        if (h > 0 && h < height() - 50)
            SetHistogramHeight(h);
    };
    const int infoWidth = m_split->sizes().value(2), histogramHeight = m_infoSplit->sizes().value(0);
    m_shown.SetOnFace(picture);
    if (picture) {
        m_browseInfoWidth = infoWidth;
        m_browseSplitHeight = histogramHeight;
        setInfoWidth(m_settings.PICWidth);
        setHistogramHeight(m_settings.PICSplitHeight);
        m_folderShownInBrowser = m_folderPanel->isVisibleTo(this);
        ShowFolderPanel(false);
        m_toolBar->hide();
        m_infoPanel->setVisible(m_settings.PICVisible);
        m_pages->setCurrentWidget(m_picturePage);
        statusBar()->clearMessage(); // a command's line from the browser gives way to the picture's
        m_statImg->show();
        m_zoomp->show();
    } else {
        if (m_infoPanel->isVisibleTo(this)) {
            m_settings.PICWidth = infoWidth;
            m_settings.PICSplitHeight = histogramHeight;
        }
        m_pages->setCurrentWidget(m_mainWindowPage);
        ShowFolderPanel(m_folderShownInBrowser);
        m_toolBar->setVisible(m_settings.ToolBarVisible);
        m_infoPanel->setVisible(m_infoShownInBrowser);
        setInfoWidth(m_browseInfoWidth);
        setHistogramHeight(m_browseSplitHeight);
        m_statImg->hide();
        m_zoomp->hide();
    }
    InfoPanelButton->setChecked(m_infoPanel->isVisibleTo(this));
    FollowCurrentInPanels();
    UIUpdateAction();
}

void TForm1::ReturnFromPicture()
{
    AbortProcessing();
    m_loader->Abort();
    m_shown.DropWaiting();
    if (!m_shown.OnFace())
        return;
    const bool fullScreen = m_picturePage->FullScreen();
    m_picturePage->HidePreview();
    if (m_zoomPreviewTag == 3)
        ZoomBoxRelease();
    SetPictureFace(false);
    if (TrimSW->isChecked())
        TrimSWClick(m_losslessTrimMenu);
    ClearChannelChecks();
    m_task->SetText(QString());
    m_picturePage->BlinkTimer.stop();
    m_picturePage->m_blink.Stop();
    ReturnViewMenu->setEnabled(false);
    EnableBrowserCommands(true);
    if (fullScreen)
        FullScreenClick();
    ShowCaption(m_openFolderPath);
    m_statusBarIn->setFont(font());
    m_statusBarIn->setText(m_statusHint);
    if (GridShown())
        m_grid->setFocus();
    else
        m_listView->setFocus();
}

// ---- fit, zoom and full screen -------------------------------------------------------------------

// The fit after an open: none with "no automatic fit", 100 % for a picture that fits when so chosen,
// else the whole picture.
void TForm1::AutoFitView()
{
    if (m_settings.setup_noauto || m_forceNoAuto)
        return;
    TPictureView* view = m_picturePage->View();
    const QSize area = view->maximumViewportSize();
    const QSize b = view->PictureSize();
    if (m_settings.setup_noautosmall && area.height() >= b.height() && area.width() >= b.width())
        view->SetZoom(100);
    else
        m_picturePage->FitView();
}

void TForm1::AutoFit1Click()
{
    WithPicture([this] { m_picturePage->FitView(); });
}

void TForm1::ZoomSet(int percent)
{
    WithPicture([this, percent] { m_picturePage->View()->SetZoom(percent); });
}

void TForm1::zoombClick()
{
    if (m_picturePage->View()->Zoom() == 100)
        AutoFit1Click();
    else
        m_picturePage->View()->SetZoom(100);
}

// The zoom box shows the shown picture's zoom; nothing while the error line stands in for it.
void TForm1::RefreshZoomLabel()
{
    if (m_shown.Failed()) {
        m_zoomb->setText(QString());
        return;
    }
    m_zoomb->setText(QString::number(static_cast<int>(RoundHalfEven(m_picturePage->View()->Zoom())))
                     + QLatin1Char('%'));
}

void TForm1::FullScreenClick()
{
    if (m_picturePage->FullScreen()) {
        LeaveFullScreen();
        return;
    }
    if (GetCurrentIndex() < 0)
        return;
    m_zoomInButton->show();
    m_zoomOutButton->show();
    WithPicture([this] {
        if (!m_picturePage->FullScreen())
            EnterFullScreen();
    });
}

void TForm1::EnterFullScreen()
{
    TPicturePage& page = *m_picturePage;
    FormHide(); // the placement to come back to, kept as at every hide
    FullScreen->setChecked(true);
    FullScreenAction->setChecked(true);
    m_placementBeforeFullScreen = normalGeometry().isValid() ? normalGeometry() : geometry();
    m_wasMaximized = isMaximized();
    page.SetPreviewTop(27);
    page.SetFullScreen(true);
    page.View()->setFrameShape(QFrame::NoFrame);
    BStatus->setEnabled(false);
    PictureToolBarView->setEnabled(false);
    m_statusBarWasShown = statusBar()->isVisibleTo(this);
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar, QStatusBar QLabel { background: black; color: white; }"));
    menuBar()->hide();
    statusBar()->hide();
    showFullScreen();
    page.FitView();
    page.View()->setFocus();
}

void TForm1::LeaveFullScreen()
{
    TPicturePage& page = *m_picturePage;
    FullScreen->setChecked(false);
    FullScreenAction->setChecked(false);
    page.SetPreviewTop(-1);
    page.SetFullScreen(false);
    page.View()->setFrameShape(QFrame::StyledPanel);
    if (m_wasMaximized) {
        showMaximized();
    } else {
        showNormal();
        if (m_placementBeforeFullScreen.isValid())
            setGeometry(m_placementBeforeFullScreen);
    }
    menuBar()->show();
    BStatus->setEnabled(true);
    PictureToolBarView->setEnabled(true);
    statusBar()->setStyleSheet(QString());
    statusBar()->setVisible(m_statusBarWasShown);
    m_pictTool->setVisible(PictureToolBarView->isChecked());
    page.FitView();
    if (m_shown.OnFace())
        page.View()->setFocus();
}
