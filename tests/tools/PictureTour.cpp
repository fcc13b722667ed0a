// Drives the viewer's picture face on a real display and saves a screenshot after each step: open,
// step, zoom, full screen and back, the red channel and both frames of the clipping blink.
// picture_tour <picture folder> <output folder>; run it under xvfb-run.
#include "platform/RegKey.h"
#include "picture/PictureView.h"
#include "viewer/form/MainForm.h"
#include "viewer/frames/PicturePage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>
#include <cstdio>

namespace {
void Spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
}

void WaitIdle(TForm1& f)
{
    QElapsedTimer t;
    t.start();
    while ((f.LoadBusy() || f.ThumbnailPassRunning()) && t.elapsed() < 20000)
        Spin(10);
    Spin(300);
}

void Shot(const QString& dir, const char* name)
{
    const QString path = dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", qPrintable(path));
}

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &release);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: picture_tour <picture folder> <output folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    QTemporaryDir settings;
    TRegistry::SetSettingsFolder(settings.path());

    TForm1 f({folder});
    f.resize(1280, 800);
    f.move(0, 0);
    f.show();
    WaitIdle(f);
    f.SelectIndex(0);
    f.Open1Click(f.FindAction(QStringLiteral("Open1")));
    WaitIdle(f);
    Shot(out, "1-open");
    QWidget* view = f.PicturePage()->View();
    Key(view, Qt::Key_Right);
    WaitIdle(f);
    Shot(out, "2-step");
    for (int i = 0; i < 6; ++i) {
        const QPointF centre(view->width() / 2.0, view->height() / 2.0);
        QWheelEvent wheel(centre, view->mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(static_cast<TPictureView*>(view)->viewport(), &wheel);
    }
    Spin(300);
    // The read-out of the pixel under the pointer, with the RGB, L*a*b* and L*u*v* parts chosen and the
    // file text left out.
    for (const char* item : {"Exif3", "N49", "sRGB1", "Luv1"})
        f.FindAction(QString::fromLatin1(item))->trigger();
    auto* viewport = static_cast<TPictureView*>(view)->viewport();
    const QPointF at(viewport->width() / 3.0, viewport->height() / 3.0);
    QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    Spin(100);
    Shot(out, "3-zoom-and-readout");
    f.FullScreenClick();
    Spin(1000);
    Shot(out, "4-fullscreen");
    f.FullScreenClick();
    Spin(1000);
    Shot(out, "5-back");
    f.FindAction(QStringLiteral("cnl_R1"))->trigger();
    Spin(300);
    Shot(out, "6-red-channel");
    f.FindAction(QStringLiteral("N34"))->trigger();
    Spin(100);
    Shot(out, "7-blink-first");
    Spin(400);
    Shot(out, "8-blink-second");
    f.close();
    return 0;
}
