// Turning the display by quarter turns and flipping or mirroring it, for the shown picture and the
// current entry's cached thumbnail alike, with the menus and buttons that do it.
#include "viewer/form/MainForm.h"

#include "picture/PictureView.h"
#include "viewer/core/DisplayTurn.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QPushButton>
#include <QMenu>

namespace {
// kTurnNames and kTurnCaptions give the r-th item of the main turn set, kPopupTurnNames and
// kPopupTurnCaptions the r-th of the popup set; in both sets index r is the turn handed to
// RolateSub.
const char* const kTurnNames[4] = {"R1", "R2", "R3", "R4"};
const char* const kTurnCaptions[4] = {"回転なし", "90度回転", "180度回転", "270度回転"};
const char* const kPopupTurnNames[4] = {"Rolate_0", "Rolate_90", "Rolate_180", "Rolate_270"};
const char* const kPopupTurnCaptions[4] = {"回転なし", "&90度回転", "&180度回転", "&270度回転"};
} // namespace

void TForm1::CreateTurnActions()
{
    TurnRightAction = AddAction("R5", QStringLiteral("右回転(&R)"), QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(TurnRightAction, &QAction::triggered, this, &TForm1::Rolate_90Plus);
    TurnLeftAction = AddAction("L3", QStringLiteral("左回転(&L)"), QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(TurnLeftAction, &QAction::triggered, this, &TForm1::Rolate_90Minus);

    // The turn menus: radio items that show the current entry's turn when their menu opens.
    m_turnMenu = AddMenu("N66", QStringLiteral("回転(&R)"));
    m_rolatePopupMenu = AddMenu("RolatePopupMenu");
    for (int r = 0; r < 4; ++r) {
        QAction* a = AddCheckAction(kTurnNames[r], QString::fromUtf8(kTurnCaptions[r]));
        // Both items for index r call RolateSub with kind 0 and target r, so the two sets act
        // alike.
        connect(a, &QAction::triggered, this, [this, r] { RolateSub(0, r); });
        QAction* b = AddCheckAction(kPopupTurnNames[r], QString::fromUtf8(kPopupTurnCaptions[r]));
        connect(b, &QAction::triggered, this, [this, r] { RolateSub(0, r); });
    }
    for (QMenu* menu : {m_turnMenu, m_rolatePopupMenu})
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            // This runs on every opening, so the check marks follow whichever entry is current;
            // when no entry can be locked the marks stay as they were.
            TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
            if (!e)
                return;
            const QList<QAction*> items = menu->actions();
            // The match is by position: the r-th action of the menu is checked when r equals the
            // entry's Rotation, e.g. Rotation 2 checks the third item and unchecks the rest.
            for (int r = 0; r < items.size(); ++r)
                items[r]->setChecked(r == e->Rotation);
        });

    // The picture tool bar's and the browser's turn and flip buttons.
    RLeft = AddAction("RLeft", QStringLiteral("左回転"));
    connect(RLeft, &QAction::triggered, this, &TForm1::Rolate_90Minus);
    RRight = AddAction("RRight", QStringLiteral("右回転"));
    connect(RRight, &QAction::triggered, this, &TForm1::Rolate_90Plus);
    BrowserTurnLeftButton = AddAction("RRight2", QStringLiteral("左回転"));
    connect(BrowserTurnLeftButton, &QAction::triggered, this, &TForm1::Rolate_90Minus);
    BrowserTurnRightButton = AddAction("RLeft2", QStringLiteral("右回転"));
    // The right-turn button also carries the popup turn menu, so the four turn items can be
    // reached from the button too.
    BrowserTurnRightButton->setMenu(m_rolatePopupMenu);
    connect(BrowserTurnRightButton, &QAction::triggered, this, &TForm1::Rolate_90Plus);
    FlipButton = AddCheckAction("FlipButton", QStringLiteral("上下反転"));
    connect(FlipButton, &QAction::triggered, this, [this] { FlipReverseSub(true, false); });
    ReverseButton = AddCheckAction("ReverseButton", QStringLiteral("左右反転"));
    connect(ReverseButton, &QAction::triggered, this, [this] { FlipReverseSub(false, true); });
}

void TForm1::RolateSub(int kind, int target)
{
    const int index = GetCurrentIndex();
    // Nothing turns while the shown picture is still loading or when there is no current entry
    // (index below zero).
    if (m_shown.Loading() || index < 0)
        return;
    bool remake = false;
    {
        TEntryLock e = LockEntry(*m_fileList, index);
        // An entry that cannot be locked, or a turn that leaves Rotation as it is, ends here
        // before any display or cache work.
        if (!e || NewRotation(kind, target, e->Rotation) == e->Rotation)
            return;
        TPicturePage& page = *m_picturePage;
        if (m_shown.OnFace() && (!AllChannelsItem->isChecked() || page.BlinkTimer.isActive()))
            CHANNEL_ALLExecute();
        // This is taken before RolateEntry so that NeedsThumbnailPass can compare the thumbnail
        // state before the turn with the state after it.
        const bool hadThumbnail = e->ThumbOffset >= 0;
        int degrees = 0;
        // RolateEntry reports the change in degrees through its last argument; when it fails, the
        // view and the thumbnail pass are left alone.
        if (!RolateEntry(*e, m_cacheStream.get(), kind, target, &degrees))
            return;
        AbortProcessing();
        ProcessingAfterTurn();
        if (m_shown.OnFace() && !m_shown.Failed()) {
            // This is read before the rotation, so a view that was fitted to its page is fitted
            // again after the turn.
            const bool fitted = page.Fitted();
            // Degrees become quarter turns: 90 gives 1, 180 gives 2, 270 gives 3.
            page.View()->Rotate(degrees / 90);
            page.ResetDisplays();
            if (fitted)
                page.FitView();
            // The turn takes the selection away: while trimming, a new one is asked for.
            if (TrimmingOn() && !page.View()->HasSelection()) {
                page.SaveButton()->setEnabled(false);
                ShowStatusMessage(QStringLiteral("トリミング範囲を指定してください"));
            }
        }
        remake = NeedsThumbnailPass(*e, hadThumbnail);
    }
    // The entry lock's block has closed by now, so the repaint and the thumbnail pass run without
    // the entry held.
    RepaintItem(index);
    if (remake)
        StartThumbnailPass();
}

void TForm1::FlipReverseSub(bool vertical, bool horizontal)
{
    const int index = GetCurrentIndex();
    bool remake = false;
    {
        TEntryLock e = LockEntry(*m_fileList, index);
        if (!e)
            return;
        const bool hadThumbnail = e->ThumbOffset >= 0;
        // The flip button passes (true, false) and the mirror button (false, true), so each click
        // names one axis.
        FlipReverseEntry(*e, m_cacheStream.get(), vertical, horizontal);
        // The two check buttons are set from the entry after the change rather than from the
        // click's own toggle.
        UpdateTurnButtons(*e);
        remake = NeedsThumbnailPass(*e, hadThumbnail);
    }
    RepaintItem(index);
    if (remake)
        StartThumbnailPass();
}

void TForm1::UpdateTurnButtons(const TImageCache& e)
{
    // Any nonzero Flip or Mirror value counts as on.
    FlipButton->setChecked(e.Flip != 0);
    ReverseButton->setChecked(e.Mirror != 0);
}
