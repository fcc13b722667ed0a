// The file area's pop-up menus: the file popup on an entry, the background popup beside the entries,
// and the desktop's commands on one file (open with its application, show it in the file manager)
// in place of a shell's context menu.
#include "viewer/form/MainForm.h"

#include "platform/FileManager.h"

#include <QAction>
#include <QMenu>

void TForm1::CreateFilePopupActions()
{
    m_filePopup = AddMenu("PopupMenu1");
    MarkPopupItem = AddCheckAction("S1", QStringLiteral("選択(&T)"));
    connect(MarkPopupItem, &QAction::triggered, this, &TForm1::CheckMarkClick);
    m_batchMenu = AddMenu("N9", QStringLiteral("一括処理"));
    RenamePopup = AddAction("Rename2", QStringLiteral("名前を変更(&M)"));
    connect(RenamePopup, &QAction::triggered, this, &TForm1::Tool_Rename);
    Protect1 = AddCheckAction("Protect1", QStringLiteral("プロテクト(&P)"));
    connect(Protect1, &QAction::triggered, this, &TForm1::ProtectClick);
    // The JPEG commands of the tools menu, under the file popup's own captions.
    const auto alias = [this](const char* name, const QString& caption, QAction* command) {
        QAction* a = AddAction(name, caption);
        connect(a, &QAction::triggered, command, &QAction::trigger);
        return a;
    };
    LosslessTurnPopup = alias("L4", QStringLiteral("ロスレス回転実行(&F)"), LosslessTurnTools);
    MarkerEditPopup = alias("ICC2", QStringLiteral("JPEGマーカー編集(&E)"), MarkerEditTools);
    LabExportPopup = alias("Lab3", QStringLiteral("L&*a*b* 画像出力"), LabExportTools);

    m_backgroundPopup = AddMenu("PopupMenu4");
    Explore1 = AddAction("Explore1", QStringLiteral("エクスプローラ(&X)"));
    connect(Explore1, &QAction::triggered, this, &TForm1::Explore1Click);
    m_backgroundPopup->setDefaultAction(Explore1);
    QAction* unmark = AddAction("DeSelectAll2", QStringLiteral("すべて解除(&K)"));
    connect(unmark, &QAction::triggered, this, [this] { SelectAllClick(false); });

    m_shellMenu = AddMenu("ShellMenu");
    ShellShow1 = AddAction("ShellShow1", QStringLiteral("ファイルマネージャで表示(&S)"));
    connect(ShellShow1, &QAction::triggered, this, [this] { ShowInFileManager(CurrentFilePath()); });
    ShowPopup = [](QMenu* menu, const QPoint& pos) { menu->popup(pos); };
}

// The grid's right click, by where it was pressed: beside the entries the background popup, with
// Ctrl the desktop's commands on the file, else the file popup.
void TForm1::DrawGrid1ContextPopup(const QPoint& pos)
{
    switch (m_popupSelector) {
    case 0: ShowPopup(m_backgroundPopup, pos); break;
    case 3: ShowShellContextMenu(pos); break;
    default:
        PopupMenu1Popup();
        ShowPopup(m_filePopup, pos);
        break;
    }
}

void TForm1::ListView1ItemContextMenu(const QPoint& pos, bool onItem, bool ctrl)
{
    if (!onItem) {
        ShowPopup(m_backgroundPopup, pos);
    } else if (ctrl) {
        ShowShellContextMenu(pos);
    } else {
        PopupMenu1Popup();
        ShowPopup(m_filePopup, pos);
    }
}

// The file popup follows the current entry: its mark and protection, the batch commands only for a
// marked entry, the JPEG commands only for JPEG files.
void TForm1::PopupMenu1Popup()
{
    TEntryLock e = LockEntry(*m_fileList, GetCurrentIndex());
    if (!e)
        return;
    MarkPopupItem->setChecked(e->Marked == 1);
    m_batchMenu->menuAction()->setVisible(e->Marked == 1);
    const bool jpeg = IsJpegKind(e->Kind);
    for (QAction* a : {LosslessTurnPopup, MarkerEditPopup, LabExportPopup})
        a->setVisible(jpeg);
    Protect1->setChecked(e->ReadOnly != 0);
}

void TForm1::ShowShellContextMenu(const QPoint& pos)
{
    if (GetCurrentIndex() >= 0)
        ShowPopup(m_shellMenu, pos);
}

void TForm1::Explore1Click() { OpenFolderWindow(m_openFolderPath); }
