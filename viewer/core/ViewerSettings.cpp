/*
 * Reads and writes the viewer's settings as groups of named registry values under the program's
 * key: window state and placement, panel widths, thumbnail options, the other options, the
 * application list and colour management. For each group, one function builds a value list that
 * both reading and writing use, so the names and their order match. PlaceOnScreens and
 * FitColumnWidths fit the stored geometry to the current screens and window width.
 */
#include "viewer/core/ViewerSettings.h"

#include <algorithm>

// Every group below is a subkey of this root, under Software.
QString FenlaKey(const QString& key) { return QStringLiteral("\\Software\\Fenla\\") + key; }

bool ReadWindowState(TRegistry& reg, int& state)
{
    // The read goes into a copy, so State changes only when the group read succeeds.
    int v = state;
    if (!ReadRegGroup(reg, FenlaKey(QStringLiteral("Main\\Window")), {{"State", &v}}))
        return false;
    state = v;
    return true;
}

bool ReadWindowPlacement(TRegistry& reg, TWindowPlacement& p)
{
    TWindowPlacement r = p;
    if (!ReadRegGroup(reg, FenlaKey(QStringLiteral("Main\\Window")),
                      {{"MinX", &r.MinX}, {"MinY", &r.MinY}, {"MaxX", &r.MaxX}, {"MaxY", &r.MaxY},
                       {"NormalLeft", &r.NormalLeft}, {"NormalTop", &r.NormalTop},
                       {"NormalRight", &r.NormalRight}, {"NormalBottom", &r.NormalBottom}}))
        return false;
    // State is not among the values read here (ReadWindowState reads it), so the caller's value is
    // kept; p changes only when the read succeeds.
    r.State = p.State;
    p = r;
    return true;
}

std::optional<QRect> PlaceOnScreens(const TWindowPlacement& p, const QList<QRect>& screens, QSize minSize)
{
    const qint64 left = p.NormalLeft, top = p.NormalTop;
    // The extents are computed in 64 bits so that right minus left cannot overflow int; an empty
    // or inverted rectangle, or no screens, yields nothing.
    const qint64 width = qint64(p.NormalRight) - left, height = qint64(p.NormalBottom) - top;
    if (width <= 0 || height <= 0 || screens.isEmpty())
        return std::nullopt;
    // The screen the stored rectangle covers most, in 64-bit areas.
    int best = 0;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect& s = screens[i];
        // QRect's right() and bottom() are inclusive, hence the +1: a 1920-wide screen at 0 has
        // right() 1919 and ends at 1920.
        const qint64 x0 = std::max<qint64>(left, s.left()), x1 = std::min<qint64>(left + width, qint64(s.right()) + 1);
        const qint64 y0 = std::max<qint64>(top, s.top()), y1 = std::min<qint64>(top + height, qint64(s.bottom()) + 1);
        const qint64 area = x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    // When no screen overlaps the rectangle, best stays 0 and the first screen is used.
    const QRect& area = screens[best];
    // The size lies between the minimum (never more than the screen) and the screen's size: with a
    // minimum width of 400 on a screen 300 wide, both bounds are 300.
    const int w = static_cast<int>(std::clamp<qint64>(width, std::min(minSize.width(), area.width()), area.width()));
    const int h = static_cast<int>(std::clamp<qint64>(height, std::min(minSize.height(), area.height()), area.height()));
    // The rectangle moves back inside the screen: left 1800 and width 400 on a screen spanning 0
    // to 1919 give x = 1920 - 400 = 1520.
    const int x = static_cast<int>(std::clamp<qint64>(left, area.left(), qint64(area.right()) + 1 - w));
    const int y = static_cast<int>(std::clamp<qint64>(top, area.top(), qint64(area.bottom()) + 1 - h));
    return QRect(x, y, w, h);
}

QPair<int, int> FitColumnWidths(int folderWidth, int infoWidth, int windowWidth)
{
    // The room is the window width less 100, at least 40. With a window of 500, a folder of 300
    // and an info panel of 200, the room is 400; the sum of 500 is too wide, so the folder gets
    // 400 * 300 / 500 = 240 and the info panel 160.
    const qint64 room = std::max<qint64>(windowWidth - qint64(100), 40);
    qint64 folder = std::clamp<qint64>(folderWidth, 20, room), info = std::clamp<qint64>(infoWidth, 20, room);
    if (folder + info > room) { // both cannot be that wide: each keeps its share of the room
        folder = std::max<qint64>(20, room * folder / (folder + info));
        info = std::max<qint64>(20, room - folder);
    }
    return {static_cast<int>(folder), static_cast<int>(info)};
}

void WriteWindowPlacement(TRegistry& reg, const TWindowPlacement& p)
{
    // Copied because the value list points into a placement it may write through. Unlike
    // ReadWindowPlacement, the write includes State.
    TWindowPlacement w = p;
    WriteRegGroup(reg, FenlaKey(QStringLiteral("Main\\Window")),
                  {{"State", &w.State}, {"MaxX", &w.MaxX}, {"MaxY", &w.MaxY}, {"MinX", &w.MinX},
                   {"MinY", &w.MinY}, {"NormalLeft", &w.NormalLeft}, {"NormalTop", &w.NormalTop},
                   {"NormalRight", &w.NormalRight}, {"NormalBottom", &w.NormalBottom}});
}

