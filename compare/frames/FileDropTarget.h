#pragma once
// Takes files dropped onto a widget (a pane's picture view): local files only, taken as a link, or as a
// copy when the source offers no link, so the source never deletes what it dropped. Each target
// carries the number of the pane it serves.
#include <QObject>
#include <QStringList>

class QAbstractScrollArea;
class QMimeData;

class TFileDropTarget : public QObject {
    Q_OBJECT
public:
    // Registers on View (its viewport receives the drags) for pane Tag.
    TFileDropTarget(int tag, QAbstractScrollArea* view, QObject* owner);
    ~TFileDropTarget() override;

    int Tag() const { return m_tag; }
    // Stops taking drops on the view.
    void Unregister();

    // The effect a drop is taken with, from the actions the source allows: a link, else a copy,
    // else none.
    static Qt::DropAction DropEffect(Qt::DropActions allowed);

    struct TDroppedFiles {
        // Every entry the drop carried, local or not.
        int Count = 0;
        // The local regular files among them whose names a QString holds, in order.
        QStringList Files;
    };
    static TDroppedFiles DroppedFiles(const QMimeData& data);

signals:
    // A drop arrived; Dropped tells what it carried.
    void Drop(int tag, const TFileDropTarget::TDroppedFiles& dropped);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_tag;
    QObject* m_target = nullptr;
};
