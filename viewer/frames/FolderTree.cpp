#include "viewer/frames/FolderTree.h"

#include "viewer/core/FileProtect.h"
#include "viewer/core/FileRename.h"
#include "viewer/frames/AskUser.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <utility>

namespace {

// Hands an edited folder name to the tree instead of letting the model rename the folder: the tree
// checks the name and never replaces a folder that has it.
class TFolderNameDelegate : public QStyledItemDelegate {
public:
    TFolderNameDelegate(QFileSystemModel* model, std::function<void(const QString&, const QString&)> edited,
                        QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_edited(std::move(edited))
    {
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            m_edited(m_model->filePath(index), line->text());
    }

private:
    QFileSystemModel* m_model;
    std::function<void(const QString&, const QString&)> m_edited;
};

} // namespace

TFolderTree::TFolderTree(QWidget* parent) : QTreeView(parent), m_model(new QFileSystemModel(this))
{
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath(QString());
    m_model->setReadOnly(false); // a new folder's name can be edited; the delegate does the renaming
    setModel(m_model);
    for (int c = 1; c < m_model->columnCount(); ++c)
        hideColumn(c);
    header()->hide();
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers); // only a new folder is named
    setItemDelegate(new TFolderNameDelegate(
        m_model,
        [this](const QString& path, const QString& typed) {
            // Done once the editor has closed: no message box from inside its commit.
            m_pendingPath = path;
            m_pendingName = typed;
            QTimer::singleShot(0, this, &TFolderTree::ApplyEditedName);
        },
        this));
    m_changeDelay.setSingleShot(true);
    m_changeDelay.setInterval(100);
    connect(&m_changeDelay, &QTimer::timeout, this, &TFolderTree::Changed);
    // Rows are kept still by the pixel, and folders load in the background: keep the selected one
    // in sight as its parents fill in, and the rows under the pointer still as folders come and go.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, &TFolderTree::HoldRows);
    connect(m_model, &QAbstractItemModel::layoutAboutToBeChanged, this, &TFolderTree::HoldRows);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TFolderTree::RestoreRows);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TFolderTree::RestoreRows);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &TFolderTree::RestoreRows);
    connect(m_model, &QFileSystemModel::directoryLoaded, this, &TFolderTree::RestoreRows);
    // The user scrolling the tree takes over from the selected folder's keeping in sight.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_keepCurrent = false; });
    const auto listed = [this] { QTimer::singleShot(0, this, [this] { SelectAwaited(false); }); };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, listed);
    connect(m_model, &QFileSystemModel::directoryLoaded, this, listed);
    ShowError = [this](const QString& text) {
        AskUser(this, window()->windowTitle(), text, QMessageBox::Ok, QMessageBox::Warning);
    };
    SetCurrentFolder(QDir::homePath());
}

QString TFolderTree::GetCurrentFolder() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? m_model->filePath(i) : QString();
}

QString TFolderTree::SelectedFolder() const { return m_awaitPath.isEmpty() ? GetCurrentFolder() : m_awaitPath; }

bool TFolderTree::SetCurrentFolder(const QString& path)
{
    m_awaitPath.clear();
    const QString p = QDir::cleanPath(QDir(path).absolutePath());
    const QModelIndex i = m_model->index(p);
    if (i.isValid()) {
        setCurrentIndex(i);
        m_keepCurrent = true;
        ShowCurrent();
    }
    if (m_held) // the selection moved on its own while a renamed folder was awaited
        Settle(currentIndex(), m_accepted);
    return i.isValid();
}

void TFolderTree::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (m_reverting)
        return;
    if (m_holding) {
        m_held = true;
        return;
    }
    Settle(current, previous);
}

void TFolderTree::Settle(const QModelIndex& current, const QModelIndex& previous)
{
    // After a selection held back, the folder last let through is gone: there is nothing to go back
    // to. A renamed folder followed to its new name is the folder that was let through.
    const bool mayRefuse = !std::exchange(m_held, false) && !m_following;
    if (mayRefuse && OnChanging && current.isValid() && OnChanging(m_model->filePath(current))) {
        m_reverting = true;
        setCurrentIndex(m_accepted.isValid() ? QModelIndex(m_accepted) : previous);
        m_reverting = false;
        m_refused = true;
        return;
    }
    m_accepted = current;
    if (AutoExpand && current.isValid())
        expand(current);
    m_changeDelay.start();
}

// A click or a key moves the current folder first and selects the row it went to after that: when
// the move was refused, that row must not be drawn selected, the folder kept is.
void TFolderTree::mousePressEvent(QMouseEvent* e)
{
    m_refused = false;
    QTreeView::mousePressEvent(e);
    KeepRefusedSelection();
}

void TFolderTree::keyPressEvent(QKeyEvent* e)
{
    m_refused = false;
    QTreeView::keyPressEvent(e);
    KeepRefusedSelection();
}

void TFolderTree::KeepRefusedSelection()
{
    if (!std::exchange(m_refused, false) || !selectionModel())
        return;
    m_reverting = true;
    selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_reverting = false;
}

void TFolderTree::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    HoldRows(); // before the view lets go of its rows
    // The selected folder going while another is awaited (the selected one renamed, most likely):
    // the selection the view falls back on is a stopover, not the user's choice.
    const QModelIndex current = currentIndex();
    m_holding = !m_awaitPath.isEmpty() && current.isValid() && current.parent() == parent && current.row() >= start
        && current.row() <= end;
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
    m_holding = false;
}

