// Where every command of the main window shows: the menu bar, the two tool bars and the pop-up
// menus, laid out from one table by the actions' and menus' object names. The command groups make
// the actions and their own menus; a name in the table that no group made stops the program at its
// start.
#include "viewer/form/MainForm.h"

#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QSlider>
#include <QToolBar>

namespace {

// One line of the layout. Depth 0 names a container: "[MenuBar]", a tool bar ("[ToolBar1]",
// "[PictTool]") or a pop-up menu that a group made. Deeper lines are the items of the line above
// them at one depth less: an action, "-" for a separator, "|FileTrack" for the picture's file track
// bar, a menu that a group made (its items may follow one level deeper), or a sub-menu made here
// when Caption is set (Name may then be empty). A sub-menu with CopyOf gets copies of that menu's
// items at the first showing.
struct TPlace {
    int Depth;
    const char* Name;
    const char* Caption = nullptr;
    const char* CopyOf = nullptr;
};

// clang-format off
const TPlace kLayout[] = {
    {0, "[MenuBar]"},
      {1, "File1", "ファイル(&F)"},
        {2, "Refresh1"}, {2, "N3"}, {2, "N75"}, {2, "-"},
        {2, "N19"},
          {3, "CopyDef1"}, {3, "CopyDef2"}, {3, "CopyDef3"}, {3, "-"}, {3, "N20"},
        {2, "Tool_DCF1"}, {2, "-"}, {2, "Exit1"},
      {1, "Edit1", "編集(&E)"},
        {2, "SelMenu1", nullptr, "SelMenu"},
        {2, "-"}, {2, "Cut1"}, {2, "F1"}, {2, "Paste1"}, {2, "-"}, {2, "CopyAsFilename1"}, {2, "F4"},
      {1, "View1", "表示(&V)"},
        {2, "Styles", "表示スタイル", "StyleMenu"},
        {2, "", "並べ替え"},
          {3, "SortByName1"}, {3, "SortByKind1"}, {3, "SortByDate1"}, {3, "SortBySize1"}, {3, "SortByPixels1"},
          {3, "Exif2"},
        {2, "-"},
        {2, "FolderView1"}, {2, "InfoView1"}, {2, "BStatus"}, {2, "BToolBar"}, {2, "N78"}, {2, "N23"},
        {2, "-"},
        {2, "Refresh1"}, {2, "Open1"}, {2, "N13"}, {2, "N14"}, {2, "N5"}, {2, "N46"}, {2, "AutoFit1"},
        {2, "N1002"},
        {2, "ZSet"},
          {3, "Zoom1000"}, {3, "Zoom500"}, {3, "Zoom250"}, {3, "Zoom150"}, {3, "Zoom75"}, {3, "Zoom25"},
        {2, "-"},
        {2, "R5"}, {2, "L3"},
        {2, "N66"},
          {3, "R1"}, {3, "R2"}, {3, "R3"}, {3, "R4"},
        {2, "-"},
        {2, "Channels1"},
          {3, "cnl_all1"}, {3, "N21"}, {3, "-"}, {3, "cnl_R1"}, {3, "cnl_G1"}, {3, "cnl_B1"}, {3, "-"},
          {3, "cnl_Rover"}, {3, "cnl_Gover"}, {3, "cnl_Bover"}, {3, "cnl_Wover"}, {3, "-"}, {3, "sRGB"},
          {3, "-"}, {3, "ColorManagement"}, {3, "N43"},
        {2, "ColorRegionMenu1"},
          {3, "N34"}, {3, "N37"}, {3, "N38"}, {3, "N39"}, {3, "N36"},
      {1, "Process1"},
        {2, "NoiseReduction"}, {2, "N56"}, {2, "aaa1"}, {2, "N65"}, {2, "-"}, {2, "N55"}, {2, "C1"},
      {1, "Tool1"},
        {2, "Delete1"}, {2, "Tool_Rename1"}, {2, "Tool_NewFolder1"}, {2, "Tool_GOUP1"}, {2, "-"}, {2, "L2"},
        {2, "R7", nullptr, "AspectMenu"},
        {2, "ICC1"}, {2, "sRGB"}, {2, "Lab1"}, {2, "-"}, {2, "H1"}, {2, "-"}, {2, "M2"}, {2, "Photoshop1"},
        {2, "-"}, {2, "O1"}, {2, "-"}, // the external tools follow
      {1, "Help1", "ヘルプ(&H)"},
        {2, "N45"}, {2, "Help2"}, {2, "N6"}, {2, "-"}, {2, "About1"},
    {0, "[ToolBar1]"},
      {1, "UpButton"}, {1, "NewFolderButton"}, {1, "CopyDefButton"}, {1, "-"},
      {1, "Refresh1"}, {1, "FolderView1"}, {1, "InfoView1"}, {1, "StyleButton"}, {1, "ToolButton28"}, {1, "-"},
      {1, "RRight2"}, {1, "RLeft2"}, {1, "FlipButton"}, {1, "ReverseButton"}, {1, "-"}, {1, "ToolButton2"}, {1, "ToolButton8"}, {1, "ToolButton27"},
    {0, "[PictTool]"},
      {1, "Return"}, {1, "InfoPanel2"}, {1, "-"}, {1, "RLeft"}, {1, "RRight"}, {1, "-"},
      {1, "FitView"}, {1, "Actual"}, {1, "-"}, {1, "BF"}, {1, "|FileTrack"}, {1, "NX"}, {1, "-"},
      {1, "ToolButton21"}, {1, "TrimSW"}, {1, "FullScreen"},
    {0, "SelMenu"},
      {1, "CheckMark"}, {1, "SelectAll"}, {1, "DeSelectAll"}, {1, "DeSelectRev"}, {1, "-"}, {1, "SelCopy"}, {1, "SelMove"}, {1, "SelDelete"}, {1, "-"},
      {1, "SelLossless"}, {1, "JPEG2"}, {1, "Lab2"}, {1, "N68"}, {1, "-"}, {1, "N77"}, {1, "CSVC1"}, {1, "SetProtect1"},
      {1, "UnsetProtect1"}, {1, "-"}, {1, "MultiViewV1"},
    {0, "PopupMenu1"},
      {1, "Open1"}, {1, "N3"}, {1, "-"}, {1, "S1"}, {1, "N9", nullptr, "SelMenu"}, {1, "-"},
      {1, "Cut1"}, {1, "F1"}, {1, "CopyAsFilename1"}, {1, "-"},
      {1, "Delete1"}, {1, "Rename2"}, {1, "Protect1"}, {1, "-"},
      {1, "L4"}, {1, "ICC2"}, {1, "Lab3"}, {1, "MultiViewM1"}, {1, "Photoshop2"}, {1, "-"}, {1, "Refresh1"},
      {1, "-"}, // the external tools follow
    {0, "PopupMenu4"},
      {1, "Explore1"}, {1, "-"}, {1, "SelectAll"}, {1, "DeSelectAll2"}, {1, "-"}, {1, "Refresh1"},
      {1, "Tool_NewFolder1"},
    {0, "ShellMenu"},
      {1, "N3"}, {1, "ShellShow1"},
    {0, "DropMenu"},
      {1, "DropCopy1"}, {1, "DropMove1"}, {1, "DropOpen1"}, {1, "-"}, {1, "DropCancel1"},
    {0, "StyleMenu"},
      {1, "N7"}, {1, "HistgramView"}, {1, "simple000"}, {1, "simple001"}, {1, "simple002"}, {1, "simple003"},
      {1, "Exif1"},
    {0, "RolatePopupMenu"},
      {1, "Rolate_0"}, {1, "Rolate_90"}, {1, "Rolate_180"}, {1, "Rolate_270"},
    {0, "PopupMenu3"},
      {1, "N15"}, {1, "N62"}, {1, "N61"}, {1, "S2"}, {1, "-"}, {1, "R5"}, {1, "L3"}, {1, "-"}, {1, "Channels2"},
      {1, "ColorRegionMenu"}, {1, "-"}, {1, "AutoFit1"}, {1, "N1002"}, {1, "N46"},
    {0, "StatPopup"},
      {1, "Exif3"}, {1, "N49"}, {1, "sRGB1"}, {1, "Luv1"},
      {1, "N24", "色空間の設定"},
        {2, "sRGB2"}, {2, "LabAdobeRGB1"},
      {1, "-"},
      {1, "Copy2"},
};
// clang-format on

constexpr int kMaxDepth = 4;

} // namespace

