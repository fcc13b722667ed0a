#pragma once
// The folder tree: the file system's folders, one selected. A change of the selection is reported
// 100 ms after it settles; a veto hook may refuse a change before it is reported. A new folder can
// be made under the selected one and named in place; the name is given without ever replacing a
// folder that has it. Folders that come and go in a watched folder never move the rows under the
// pointer, and the selected folder is kept wholly in sight while the tree fills in around it.
#include <QPersistentModelIndex>
#include <QTimer>
#include <QTreeView>
#include <functional>

class QFileSystemModel;

class TFolderTree : public QTreeView {
    Q_OBJECT
public:
    explicit TFolderTree(QWidget* parent = nullptr);

    // The path of the selected folder, without a final "/" (except "/" itself); "" when none.
    QString GetCurrentFolder() const;
    // Selects the folder; False when it cannot be found. A folder still awaited is given up.
    bool SetCurrentFolder(const QString& path);
    // The selected folder as GetCurrentFolder gives it, except that a folder just made or renamed
    // counts as selected before the tree lists it.
    QString SelectedFolder() const;
    // Asked before a change is reported, with the newly selected folder; True refuses the change and
    // the selection goes back to where it was. Not asked when the tree follows the selected folder
    // renamed in it, nor when that folder has gone.
    std::function<bool(const QString&)> OnChanging;
    bool AutoExpand = false;
    // The model under the tree, for a user that filters it its own way.
    QFileSystemModel* FileSystemModel() const { return m_model; }

    // Makes a new folder under the selected one and, once the tree lists it, selects it and edits
    // its name. Only such a folder is named in the tree: it has no other way to rename one.
    void NewFolder();
    // Gives the folder being named the name typed for it, if any: done by itself once the editor has
    // closed, and at once by a user that is about to take the selection. False when that failed
    // (shown with ShowError, the name's editor then opened again); True when there was nothing to do.
    bool ApplyEditedName();
    // Shows a failure to make or rename a folder; a message box over the window by default.
    std::function<void(const QString& text)> ShowError;

signals:
    void Changed();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    // After a click or a key whose move was refused: the folder kept is the one drawn selected.
    void KeepRefusedSelection();
    // The veto and the delayed report of a new selection.
    void Settle(const QModelIndex& current, const QModelIndex& previous);
    // Selects Path (and edits its name when Edit) once the tree lists it. The tree is not told of it
    // directly: a listing of its folder read before the change would take it away again.
    void SelectWhenListed(const QString& path, bool edit);
    void SelectAwaited(bool force);
    // Around a change of the listed rows: the row under the pointer is noted before, and afterwards
    // the tree scrolls so that it is where it was. With the pointer elsewhere, the selected folder
    // is brought wholly into sight, until the user scrolls or picks a folder.
    void HoldRows();
    void RestoreRows();
    // Scrolls the selected folder wholly into sight, once the rows are laid out.
    void ShowCurrent();
    bool viewportEvent(QEvent* e) override;

    QFileSystemModel* m_model;
    QTimer m_changeDelay;
    QPersistentModelIndex m_accepted; // the selection last let through
    bool m_reverting = false;
    bool m_refused = false; // a change was refused since the last mouse press began
    QString m_awaitPath;
    bool m_awaitEdit = false;
    // The folder being renamed left the tree before its new name came in: the selection moved off it
    // on its own and is not reported until the renamed folder is selected.
    bool m_holding = false, m_held = false;
    bool m_following = false; // selecting a renamed folder under its new name
    QString m_pendingPath, m_pendingName; // the folder whose name was edited, and the name typed
    QPersistentModelIndex m_anchor;       // the row under the pointer while the rows change
    int m_anchorTop = 0;                  // and where it was in the viewport
    bool m_restorePending = false;        // the rows are put back once the change is complete
    bool m_keepCurrent = true;            // the selected folder is kept in sight as the tree fills in
};
