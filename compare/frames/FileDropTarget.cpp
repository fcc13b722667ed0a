/*
 * Lets a pane's picture view take file drops by filtering its viewport's drag events. The
 * constructor switches drops on and installs the filter. While a drag moves over the viewport, the
 * filter accepts it only when the source allows a link or a copy and the data carries local paths.
 * On a drop it counts the entries, keeps the regular files and emits Drop with the pane's tag.
 * Unregister undoes the constructor's setup and is run again by the destructor. The destroyed
 * connection clears the target, so a view that goes first is never touched.
 */
#include "compare/frames/FileDropTarget.h"

#include "viewer/core/FileClipboard.h"

#include <QAbstractScrollArea>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QMimeData>

TFileDropTarget::TFileDropTarget(int tag, QAbstractScrollArea* view, QObject* owner)
    : QObject(owner), m_tag(tag)
{
    // In a scroll area the drags arrive at the viewport, not at the view itself.
    QWidget* target = view->viewport();
    m_target = target;
    target->setAcceptDrops(true);
    target->installEventFilter(this);
    // The target goes with the view if the view is destroyed first.
    connect(target, &QObject::destroyed, this, [this] { m_target = nullptr; });
}

TFileDropTarget::~TFileDropTarget() { Unregister(); }

void TFileDropTarget::Unregister()
{
    if (!m_target)
        return;
    m_target->removeEventFilter(this);
    static_cast<QWidget*>(m_target)->setAcceptDrops(false);
    // Cleared so that a second call, such as the destructor's after an explicit one, does nothing.
    m_target = nullptr;
}

// A link is preferred. For example, Copy|Link gives Link, Copy|Move gives Copy, and Move alone
// gives Ignore, so a move is never taken.
Qt::DropAction TFileDropTarget::DropEffect(Qt::DropActions allowed)
{
    if (allowed & Qt::LinkAction)
        return Qt::LinkAction;
    if (allowed & Qt::CopyAction)
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

TFileDropTarget::TDroppedFiles TFileDropTarget::DroppedFiles(const QMimeData& data)
{
    const TClipboardFiles files = ClipboardFiles(data);
    TDroppedFiles dropped;
    // Count covers local and rejected entries alike. One local file dropped with one rejected
    // entry gives Count 2, even though Files can hold at most that one file.
    dropped.Count = int(files.NativePaths.size() + files.Rejected.size());
    for (const QString& path : files.Paths) {
        // A folder, a FIFO or a device is never handed on: only regular files (links followed).
        const QFileInfo info(path);
        if (info.isFile())
            dropped.Files.append(path);
    }
    return dropped;
}

bool TFileDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_target)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        const Qt::DropAction effect = DropEffect(e->possibleActions());
        // Accepting only when there is at least one local path makes the cursor show that nothing
        // else can be dropped here.
        if (effect != Qt::IgnoreAction && e->mimeData() && !ClipboardFiles(*e->mimeData()).NativePaths.isEmpty()) {
            e->setDropAction(effect);
            e->accept();
        } else {
            e->ignore();
        }
        // Returning true consumes the event, so the viewport's own drag handling never sees it.
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const Qt::DropAction effect = DropEffect(e->possibleActions());
        if (effect == Qt::IgnoreAction || !e->mimeData()) {
            e->ignore();
            return true;
        }
        const TDroppedFiles dropped = DroppedFiles(*e->mimeData());
        // A drop with entries but no regular file is still accepted and emitted; the receiver
        // decides from Count and Files.
        if (dropped.Count == 0) {
            e->ignore();
            return true;
        }
        e->setDropAction(effect);
        e->accept();
        emit Drop(m_tag, dropped);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
