// The viewer's first picture of a session as a fresh process: "first_paint FILE [ZOOM [OPENS]]" sets
// up the application and a 1920 x 1080 picture view, then opens FILE as the picture page does,
// fitted (ZOOM 0, the default) or at ZOOM percent, OPENS times in a row (default 1). For each open
// it prints one line: the milliseconds from the request to the first paint, to the paint of the
// whole picture, 1 when the first paint was a stand-in's (else 0), the memory kept for new bitmaps
// at the request in bytes, and the milliseconds from SPAWNED_NS (the steady clock's nanoseconds,
// from the environment variable FIRST_PAINT_SPAWNED_NS, when given) to the first paint. Exit status
// 1 when an open failed.
#include "bench/OpenPath.h"

#include <QApplication>
#include <QByteArray>
#include <QStringList>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: first_paint FILE [ZOOM [OPENS]]\n");
        return 2;
    }
    const double zoom = args.size() > 1 ? args[1].toDouble() : 0;
    const int opens = args.size() > 2 ? args[2].toInt() : 1;
    const qint64 spawned = qgetenv("FIRST_PAINT_SPAWNED_NS").toLongLong();
    TOpenPath path;
    for (int i = 0; i < opens; ++i) {
        const TOpenTimes t = path.Open(args[0], zoom);
        if (!t.Ok)
            return 1;
        double fromSpawn = 0;
        if (spawned > 0 && i == 0) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            fromSpawn = double(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - spawned) / 1e6
                - (t.WholeMs - t.FirstPaintMs);
        }
        std::printf("%.3f %.3f %d %zu %.3f\n", t.FirstPaintMs, t.WholeMs, t.StandIn ? 1 : 0, t.KeptBytes, fromSpawn);
    }
    std::fflush(stdout);
    return 0;
}
