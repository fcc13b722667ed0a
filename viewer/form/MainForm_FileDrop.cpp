// Files dragged from other programs and dropped into the file area: copied or moved into the open
// folder by the batch, or their folder opened. A drop made with the right button asks first; files
// dragged out of the file area itself are refused.
#include "viewer/form/MainForm.h"

#include "viewer/core/FileClipboard.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

namespace {
enum { kDropNothing = 0, kDropOpenFolder = 1, kDropCopy = 2, kDropMove = 3 };
}

void TForm1::CreateDropActions()
{
    m_dropMenu = AddMenu("DropMenu");
    const struct {
        const char* Name;
        const char* Caption;
        int Action;
    } items[] = {{"DropCopy1", "ここにコピー(&C)", kDropCopy},
                 {"DropMove1", "ここに移動(&M)", kDropMove},
                 {"DropOpen1", "このフォルダを開く(&O)", kDropOpenFolder},
                 {"DropCancel1", "キャンセル", kDropNothing}};
    for (const auto& item : items)
        AddAction(item.Name, QString::fromUtf8(item.Caption))->setData(item.Action);
    RunDropMenu = [this](const QPoint& pos) {
        m_dropMenu->setDefaultAction(FindAction(QStringLiteral("DropMove1")));
        const QAction* chosen = m_dropMenu->exec(pos);
        return chosen ? chosen->data().toInt() : kDropNothing;
    };
    m_fileArea->setAcceptDrops(true);
    m_fileArea->installEventFilter(this);
}

// The drop target's events on the file area.
bool TForm1::DropFileTarget1(QObject* watched, QEvent* e)
{
    if (watched != m_fileArea)
        return false;
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(e);
        if (e->type() == QEvent::DragEnter) {
            m_rightDrag = drag->buttons() & Qt::RightButton;
            if (!isActiveWindow()) {
                raise();
                activateWindow();
            }
        }
        const Qt::DropAction action = drag->mimeData()->hasUrls()
            ? FileDropAction(drag->modifiers(), drag->possibleActions(), FileDragUnderWay())
            : Qt::IgnoreAction;
        if (action == Qt::IgnoreAction || m_openFolderPath.isEmpty()) {
            drag->ignore();
        } else {
            drag->setDropAction(action);
            drag->accept();
        }
        return true;
    }
    case QEvent::Drop:
        DropFileTarget1Drop(static_cast<QDropEvent*>(e));
        return true;
    default:
        return false;
    }
}

void TForm1::DropFileTarget1Drop(QDropEvent* e)
{
    const TClipboardFiles files = ClipboardFiles(*e->mimeData());
    const Qt::DropAction effect = FileDropAction(e->modifiers(), e->possibleActions(), FileDragUnderWay());
    if (files.NativePaths.isEmpty() || effect == Qt::IgnoreAction) {
        e->ignore();
        return;
    }
    // The source is told "copied" whatever is done here: the batch moves the files itself, and a source
    // that deleted its files on a reported move could remove them before they are copied.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    const bool askMenu = m_rightDrag;
    const QPoint pos = QCursor::pos();
    const int byEffect = effect == Qt::MoveAction ? kDropMove : kDropCopy;
    // The drop ends first; the menu and the batch follow, so the source is never left waiting.
    QTimer::singleShot(0, this, [this, askMenu, pos, files, byEffect] {
        DropFiles(files, askMenu ? RunDropMenu(pos) : byEffect);
    });
}

// Carries out a drop: the first path's folder opened, or every path copied or moved into the open folder.
void TForm1::DropFiles(const TClipboardFiles& files, int action)
{
    if (action == kDropCopy || action == kDropMove) {
        IntoFolder(m_openFolderPath, files, action == kDropMove);
        return;
    }
    if (action != kDropOpenFolder || files.Paths.isEmpty())
        return;
    const QFileInfo first(files.Paths.first());
    const QString folder = first.isDir() ? first.absoluteFilePath()
        : first.absoluteDir().exists()   ? first.absolutePath()
                                         : QString();
    if (folder.isEmpty())
        return;
    if (m_shown.OnFace())
        ReturnFromPicture();
    SetCurrentFolder(folder);
}