void TForm1::PlaceCommands()
{
    m_toolBar = addToolBar(QStringLiteral("ツールバー"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu); // shown and hidden by its menu item only

    QWidget* containers[kMaxDepth] = {};
    for (const TPlace& p : kLayout) {
        const QString name = QString::fromUtf8(p.Name);
        if (p.Depth == 0) {
            if (name == QLatin1String("[MenuBar]"))
                containers[0] = menuBar();
            else if (name == QLatin1String("[ToolBar1]"))
                containers[0] = m_toolBar;
            else if (name == QLatin1String("[PictTool]"))
                containers[0] = m_pictTool;
            else if (QMenu* m = m_menusByName.value(name))
                containers[0] = m;
            else
                qFatal("the menu layout names %s, which no command group made", p.Name);
            continue;
        }
        if (p.Depth >= kMaxDepth || !containers[p.Depth - 1])
            qFatal("the menu layout has %s at depth %d without a container", p.Name, p.Depth);
        QWidget* parent = containers[p.Depth - 1];
        containers[p.Depth] = nullptr;
        auto* parentMenu = qobject_cast<QMenu*>(parent);
        auto* parentBar = qobject_cast<QToolBar*>(parent);
        if (name == QLatin1String("-")) {
            if (parentMenu)
                parentMenu->addSeparator();
            else if (parentBar)
                parentBar->addSeparator();
            continue;
        }
        if (name == QLatin1String("|FileTrack") && parentBar) {
            parentBar->addWidget(m_picturePage->FileTrack());
            continue;
        }
        QMenu* menu = nullptr;
        if (p.Caption) {
            const QString caption = QString::fromUtf8(p.Caption);
            menu = name.isEmpty() ? new QMenu(caption, this) : AddMenu(p.Name, caption);
        } else if (QAction* a = m_actionsByName.value(name)) {
            parent->addAction(a);
            continue;
        } else {
            menu = m_menusByName.value(name);
        }
        if (!menu)
            qFatal("the menu layout names %s, which no command group made", p.Name);
        if (p.CopyOf) {
            QMenu* source = m_menusByName.value(QString::fromUtf8(p.CopyOf));
            if (!source)
                qFatal("the menu layout copies %s, which no command group made", p.CopyOf);
            m_menuCopies.emplace_back(menu, source);
        }
        if (auto* bar = qobject_cast<QMenuBar*>(parent))
            bar->addMenu(menu);
        else if (parentMenu)
            parentMenu->addMenu(menu);
        else
            qFatal("the menu layout puts the menu %s on a tool bar", p.Name);
        containers[p.Depth] = menu;
    }
}

// The menus whose items are copies of a pop-up menu's: made at the first showing, when every
// source menu has its items.
void TForm1::MakeMenuCopies()
{
    for (const auto& [copy, source] : m_menuCopies)
        CloneMenuItems(source, copy, false);
}

void TForm1::CloneMenuItems(QMenu* source, QMenu* target, bool withChecks)
{
    for (QAction* s : source->actions()) {
        auto* a = new QAction(s->text(), target);
        a->setSeparator(s->isSeparator());
        a->setData(s->data());
        a->setEnabled(s->isEnabled());
        a->setIcon(s->icon());
        a->setStatusTip(s->statusTip());
        a->setVisible(s->isVisible());
        a->setObjectName(s->objectName() + QLatin1Char('_'));
        a->setCheckable(s->isCheckable() && withChecks);
        if (withChecks)
            a->setChecked(s->isChecked());
        connect(a, &QAction::triggered, s, [s] { s->trigger(); });
        target->addAction(a);
    }
}

// The keys of the menu commands also work while the menu bar is hidden (full screen) and for items
// that are hidden. Of two commands on one key ("戻る" of the menu and of the picture's pop-up menu)
// the one made first answers it.
void TForm1::AnswerMenuKeys()
{
    QSet<QKeySequence> keys;
    for (QAction* a : findChildren<QAction*>())
        if (!a->shortcut().isEmpty() && !keys.contains(a->shortcut())
            && a->shortcutContext() == Qt::WindowShortcut) { // a panel's own keys stay the panel's
            keys.insert(a->shortcut());
            addAction(a);
        }
}
