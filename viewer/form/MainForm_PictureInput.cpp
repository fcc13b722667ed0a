// The picture view's input: stepping through the folder with the wrap question, the file track
// and the thumbnail preview, the wheel, click and key actions, and the status bar's zoom box.
#include "viewer/form/MainForm.h"

#include "viewer/core/FileClipboard.h"

#include "picture/PictureView.h"
#include "platform/WindowMessages.h"
#include "viewer/frames/AskUser.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QWheelEvent>

// Every menu, popup and button action for stepping calls either NextFile or BeforeFile. The file
// track selects on release and previews while it is dragged. The zoom box's buttons start and stop
// a repeating zoom through m_zoomPreviewTimer.
void TForm1::CreatePictureInputActions()
{
    PreviousFileViewMenu = AddAction("N13", QStringLiteral("前のファイル〔←〕"), QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(PreviousFileViewMenu, &QAction::triggered, this, &TForm1::BeforeFile);
    NextFileViewMenu = AddAction("N14", QStringLiteral("次のファイル〔→〕"), QKeySequence(Qt::ALT | Qt::Key_Right));
    connect(NextFileViewMenu, &QAction::triggered, this, &TForm1::NextFile);
    NextFilePicturePopup = AddAction("N62", QStringLiteral("次のファイル〔→〕"));
    connect(NextFilePicturePopup, &QAction::triggered, this, &TForm1::NextFile);
    PreviousFilePicturePopup = AddAction("N61", QStringLiteral("前のファイル〔←〕"));
    connect(PreviousFilePicturePopup, &QAction::triggered, this, &TForm1::BeforeFile);
    PreviousFileButton = AddAction("BF", QStringLiteral("前"));
    connect(PreviousFileButton, &QAction::triggered, this, &TForm1::BeforeFile);
    NextFileButton = AddAction("NX", QStringLiteral("次"));
    connect(NextFileButton, &QAction::triggered, this, &TForm1::NextFile);

    QSlider* track = m_picturePage->FileTrack();
    // While the thumb is held, value changes are ignored, so dragging only previews (sliderMoved)
    // and the selection waits for sliderReleased. Clicks on the groove and keys still select at
    // once.
    connect(track, &QSlider::valueChanged, this, [this, track](int v) {
        if (!track->isSliderDown())
            FileTrackChange(v);
    });
    connect(track, &QSlider::sliderReleased, this, [this, track] { FileTrackChange(track->value()); });
    connect(track, &QSlider::sliderMoved, this, &TForm1::FileTrackTrack);

    // The zoom box after the status text: the zoom, and zoom buttons while the pointer is over the bar.
    m_zoomp = new QWidget(this);
    m_zoomp->setObjectName(QStringLiteral("zoomp"));
    auto* zl = new QHBoxLayout(m_zoomp);
    zl->setContentsMargins(0, 0, 0, 0);
    zl->setSpacing(0);
    m_zoomOutButton = new QToolButton(m_zoomp);
    m_zoomOutButton->setObjectName(QStringLiteral("Image3"));
    m_zoomOutButton->setText(QStringLiteral("－"));
    m_zoomb = new QToolButton(m_zoomp);
    m_zoomb->setObjectName(QStringLiteral("zoomb"));
    m_zoomb->setMinimumWidth(56);
    m_zoomInButton = new QToolButton(m_zoomp);
    m_zoomInButton->setObjectName(QStringLiteral("Image2"));
    m_zoomInButton->setText(QStringLiteral("＋"));
    for (QToolButton* b : {m_zoomOutButton, m_zoomb, m_zoomInButton}) {
        b->setAutoRaise(true);
        zl->addWidget(b);
    }
    // Tag 1 zooms in and tag 2 zooms out. ZoomBoxPress and ZoomRepeatTimer turn the tag into a
    // wheel delta of +4 or -4.
    connect(m_zoomOutButton, &QToolButton::pressed, this, [this] { ZoomBoxPress(2); });
    connect(m_zoomInButton, &QToolButton::pressed, this, [this] { ZoomBoxPress(1); });
    connect(m_zoomOutButton, &QToolButton::released, this, &TForm1::ZoomBoxRelease);
    connect(m_zoomInButton, &QToolButton::released, this, &TForm1::ZoomBoxRelease);
    connect(m_zoomb, &QToolButton::clicked, this, &TForm1::zoombClick);
    m_zoomInButton->hide();
    m_zoomOutButton->hide();
    m_zoomp->hide();
    m_zoomPreviewTimer.setInterval(150);
    connect(&m_zoomPreviewTimer, &QTimer::timeout, this, &TForm1::ZoomRepeatTimer);
}

// The picture control's events. Runs once the status bar has its menu button and text, so that the
// zoom box comes after them.
void TForm1::ConnectPictureInput()
{
    statusBar()->insertPermanentWidget(2, m_zoomp);
    // The filter lets the status bar's Enter and Leave events reach this form, where ZoomBoxHover
    // shows or hides the zoom buttons.
    statusBar()->installEventFilter(this);

    TPictureView* view = m_picturePage->View();
    view->installEventFilter(this);
    connect(view, &TPictureView::ViewChanged, this, &TForm1::RefreshZoomLabel);
    connect(view, &TPictureView::MouseWheel, this, [this](QWheelEvent* e) {
        e->accept();
        // The vertical delta is used first. A purely horizontal wheel or tilt falls back to the x
        // delta, so both kinds drive the same action.
        const int delta = e->angleDelta().y() != 0 ? e->angleDelta().y() : e->angleDelta().x();
        // Picks one of the three configured wheel settings by the held modifiers. The result is
        // the action number WheelAction switches on.
        const int action = WheelActionFor(e->modifiers(), m_settings.wheel[0], m_settings.wheel[1],
                                          m_settings.wheel[2], false);
        WheelAction(action, delta);
    });
    connect(view, &TPictureView::MouseDown, this, [this, view](QMouseEvent* e) {
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        if (e->button() == Qt::LeftButton) {
            bool skip = false;
            // LeftPressAction can ask, through skip, that the view ignore this press's matching
            // release.
            const TClickCommand c = LeftPressAction(ctrl, e->type() == QEvent::MouseButtonDblClick, shift,
                                                    m_settings.wheel[3], m_settings.wheel[4], false, &skip);
            if (skip)
                view->SetSkipMouseUp(true);
            if (c != TClickCommand::None) {
                // The click's own release must not act on a page that may be gone.
                QTimer::singleShot(0, this, [this, c] { RunClickCommand(c); });
                return;
            }
        }
        // Focus goes to the view so that its key events reach ImageEn1KeyDown. This is reached for
        // left clicks with no command and for every other button.
        view->setFocus();
        if (e->button() == Qt::MiddleButton)
            CheckMarkClick();
        else if (e->button() == Qt::RightButton)
            ArmFileDrag(e->globalPosition().toPoint()); // the shown file can be dragged out
    });
    connect(view, &TPictureView::MouseUp, this, [this](QMouseEvent* e) {
        // Any release ends an armed drag, so a later move with the right button cannot start one.
        m_dragArmed = false;
        if (e->button() != Qt::RightButton)
            return;
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        const TClickCommand c = RightReleaseAction(ctrl, e->modifiers() & Qt::ShiftModifier, m_settings.wheel[5]);
        // The popup opens at once at the release point. Other commands are deferred, like the
        // left-click ones.
        if (c == TClickCommand::PopupMenu)
            m_picturePopup->popup(e->globalPosition().toPoint());
        else
            QTimer::singleShot(0, this, [this, c] { RunClickCommand(c); });
    });
    connect(view, &TPictureView::MouseMove, this, [this](QMouseEvent* e) {
        // A drag starts only while the right button alone is held and FileDragStarts judges the
        // pointer far enough from m_pressPos. Otherwise the move goes to the normal handler.
        if (m_dragArmed && e->buttons() == Qt::RightButton
            && FileDragStarts(m_pressPos, e->globalPosition().toPoint())) {
            StartFileDrag();
            return;
        }
        const QPoint p = e->position().toPoint();
        ImageEn1MouseMove(p.x(), p.y());
    });
    connect(view, &TPictureView::KeyDown, this, [this](QKeyEvent* e) { ImageEn1KeyDown(e); });
    connect(view, &TPictureView::KeyUp, this, [this](QKeyEvent* e) { ImageEn1KeyUp(e); });
}

// ---- stepping ------------------------------------------------------------------------------------

void TForm1::NextFile() { StepFile(true); }
void TForm1::BeforeFile() { StepFile(false); }

void TForm1::StepFile(bool next)
{
    // Select jumps straight to Index. Ask puts Question to the user first. Any other kind makes no
    // step.
    const TStepDecision d = StepDecision(next, GetCurrentIndex(), m_fileCount, m_shown.Loading(), m_settings.setup_moveconfirm);
    if (d.Kind == TStepKind::Select) {
        SelectIndex(d.Index);
        return;
    }
    if (d.Kind != TStepKind::Ask)
        return;
    int answer;
    // When AskWrap is set it replaces the message box. Its second argument tells it whether an
    // Abort choice applies.
    if (AskWrap) {
        answer = AskWrap(d.Question, m_shown.OnFace());
    } else {
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
        if (m_shown.OnFace())
            buttons |= QMessageBox::Abort;
        answer = AskUser(this, QStringLiteral("確認"), d.Question, buttons);
    }
    // No, or Abort while no picture is on face, leaves the current entry selected.
    if (answer == QMessageBox::Yes)
        SelectIndex(d.Index);
    else if (answer == QMessageBox::Abort && m_shown.OnFace())
        ReturnFromPicture();
}

void TForm1::StepKeepingZoom(bool next)
{
    // The flag is raised before the step so the open it starts keeps the present zoom instead of
    // fitting automatically.
    m_forceNoAuto = true;
    const int before = GetCurrentIndex();
    StepFile(next);
    // The index is unchanged and nothing is loading, so the step was declined or impossible. The
    // flag is cleared so that it cannot affect a later, unrelated open.
    if (GetCurrentIndex() == before && !m_shown.Loading())
        m_forceNoAuto = false; // no step was made
}

void TForm1::FileTrackChange(int position)
{
    m_picturePage->HidePreview();
    // A position of -1 or the current entry only hides the preview. The selection is posted, not
    // done here, so it runs after the slider's signal has returned.
    if (position >= 0 && position != GetCurrentIndex()) {
        PostMessage(this, WM_SELECTITEM, 0, position);
        m_picturePage->View()->setFocus();
    }
    // Resetting the tag lets the next drag preview any entry again, even the one last shown.
    m_picturePage->PreviewTag = -1;
}

// Shows the cached thumbnail of the entry at Position over the picture; the current entry stays.
void TForm1::FileTrackTrack(int position)
{
    TPicturePage& page = *m_picturePage;
    // PreviewTag holds the entry last previewed, so repeated moves over one position skip
    // rereading its thumbnail.
    if (position == -1 || position == page.PreviewTag)
        return;
    TEntryLock e = LockEntry(*m_fileList, position);
    if (!e)
        return;
    ShowCaption(e->Path);
    QImage thumb;
    // An offset of -1 means no thumbnail is cached. That entry, or one whose cache read fails,
    // hides the preview while the caption still names it.
    if (e->ThumbOffset == -1 || !ReadCachedThumbnail(*m_cacheStream, e->ThumbOffset, thumb))
        page.HidePreview();
    else
        page.ShowPreview(thumb, FileNameOf(e->Path));
    page.PreviewTag = position;
}

// ---- wheel, keys and clicks ----------------------------------------------------------------------

void TForm1::WheelAction(int action, int delta)
{
    TPictureView* view = m_picturePage->View();
    switch (action) {
    case 1:
        // Each notch steps the zoom from its whole-number value. A positive delta zooms in.
        view->SetZoom(TPictureView::WheelZoomStep(static_cast<int>(view->Zoom()), delta > 0));
        break;
    case 2:
        // A delta of zero or more, the wheel turned away, goes to the previous file.
        if (delta >= 0)
            BeforeFile();
        else
            NextFile();
        break;
    case 3: {
        TPicturePage& page = *m_picturePage;
        // Browsing starts from the current entry when no preview is up. Later notches continue
        // from the last previewed entry.
        if (!page.PreviewShown())
            page.PreviewTag = GetCurrentIndex();
        const int target = PreviewTarget(page.PreviewTag, delta, m_fileCount);
        if (target != page.PreviewTag)
            FileTrackTrack(target);
        {
            // Signals are blocked so that moving the track does not fire valueChanged and select
            // the entry at once.
            const QSignalBlocker block(page.FileTrack());
            page.FileTrack()->setValue(page.PreviewTag);
        }
        if (page.FullScreen())
            page.ShowFloatingTool(true);
        // Each notch restarts the delay. Only after PreviewSwitchDelay without a further notch
        // does ZoomRepeatTimer select the previewed entry.
        m_zoomPreviewTag = 3;
        m_zoomPreviewTimer.start(PreviewSwitchDelay);
        break;
    }
    case 4: {
        // The scroll step in screen pixels becomes picture pixels. For example, a step of 120 at
        // zoom 200 moves ViewY by 60. A non-negative delta scrolls up.
        const double step = ScrollStep(view->viewport()->height()) * 100.0 / view->Zoom();
        view->SetViewXY(view->ViewX(), view->ViewY() + (delta >= 0 ? -step : step));
        break;
    }
    case 5: {
        // The same conversion is used across. A non-negative delta scrolls left.
        const double step = ScrollStep(view->viewport()->width()) * 100.0 / view->Zoom();
        view->SetViewXY(view->ViewX() + (delta >= 0 ? -step : step), view->ViewY());
        break;
    }
    default:
        break;
    }
}

void TForm1::ImageEn1KeyDown(QKeyEvent* e)
{
    // Auto-repeat of Shift is ignored, so the zoom cursor is set once per press.
    if (e->key() == Qt::Key_Shift && !e->isAutoRepeat())
        m_picturePage->SetZoomCursor(true);
    // Marks that this view saw the press of the return key. ImageEn1KeyUp acts only on such a
    // release.
    if (PictureKeyUpReturns(e->key(), e->modifiers()))
        m_returnKeyDown = true;
    switch (PictureKeyCommand(e->key(), e->modifiers())) {
    case TPictureKey::BeforeFile: BeforeFile(); break;
    case TPictureKey::NextFile: NextFile(); break;
    case TPictureKey::ReturnFromPicture: ReturnFromPicture(); break;
    case TPictureKey::TurnRight: Rolate_90Plus(); break;
    case TPictureKey::TurnLeft: Rolate_90Minus(); break;
    case TPictureKey::Delete: Tool_Delete(); break;
    // The sign of the delta gives only the direction here. The distance comes from ScrollStep.
    case TPictureKey::ScrollDown: WheelAction(4, -1); break;
    case TPictureKey::ScrollUp: WheelAction(4, 1); break;
    case TPictureKey::ScrollLeft: WheelAction(5, 1); break;
    case TPictureKey::ScrollRight: WheelAction(5, -1); break;
    case TPictureKey::CheckMark: CheckMarkClick(); break;
    case TPictureKey::BeforeFileKeepZoom: StepKeepingZoom(false); break;
    case TPictureKey::NextFileKeepZoom: StepKeepingZoom(true); break;
    case TPictureKey::Zoom100: ZoomSet(100); break;
    // These keys perform whatever the first wheel setting does, as one notch up or down.
    case TPictureKey::WheelPlus: WheelAction(m_settings.wheel[0], 1); break;
    case TPictureKey::WheelMinus: WheelAction(m_settings.wheel[0], -1); break;
    case TPictureKey::AutoFit: AutoFit1Click(); break;
    // An unmapped key returns without accepting, so the event continues to other handlers.
    case TPictureKey::None: return;
    }
    e->accept();
}

void TForm1::ImageEn1KeyUp(QKeyEvent* e)
{
    // Only a release whose press the picture saw: numeric 0 pressed in the file area opens the
    // picture, and its release must not return at once.
    if (PictureKeyUpReturns(e->key(), e->modifiers()) && !e->isAutoRepeat() && m_returnKeyDown)
        ReturnFromPicture();
    // Every release clears the mark, not only the return key's.
    m_returnKeyDown = false;
    if (e->key() == Qt::Key_Shift && !e->isAutoRepeat()) {
        m_picturePage->SetZoomCursor(false);
        // Releasing Shift with a preview switch pending selects the previewed entry without
        // waiting for the delay.
        if (m_zoomPreviewTag == 3)
            ZoomRepeatTimer(); // the pending preview switch runs at once
    }
}

void TForm1::RunClickCommand(TClickCommand command)
{
    // The commands run deferred, after the mouse event is gone. The menus therefore open at the
    // current cursor position, not at the click.
    switch (command) {
    case TClickCommand::ZoomToggle: zoombClick(); break;
    case TClickCommand::ReturnFromPicture: ReturnFromPicture(); break;
    case TClickCommand::NextFile: NextFile(); break;
    case TClickCommand::BeforeFile: BeforeFile(); break;
    case TClickCommand::PopupMenu: m_picturePopup->popup(QCursor::pos()); break;
    case TClickCommand::ShellContextMenu: ShowShellContextMenu(QCursor::pos()); break;
    case TClickCommand::None: break;
    }
}

// ---- the zoom box ----------------------------------------------------------------------------------

void TForm1::ZoomBoxPress(int tag)
{
    m_zoomPreviewTag = tag;
    // The first zoom step is made at once. The timer then waits ZoomRepeatFirstInterval before
    // repeating.
    WheelAction(1, tag == 1 ? 4 : -4);
    m_zoomPreviewTimer.start(ZoomRepeatFirstInterval);
}

void TForm1::ZoomBoxRelease()
{
    // Clearing the tag makes a stray timeout end in ZoomRepeatTimer's stop branch. Resetting the
    // interval leaves the timer at its resting rate.
    m_zoomPreviewTimer.stop();
    m_zoomPreviewTag = 0;
    m_zoomPreviewTimer.setInterval(RefreshRestInterval);
}

void TForm1::ZoomRepeatTimer()
{
    // Tag 3 is a pending preview switch. It ends the timer and selects the previewed entry, but
    // only if a picture is still on face.
    if (m_zoomPreviewTag == 3) {
        ZoomBoxRelease();
        if (m_shown.OnFace())
            FileTrackChange(m_picturePage->PreviewTag);
        return;
    }
    if (m_zoomPreviewTag != 1 && m_zoomPreviewTag != 2) {
        ZoomBoxRelease();
        return;
    }
    // With no picture on face it makes no zoom step and does not restart the timer.
    if (!m_shown.OnFace())
        return;
    WheelAction(1, m_zoomPreviewTag == 1 ? 4 : -4);
    // The wait before the next step depends on the zoom just reached.
    m_zoomPreviewTimer.start(ZoomRepeatInterval(m_picturePage->View()->Zoom()));
}

// The zoom buttons show while the pointer is over the status bar (never in full screen).
bool TForm1::ZoomBoxHover(QObject* watched, QEvent* e)
{
    // Events are never consumed, so the status bar still handles Enter and Leave itself.
    if (watched != statusBar() || m_picturePage->FullScreen())
        return false;
    if (e->type() == QEvent::Enter) {
        m_zoomInButton->show();
        m_zoomOutButton->show();
    } else if (e->type() == QEvent::Leave) {
        m_zoomInButton->hide();
        m_zoomOutButton->hide();
    }
    return false;
}
