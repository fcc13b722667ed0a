// A window of its own process that takes one drop, for checking drags out of the viewer.
// drop_receiver [x y [seconds]]: shows "drop receiver" (300x300) at x, y; on a drop prints
//   action <copy|move|link|ignore>
//   uri-list <byte count>
// followed by the dropped text/uri-list bytes as they came, then exits 0. Exits 1 when nothing was
// dropped in the given seconds (20 by default), 2 on bad arguments.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

const char* ActionName(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction: return "copy";
    case Qt::MoveAction: return "move";
    case Qt::LinkAction: return "link";
    default: return "ignore";
    }
}

class TDropReceiver : public QWidget {
public:
    TDropReceiver()
    {
        setWindowTitle(QStringLiteral("drop receiver"));
        setAcceptDrops(true);
        setFixedSize(300, 300);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        if (e->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        if (e->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
            e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override
    {
        const QByteArray list = e->mimeData()->data(QStringLiteral("text/uri-list"));
        e->acceptProposedAction();
        std::printf("action %s\nuri-list %lld\n", ActionName(e->proposedAction()), static_cast<long long>(list.size()));
        std::fwrite(list.constData(), 1, size_t(list.size()), stdout);
        std::fflush(stdout);
        // Leave after the drop has been answered, so the source sees it taken.
        QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(0); });
    }
};

bool ToInt(const char* text, int& value)
{
    bool ok = false;
    value = QByteArray(text).toInt(&ok);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int x = 0, y = 0, seconds = 20;
    if (argc == 2 || argc > 4 || (argc >= 3 && !(ToInt(argv[1], x) && ToInt(argv[2], y)))
        || (argc == 4 && !(ToInt(argv[3], seconds) && seconds > 0))) {
        std::fprintf(stderr, "usage: drop_receiver [x y [seconds]]\n");
        return 2;
    }
    TDropReceiver window;
    window.move(x, y);
    window.show();
    QTimer::singleShot(seconds * 1000, &app, [] {
        std::fprintf(stderr, "drop_receiver: nothing was dropped\n");
        QCoreApplication::exit(1);
    });
    return QApplication::exec();
}
