// The options dialog: every option of the viewer in one place. The dialog shows the window's
// settings (and the states the window keeps in its controls); what it confirms goes back into the
// window at once and into the settings file when the window closes.
#include "viewer/form/MainForm.h"

#include "formats/IjlDecode.h"
#include "viewer/frames/FolderTree.h"
#include "viewer/frames/SetupForm.h"

#include <QAction>
#include <QCheckBox>

void TForm1::CreateOptionActions()
{
    OptionsAction = AddAction("O1", QStringLiteral("オプション(&O)"));
    connect(OptionsAction, &QAction::triggered, this, &TForm1::Tool_Option);
}

void TForm1::Tool_Option()
{
    TSetupForm d(this);
    TViewerSettings shown = m_settings;
    shown.DisableXPMenu = m_flatMenus;
    shown.setup_AutoExpand = m_folderTree->AutoExpand;
    shown.setup_RemovableDisk = m_mediaTimer.isActive();
    d.ShowSettings(shown, m_realtimePreviewOff);
    if (!RunDialog(d))
        return;

    m_realtimePreviewOff = d.real->isChecked();
    if (m_settings.setup_thumbmode != 0) {
        m_settings.setup_thumbmode = 0;
        RepaintFileArea();
    }
    d.StoreSettings(m_settings);
    UseIjl.store(m_settings.setup_useIntel);
    m_flatMenus = m_settings.DisableXPMenu;
    m_folderTree->AutoExpand = m_settings.setup_AutoExpand;
    ShowPhotoshopItems(m_settings.setup_photoshop);
    // The watch looks at the media at once, with the media options just chosen; switched on, it
    // takes in the media already present without acting on them.
    if (m_settings.setup_RemovableDisk && m_mediaTimer.isActive())
        MediaTimerTimer(true);
    else
        StartMediaWatch(m_settings.setup_RemovableDisk);
    if (d.Changed) {
        m_settings.Applications = d.Applications;
        DeleteAppMenus();
        UpdateAppMenus();
    }
}
