// Colour management of the shown picture: the colour-managed display (F12), which converts the
// picture from its input profile (embedded, the maker note's Adobe RGB hint, or the configured one)
// to the monitor's, and the settings dialog.
#include "viewer/form/MainForm.h"

#include "formats/BitmapHelpers.h"
#include "picture/PictureView.h"
#include "viewer/core/ChannelDisplay.h"
#include "viewer/core/InfoItems.h"
#include "viewer/frames/ICCDialog.h"
#include "viewer/frames/PicturePage.h"
#include "viewer/frames/TaskArea.h"

#include <QAction>

void TForm1::CreateColourActions()
{
    ColorManagement =
        AddCheckAction("ColorManagement", QStringLiteral("カラーマネジメント"), QKeySequence(Qt::Key_F12));
    ColorManagement->setData(cdColourManaged);
    m_displayItems << ColorManagement;
    connect(ColorManagement, &QAction::triggered, this, [this] { ShowChannel(cdColourManaged); });
    ColourSetupAction = AddAction("N43", QStringLiteral("色管理の設定"));
    connect(ColourSetupAction, &QAction::triggered, this, &TForm1::ColorSetup);
}

// The shown picture converted to the monitor's colours. Called by ShowChannel, which has put the
// plain picture back and keeps it in m_sourceImage. A profile that cannot be had or a transform that
// cannot be made leaves the plain picture, says "(失敗)" and leaves the item unchecked.
void TForm1::DoColorManagement()
{
    TPicturePage& page = *m_picturePage;
    TPictureView* view = page.View();
    const TCmsSettings& cms = m_settings.Cms;
    TInputProfile input;
    {
        TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
        const TImageCache* entry = e.get();
        input = ChooseInputProfile(cms, entry ? entry->Exif.get() : nullptr, [entry] {
            return entry != nullptr ? ReadEntryProfile(*entry) : QByteArray();
        });
    }
    bool ok = false;
    const QImage source = page.m_sourceImage.isNull() ? view->Bitmap() : page.m_sourceImage;
    if (const auto transform = m_transformCache.Get(input, cms);
        transform && source.format() == QImage::Format_BGR888) {
        QImage shown = NewBitmap(source.width(), source.height(), QImage::Format_BGR888);
        if (!shown.isNull()) {
            m_task->SetGauge(0, source.height(), true);
            ok = transform->Picture(source, shown, nullptr, [this](int rows) { m_task->SetGauge(rows, -1, true); });
            if (ok)
                view->SetBitmap(shown);
        }
    }
    m_task->SetGauge(0, 100);
    m_task->SetText(ok ? input.Label : input.Label + QStringLiteral("(失敗)"));
    view->viewport()->update();
    ClearChannelChecks();
    // Checked also after a failure: the display stays asked for, and the next picture is managed.
    ColorManagement->setChecked(true);
}

void TForm1::ColorSetup()
{
    TICCDialog dialog(this);
    dialog.SetSettings(m_settings.Cms);
    if (!RunDialog(dialog))
        return;
    m_settings.Cms = dialog.Settings();
    if (m_shown.OnFace() && (ColorManagement->isChecked() || m_settings.Cms.EnableICM))
        ShowChannel(cdColourManaged);
}
