#pragma once
// The folder tree: the file system's folders, one selected. A change of the selection is reported
// 100 ms after it settles; a veto hook may refuse a change before it is reported.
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
    // Selects the folder; False when it cannot be found.
    bool SetCurrentFolder(const QString& path);
    // Asked before a change is reported, with the newly selected folder; True refuses the change and
    // the selection goes back to where it was.
    std::function<bool(const QString&)> OnChanging;
    bool AutoExpand = false;
    // The model under the tree, for a user that filters or edits it its own way.
    QFileSystemModel* FileSystemModel() const { return m_model; }

signals:
    void Changed();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    QFileSystemModel* m_model;
    QTimer m_changeDelay;
    QPersistentModelIndex m_accepted; // the selection last let through
    bool m_reverting = false;
};