void TFolderTree::NewFolder()
{
    // A name still being typed goes first: the new folder may be made under that folder.
    if (!ApplyEditedName())
        return;
    const QString parent = SelectedFolder();
    if (parent.isEmpty())
        return;
    const TNewFolderResult r = CreateNewFolder(parent);
    if (!r.Ok) {
        if (ShowError)
            ShowError(r.Message);
        return;
    }
    SelectWhenListed(r.Path, true);
}

bool TFolderTree::ApplyEditedName()
{
    const QString path = std::exchange(m_pendingPath, QString()), typed = std::exchange(m_pendingName, QString());
    if (path.isEmpty())
        return true;
    TRenameResult r;
    if (const QString fault = FileNameFault(typed); !fault.isEmpty()) {
        r.Status = TRenameStatus::Refused;
        r.Message = QString::fromUtf8(kFolderRenameFailedText) + QLatin1Char('\n') + fault;
    } else {
        r = RenameFile(path, QFileInfo(path).absolutePath() + QLatin1Char('/') + typed);
    }
    if (r.Status == TRenameStatus::Unchanged)
        return true;
    if (!r.Ok()) {
        if (ShowError)
            ShowError(r.Message);
        // The folder keeps the name it had and the tree is the only place to name it: its editor
        // opens again for another try, while the folder is still the one selected.
        if (const QModelIndex i = m_model->index(path); i.isValid() && i == currentIndex())
            edit(i);
        return false;
    }
    if (!r.Message.isEmpty() && ShowError)
        ShowError(r.Message); // renamed, but not yet safely on the disk
    SelectWhenListed(r.NewPath, false);
    return true;
}

void TFolderTree::SelectWhenListed(const QString& path, bool edit)
{
    m_awaitPath = path;
    m_awaitEdit = edit;
    const QModelIndex parent = m_model->index(QFileInfo(path).absolutePath());
    expand(parent);
    if (m_model->canFetchMore(parent))
        m_model->fetchMore(parent);
    // Where the folder's changes are not reported, the tree is told after a while.
    QTimer::singleShot(1000, this, [this, path] {
        if (m_awaitPath == path)
            SelectAwaited(true);
    });
    SelectAwaited(false);
}

void TFolderTree::SelectAwaited(bool force)
{
    if (m_awaitPath.isEmpty())
        return;
    const QFileInfo wanted(m_awaitPath);
    QModelIndex found;
    if (force) {
        found = m_model->index(m_awaitPath);
    } else {
        const QModelIndex parent = m_model->index(wanted.absolutePath());
        for (int row = 0, rows = m_model->rowCount(parent); row < rows && !found.isValid(); ++row)
            if (const QModelIndex i = m_model->index(row, 0, parent); m_model->fileName(i) == wanted.fileName())
                found = i;
    }
    if (!found.isValid()) {
        if (force) { // gone again: the selection stays where it is
            m_awaitPath.clear();
            if (m_held)
                Settle(currentIndex(), m_accepted);
        }
        return;
    }
    m_awaitPath.clear();
    m_following = !m_awaitEdit;
    setCurrentIndex(found);
    if (m_held) // the selection had already fallen on it
        Settle(currentIndex(), m_accepted);
    m_following = false;
    m_keepCurrent = true;
    ShowCurrent();
    // A new folder whose selection was refused keeps the name it was made with.
    if (m_awaitEdit && currentIndex() == found)
        edit(found);
}

void TFolderTree::HoldRows()
{
    if (m_anchor.isValid())
        return; // the change within a change: the first note stands
    const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
    if (!isVisible() || !viewport()->rect().contains(pointer))
        return;
    executeDelayedItemsLayout(); // where the rows are now, as the user sees them
    // The row at the pointer's height, also right of its name where the column ends.
    const QModelIndex under = indexAt(QPoint(columnViewportPosition(0), pointer.y()));
    if (!under.isValid())
        return;
    m_anchor = under;
    m_anchorTop = visualRect(under).top();
}

void TFolderTree::RestoreRows()
{
    if (m_anchor.isValid()) {
        // Once the model is done: a change comes in steps (rows added, then sorted into place).
        if (!std::exchange(m_restorePending, true))
            QTimer::singleShot(0, this, [this] {
                m_restorePending = false;
                const QModelIndex anchor = std::exchange(m_anchor, QPersistentModelIndex());
                executeDelayedItemsLayout();
                const QRect now = visualRect(anchor);
                if (now.isValid() && now.top() != m_anchorTop)
                    verticalScrollBar()->setValue(verticalScrollBar()->value() + now.top() - m_anchorTop);
            });
        return;
    }
    if (m_keepCurrent && !viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos())))
        ShowCurrent();
}

void TFolderTree::ShowCurrent()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    executeDelayedItemsLayout();
    scrollTo(current, EnsureVisible);
    // Wholly: the row's last pixel inside the viewport too, whatever the scroll bars took.
    const QRect row = visualRect(current), room = viewport()->rect();
    if (row.isValid() && row.height() <= room.height()) {
        if (row.bottom() > room.bottom())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + row.bottom() - room.bottom());
        else if (row.top() < room.top())
            verticalScrollBar()->setValue(verticalScrollBar()->value() + row.top() - room.top());
    }
}

bool TFolderTree::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        m_keepCurrent = false; // the user is at work in the tree: it stays where it is
        break;
    default: break;
    }
    return QTreeView::viewportEvent(e);
}
