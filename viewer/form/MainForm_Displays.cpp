// The analysis displays of the shown picture: one channel as grey, the clipped regions (some
// blinking) and the YCbCr clipping warning, with their menus.
#include "viewer/form/MainForm.h"

#include "picture/PictureView.h"
#include "viewer/core/ChannelDisplay.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

namespace {
// The displays of the channel and clipping menus: item name, caption, display type and key.
// Separators are "-".
struct TChannelItem {
    const char* Name;
    const char* Caption;
    // Stored as the action's data: ShowChannel checks every item whose data equals the type it
    // shows, and the colour-managed and YCbCr items use the same scheme.
    int Type;
    // A zero key gives the item no shortcut.
    int Key;
};
// The order matters: the first entry must be cdAll and the second the picture check, because both
// are later picked out of m_displayItems by position.
const TChannelItem kChannelItems[] = {
    {"cnl_all1", "全チャンネル(元画像)", cdAll, Qt::Key_F5},
    {"N21", "画像判定", cdPictureCheck, Qt::Key_F3},
    {"cnl_R1", "赤(&R)", cdRed, 0},
    {"cnl_G1", "緑(&G)", cdGreen, 0},
    {"cnl_B1", "青(&B)", cdBlue, 0},
    {"cnl_Rover", "赤飛び域", cdRedOver, Qt::Key_F7},
    {"cnl_Gover", "緑飛び域", cdGreenOver, Qt::Key_F8},
    {"cnl_Bover", "青飛び域", cdBlueOver, Qt::Key_F9},
    {"cnl_Wover", "白飛び域", cdWhiteOver, Qt::Key_F6},
    {"N34", "全チャンネル(&A)", cdBlinkAll, Qt::Key_F4},
    {"N37", "赤(&R)", cdBlinkRed, 0},
    {"N38", "緑(&G)", cdBlinkGreen, 0},
    {"N39", "青(&B)", cdBlinkBlue, 0},
    {"N36", "白(&W)", cdBlinkWhite, 0},
};
} // namespace

void TForm1::CreateDisplayActions()
{
    m_viewChannelsMenu = AddMenu("Channels1", QStringLiteral("チャンネル(&C)"));
    m_viewRegionMenu = AddMenu("ColorRegionMenu1", QStringLiteral("飛び判定(&T)"));
    for (const TChannelItem& c : kChannelItems) {
        // Every item is checkable and joins m_displayItems, so ClearChannelChecks and the check
        // loop in ShowChannel reach all of them.
        QAction* a = AddCheckAction(c.Name, QString::fromUtf8(c.Caption), c.Key ? QKeySequence(c.Key) : QKeySequence());
        a->setData(c.Type);
        m_displayItems << a;
        // The all-channels item goes through CHANNEL_ALLExecute, which first opens the picture
        // view when it is not shown.
        if (c.Type == cdAll)
            connect(a, &QAction::triggered, this, &TForm1::CHANNEL_ALLExecute);
        else
            connect(a, &QAction::triggered, this, [this, t = c.Type] { ShowChannel(t); });
    }
    // Relies on kChannelItems putting cdAll first; index 1 is the picture-check entry.
    AllChannelsItem = m_displayItems.first();
    m_displayItems[1]->setVisible(false); // 画像判定 answers its key only
    m_ycbcrWarning = AddCheckAction("sRGB", QStringLiteral("YCbCr クリッピング警告"), QKeySequence(Qt::Key_F10));
    m_ycbcrWarning->setData(cdYCbCrWarning);
    m_displayItems << m_ycbcrWarning;
    connect(m_ycbcrWarning, &QAction::triggered, this, [this] { ShowChannel(cdYCbCrWarning); });
    for (QMenu* m : {m_viewChannelsMenu, m_viewRegionMenu})
        m->setEnabled(false);
}

void TForm1::CHANNEL_ALLExecute()
{
    // Outside the picture view the key opens the current picture rather than changing a display.
    if (!m_shown.OnFace())
        Open1Click(nullptr);
    else
        ShowChannel(cdAll);
}

