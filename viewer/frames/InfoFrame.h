#pragma once
// The information panel of the information column: the current file's data as a two-column tree
// (item, value) in up to three pages chosen by a tab bar at the bottom (basic information, embedded
// profile, Photoshop resources and IPTC). The rows come from InfoItems; this frame shows them, keeps
// the view mode, the compare reference and the hidden items, and copies or saves the tree.
//
// The frame keeps its own copy of the entry it shows; the entry's metadata record is shared
// read-only, so a rescan that replaces the list's entry leaves the panel's data intact.
#include "viewer/core/ImageCache.h"
#include "viewer/core/InfoItems.h"

#include <QWidget>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

class TInfoFrame : public QWidget {
    Q_OBJECT
public:
    explicit TInfoFrame(QWidget* parent = nullptr);

    // Called by the main window.
    void ShowFileInfo(const TImageCache& entry);
    void ClearInfo(bool hideTabs);
    void LoadInfoSettings();
    void SaveInfoSettings();

    // The three pages.
    void Renew();
    void RenewICC();
    void RenewIPTC();

    // Handlers of the tab bar, the tree and the pop-up menu.
    void tabChange(int index);
    void ElTreeItemChecked(QTreeWidgetItem* item);
    void PopupMenu1Popup();
    void Copy1Click();
    void SelectAll1Click();
    void TextClick(bool csv); // CSV1 and Text: the save dialog, then SaveRows
    void N5Click();
    void N6Click();
    void hikaku_infoClick();
    void ViewModeClick(int mode);

    // Writes every row of the tree, CSV or aligned text, through a temporary file; false on failure.
    bool SaveRows(const QString& fileName, bool csv) const;
    // The proposed name of a save: the picture's path with the extension .csv or .txt.
    QString ProposedFileName(bool csv) const;

    // The selected item (the focused one when it is selected): whether there is one, its key and its value.
    bool HasSelectedItem() const;
    int SelectedTag() const;
    QString SelectedText() const;

    // For the main window and the tests.
    QTreeWidget* Tree() const { return m_tree; }
    QTabBar* TabBar() const { return m_tab; }
    QMenu* PopupMenu() const { return m_popup; }
    QAction* MenuAction(const QString& name) const;
    // "この項目でソート" and "同じ情報の画像を選択": the main window acts on the file list for them.
    QAction* SortByItemAction() const { return SortByItem; }
    QAction* SelItemAction() const { return SelItem; }
    const std::vector<TInfoRow>& Rows() const { return m_rows; }
    const TInfoSettings& Settings() const { return m_settings; }
    int PageShown() const { return m_page; } // -1 when the tree is empty
    bool CompareMode() const;
    const TImageCache& Entry() const { return m_entry; }
    // The row shown by Item; null for an item of no row.
    const TInfoRow* RowOf(const QTreeWidgetItem* item) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitItemColumn();
    void BuildControls();
    void BuildMenus();
    void Populate();
    void EnableViewModes(bool on);
    void ShowRows(std::vector<TInfoRow> (*build)(const TImageCache&), int page);

    QTreeWidget* m_tree = nullptr; // ElTree
    QTabBar* m_tab = nullptr;      // tab
    QMenu* m_popup = nullptr;      // PopupMenu1
    QMenu* m_hikaku = nullptr;
    QActionGroup* m_viewModes = nullptr;
    QAction* Copy1 = nullptr;
    QAction* SortByItem = nullptr;
    QAction* SelItem = nullptr;
    QAction* hikaku_info = nullptr;

    TImageCache m_entry;
    std::vector<TInfoRow> m_rows;
    TInfoSettings m_settings;
    TInfoReference m_reference;
    int m_page = -1;
};