namespace {
// The values of each group in their reading order; writing uses the same lists.
std::vector<TRegValue> folderValues(TViewerSettings& s)
{
    return {{"Width", &s.FolderWidth}, {"Visible", &s.FolderVisible}, {"Path", &s.FolderPath}};
}

std::vector<TRegValue> infoValues(TViewerSettings& s)
{
    return {{"Width", &s.InfoWidth},       {"SplitHeight", &s.InfoSplitHeight},       {"Visible", &s.InfoVisible},
            {"PICWidth", &s.PICWidth}, {"PICSplitHeight", &s.PICSplitHeight}, {"PICVisible", &s.PICVisible}};
}

std::vector<TRegValue> thumbnailValues(TViewerSettings& s)
{
    return {{"ThumbnailType", &s.ThumbnailType}, {"SortNum", &s.SortNum}};
}

// "ToolBarVisible" is written as "ToolbarVisible": value names compare without case, so both are one value.
std::vector<TRegValue> mainOtherValues(TViewerSettings& s, bool writing)
{
    return {{"StatusVisible", &s.StatusVisible},
            {writing ? "ToolbarVisible" : "ToolBarVisible", &s.ToolBarVisible},
            {"ToolBarVisible2", &s.ToolBarVisible2},
            {"DisableXPMenu", &s.DisableXPMenu}};
}

std::vector<TRegValue> otherValues(TViewerSettings& s)
{
    // The six wheel values are stored as wheel1 to wheel6 and map to wheel[0] to wheel[5].
    return {{"DefaultFolder", &s.DefaultFolder},
            {"setup_thumbmode", &s.setup_thumbmode},
            {"setup_autorecalc", &s.setup_autorecalc},
            {"setup_warnselect", &s.setup_warnselect},
            {"setup_NoUseRolate", &s.setup_NoUseRolate},
            {"setup_useFolder", &s.setup_useFolder},
            {"setup_Folder", &s.setup_Folder},
            {"setup_useIntel", &s.setup_useIntel},
            {"setup_prioriy", &s.setup_prioriy},
            {"setup_remove_dcf", &s.setup_remove_dcf},
            {"setup_remove_openfolder", &s.setup_remove_openfolder},
            {"setup_remove_opencopy", &s.setup_remove_opencopy},
            {"setup_noauto", &s.setup_noauto},
            {"setup_remove_autostart", &s.setup_remove_autostart},
            {"setup_remove_autosec", &s.setup_remove_autosec},
            {"setup_lossless_per", &s.setup_lossless_per},
            {"setup_app_notrash", &s.setup_app_notrash},
            {"setup_app_noconf", &s.setup_app_noconf},
            {"setup_app_time", &s.setup_app_time},
            {"setup_photoshop", &s.setup_photoshop},
            {"wheel1", &s.wheel[0]},
            {"wheel2", &s.wheel[1]},
            {"wheel3", &s.wheel[2]},
            {"wheel4", &s.wheel[3]},
            {"wheel5", &s.wheel[4]},
            {"wheel6", &s.wheel[5]},
            {"setup_noautosmall", &s.setup_noautosmall},
            {"setup_noexit", &s.setup_noexit},
            {"setup_moveconfirm", &s.setup_moveconfirm},
            {"status_exif", &s.status_exif},
            {"status_rgb", &s.status_rgb},
            {"status_lab", &s.status_lab},
            {"status_luv", &s.status_luv},
            {"status_adobergb", &s.status_adobergb}};
}

// Read at the first showing, apart from the rest of Other.
std::vector<TRegValue> showOtherValues(TViewerSettings& s)
{
    return {{"setup_AutoExpand", &s.setup_AutoExpand}, {"setup_RemovableDisk", &s.setup_RemovableDisk}};
}

std::vector<TRegValue> cmsValues(TViewerSettings& s)
{
    return {{"InputProfileName", &s.Cms.InputProfileName}, {"OutputProfileName", &s.Cms.OutputProfileName},
            {"UseICC", &s.Cms.UseICC},     {"UseMaker", &s.Cms.UseMaker},
            {"EnableICM", &s.Cms.EnableICM}, {"UseWB", &s.Cms.UseWB},
            {"ICCMatch", &s.Cms.ICCMatch}};
}

// The subkeys of the groups, each placed under the program's root by FenlaKey.
const QString kFolder = QStringLiteral("Main\\Folder");
const QString kInfo = QStringLiteral("Main\\InfoPanel");
const QString kThumb = QStringLiteral("Main\\Thumbnail");
const QString kMainOther = QStringLiteral("Main\\Other");
const QString kOther = QStringLiteral("Other");
const QString kApplication = QStringLiteral("Application");
const QString kCms = QStringLiteral("CMS");
const QString kWeb = QStringLiteral("Web");

bool readApplications(TRegistry& reg, TApplicationList& list)
{
    // The list is emptied first: a key that cannot be opened leaves it empty, and a registry error
    // partway keeps the entries read before it.
    list.Items.clear();
    try {
        if (!reg.OpenKey(FenlaKey(kApplication), true))
            return false;
        // A stored Count outside 0 to MaxApplications is clamped, so a negative value reads no
        // entries.
        const int count = std::clamp(reg.ReadInteger(QStringLiteral("Count")), 0, MaxApplications);
        for (int i = 0; i < count; ++i) {
            // Entry i is stored as Name_i, Path_i and Command_i, for instance Name_0.
            const QString n = QString::number(i);
            list.Items.push_back({reg.ReadString(QStringLiteral("Name_") + n), reg.ReadString(QStringLiteral("Path_") + n),
                                  reg.ReadString(QStringLiteral("Command_") + n)});
        }
        return true;
    } catch (const ERegistryException&) {
        return false;
    }
}

void writeApplications(TRegistry& reg, const TApplicationList& list)
{
    try {
        if (!reg.OpenKey(FenlaKey(kApplication), true))
            return;
        // Only the first MaxApplications entries are written, and Count says how many.
        const int count = std::min(list.Count(), MaxApplications);
        reg.WriteInteger(QStringLiteral("Count"), count);
        for (int i = 0; i < count; ++i) {
            const QString n = QString::number(i);
            const TApplicationData& a = list.Items[static_cast<size_t>(i)];
            reg.WriteString(QStringLiteral("Name_") + n, a.Name);
            reg.WriteString(QStringLiteral("Path_") + n, a.Path);
            reg.WriteString(QStringLiteral("Command_") + n, a.Command);
        }
    } catch (const ERegistryException&) {
    }
}
} // namespace

