#pragma once
// The main window's settings: eight keys under "\Software\Fenla", each read as one guarded group
// (a missing integer or flag ends the group; the rest keep their built-in defaults) and written as one.
#include "colour/ColourManagement.h"
#include "viewer/core/ApplicationList.h"
#include "platform/RegKey.h"

#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <array>
#include <optional>
#include <vector>

struct TWindowPlacement {
    int State = 0; // 0 normal, 1 minimised, 2 maximised
    int MinX = -1, MinY = -1, MaxX = -1, MaxY = -1;
    int NormalLeft = 0, NormalTop = 0, NormalRight = 0, NormalBottom = 0;
};

struct TViewerSettings {
    // Main\Folder
    int FolderWidth = 185;
    bool FolderVisible = true;
    QString FolderPath;
    // Main\InfoPanel
    int InfoWidth = 263;
    int InfoSplitHeight = 125;
    bool InfoVisible = true;
    int PICWidth = 0;
    int PICSplitHeight = 0;
    bool PICVisible = false;
    // Main\Thumbnail
    int ThumbnailType = 4;
    int SortNum = 0;
    // Main\Other
    bool StatusVisible = true;
    bool ToolBarVisible = true;
    bool ToolBarVisible2 = true;
    bool DisableXPMenu = true;
    // Other
    QString DefaultFolder;
    int setup_thumbmode = 0;
    bool setup_autorecalc = false;
    bool setup_warnselect = false;
    bool setup_NoUseRolate = false;
    bool setup_useFolder = false;
    QString setup_Folder;
    bool setup_useIntel = true;
    int setup_prioriy = 2;
    bool setup_remove_dcf = false;
    bool setup_remove_openfolder = false;
    bool setup_remove_opencopy = false;
    bool setup_noauto = false;
    bool setup_remove_autostart = false;
    int setup_remove_autosec = 10;
    int setup_lossless_per = 100;
    bool setup_app_notrash = false;
    bool setup_app_noconf = false;
    bool setup_app_time = false;
    bool setup_photoshop = false;
    std::array<int, 6> wheel = {1, 1, 3, 0, 0, 0};
    bool setup_noautosmall = false;
    bool setup_noexit = false;
    bool setup_moveconfirm = false;
    bool status_exif = true;
    bool status_rgb = false;
    bool status_lab = false;
    bool status_luv = false;
    bool status_adobergb = false;
    bool setup_AutoExpand = false;
    bool setup_RemovableDisk = false;
    // Application
    TApplicationList Applications;
    // CMS
    TCmsSettings Cms;
    // Web: the web server's base address ("" for the built-in one, see WebPages.h). Read only.
    QString WebServer;
};

QString FenlaKey(const QString& key); // "\Software\Fenla\" + key

// Main\Window. State is read alone (it decides whether the window is created maximised); the
// placement is all or nothing.
bool ReadWindowState(TRegistry& reg, int& state);
bool ReadWindowPlacement(TRegistry& reg, TWindowPlacement& placement);
// Where a stored placement's normal rectangle goes on the screens (their available areas, the
// primary first): whole on the screen it touches most (the primary when it touches none), no larger
// than that screen and no smaller than MinSize. Nothing for an empty or inside-out rectangle. Any
// stored numbers are safe, however large.
std::optional<QRect> PlaceOnScreens(const TWindowPlacement& placement, const QList<QRect>& screens,
                                    QSize minSize = QSize(200, 150));
// The column widths of the folder panel and the information column for a window Width pixels wide:
// each at least 20 pixels, and together leaving the page between them at least 100.
QPair<int, int> FitColumnWidths(int folderWidth, int infoWidth, int windowWidth);
void WriteWindowPlacement(TRegistry& reg, const TWindowPlacement& placement);

struct TCreateGroupsRead {
    bool Folder = false, InfoPanel = false, Thumbnail = false, MainOther = false, Other = false;
};

// The groups read when the main window is created: Main\Folder, Main\InfoPanel, Main\Thumbnail,
// Main\Other and Other (without the two values read at the first showing), and the web server's
// address from Web. A Main\Thumbnail group
// that cannot be read whole selects the medium thumbnails; a stored view mode outside the known ones
// selects the large thumbnails.
TCreateGroupsRead ReadCreateSettings(TRegistry& reg, TViewerSettings& s);
// The groups read at the first showing: Other (setup_AutoExpand, setup_RemovableDisk),
// Application and CMS.
void ReadShowSettings(TRegistry& reg, TViewerSettings& s);
// Every group, in the order Main\Folder, Main\InfoPanel, Main\Thumbnail, Main\Other, Application,
// CMS, Other. A group whose writing fails is dropped silently.
void WriteSettings(TRegistry& reg, const TViewerSettings& s);