void TForm1::ClearChannelChecks()
{
    for (QAction* a : m_displayItems)
        a->setChecked(false);
}

void TForm1::ShowChannel(int type)
{
    TPicturePage& page = *m_picturePage;
    // Each lambda handed on here repeats this same call with the same type, so a display asked for
    // early is shown once the call can run.
    if (WaitForWholePicture([this, type] { ShowChannel(type); }) || m_shown.Loading() || page.ErrorShown())
        return;
    m_task->SetText(QString());
    if (!m_shown.OnFace()) {
        WithPicture([this, type] { ShowChannel(type); });
        return;
    }
    // A running blink is stopped first, or its timer would keep overwriting the new display.
    if (page.BlinkTimer.isActive() || page.m_blink.Running()) {
        page.BlinkTimer.stop();
        page.m_blink.Stop();
    }
    SetTaskText(ChannelWorkingText(type));
    TPictureView* view = page.View();
    if (type == cdAll) {
        if (!page.m_sourceImage.isNull())
            view->SetBitmap(page.m_sourceImage);
    } else {
        // The plain picture is saved once, so each display starts from it and not from the
        // previous display's pixels.
        if (page.m_sourceImage.isNull())
            page.m_sourceImage = view->Bitmap(); // shared until a display writes its own pixels
        if (type == cdColourManaged) {
            // DoColorManagement sets its own text, gauge and check, so the common ending below is
            // skipped.
            DoColorManagement();
            return;
        }
        if (type == cdYCbCrWarning) {
            if (!YCbCrClick())
                return; // the decoder's error: the plain picture stays, the working text too
        } else if (IsChannelBlink(type)) {
            // Holding Shift at the moment of the call is passed on to the blink.
            page.m_blink.Start(type, page.m_sourceImage, QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier);
            // The first frame is shown at once instead of waiting for the timer's first tick.
            Timer2Timer();
            page.BlinkTimer.start();
        } else {
            // The pass writes into this copy; the saved plain picture stays for the next display.
            QImage shown = page.m_sourceImage;
            m_task->SetGauge(0, shown.height());
            ChannelPixelPass(type, shown, [this](int row) { m_task->SetGauge(row, -1, true); });
            view->SetBitmap(shown);
        }
    }
    m_task->SetText(QString());
    m_task->SetGauge(0, 100);
    view->viewport()->update();
    ClearChannelChecks();
    // A blink leaves every item unchecked; Timer2Timer checks the all-channels item when the blink
    // ends.
    if (IsChannelBlink(type))
        return;
    for (QAction* a : m_displayItems)
        if (a->data().toInt() == type)
            a->setChecked(true);
    m_task->SetText(ChannelLabel(type));
}

void TForm1::Timer2Timer()
{
    TPicturePage& page = *m_picturePage;
    // When the blink reports its end, the timer stops and the display counts as all channels
    // again.
    const TBlinkFrame f = page.m_blink.Tick();
    page.View()->SetBitmap(f.Image);
    m_task->SetText(f.TaskText);
    if (f.Ended) {
        page.BlinkTimer.stop();
        ClearChannelChecks();
        AllChannelsItem->setChecked(true);
        m_task->SetText(QString());
    }
}

bool TForm1::YCbCrClick()
{
    QString path;
    int rotation = 0;
    bool flip = false, mirror = false;
    {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        if (!e)
            return false;
        path = e->Path;
        rotation = e->Rotation;
        flip = e->Flip != 0;
        mirror = e->Mirror != 0;
    }
    QImage map;
    QString error;
    // On failure the decoder's message goes to the status text and false tells ShowChannel to
    // leave the plain picture.
    if (!LoadYCbCrWarning(path, rotation, flip, mirror, map, &error)) {
        SetStatusText(error);
        return false;
    }
    m_picturePage->View()->SetBitmap(map);
    return true;
}