TCreateGroupsRead ReadCreateSettings(TRegistry& reg, TViewerSettings& s)
{
    TCreateGroupsRead r;
    r.Folder = ReadRegGroup(reg, FenlaKey(kFolder), folderValues(s));
    r.InfoPanel = ReadRegGroup(reg, FenlaKey(kInfo), infoValues(s));
    r.Thumbnail = ReadRegGroup(reg, FenlaKey(kThumb), thumbnailValues(s));
    // A missing Thumbnail group sets type 4; a read value other than 0, 1, 2, 4, 5 or 9 becomes 3
    // (7 reads as 3).
    if (!r.Thumbnail)
        s.ThumbnailType = 4;
    else if (s.ThumbnailType != 0 && s.ThumbnailType != 1 && s.ThumbnailType != 2 && s.ThumbnailType != 4
             && s.ThumbnailType != 5 && s.ThumbnailType != 9)
        s.ThumbnailType = 3;
    r.MainOther = ReadRegGroup(reg, FenlaKey(kMainOther), mainOtherValues(s, false));
    // A missing Main\Other group sets DisableXPMenu; the other values of that group are left as
    // they were.
    if (!r.MainOther)
        s.DisableXPMenu = true;
    r.Other = ReadRegGroup(reg, FenlaKey(kOther), otherValues(s));
    // The web server's address is never written: nothing in the program edits it, and a stored copy
    // of the built-in address would outlive a change of it.
    if (reg.OpenKey(FenlaKey(kWeb), true))
        s.WebServer = reg.ReadString(QStringLiteral("Server"));
    // Tells the caller which of the create-time groups were found in the registry.
    return r;
}

void ReadShowSettings(TRegistry& reg, TViewerSettings& s)
{
    // The results of these reads are ignored; each group is read the same way as at create time.
    ReadRegGroup(reg, FenlaKey(kOther), showOtherValues(s));
    readApplications(reg, s.Applications);
    ReadRegGroup(reg, FenlaKey(kCms), cmsValues(s));
    // Only the low byte of ICCMatch is kept: 0x1FF reads as 0xFF.
    s.Cms.ICCMatch &= 0xFF;
}

void WriteSettings(TRegistry& reg, const TViewerSettings& settings)
{
    TViewerSettings s = settings; // the value lists take addresses
    WriteRegGroup(reg, FenlaKey(kFolder), folderValues(s));
    WriteRegGroup(reg, FenlaKey(kInfo), infoValues(s));
    WriteRegGroup(reg, FenlaKey(kThumb), thumbnailValues(s));
    WriteRegGroup(reg, FenlaKey(kMainOther), mainOtherValues(s, true));
    writeApplications(reg, s.Applications);
    WriteRegGroup(reg, FenlaKey(kCms), cmsValues(s));
    // The show-time values are appended to the Other list, so the whole of Other is written in one
    // call under one key.
    auto other = otherValues(s);
    const auto show = showOtherValues(s);
    other.insert(other.end(), show.begin(), show.end());
    WriteRegGroup(reg, FenlaKey(kOther), other);
}
