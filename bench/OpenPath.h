#pragma once
// Opening a picture as the viewer's picture page does after a pause longer than the live preview's:
// the page's loader (which decodes a JPEG that will be fitted reduced first, as a stand-in) and the
// picture view, painted offscreen at 1920 x 1080. Times from the request to the first paint of the
// picture fitted (or at a zoom) and to the paint of the whole picture, and the memory kept for new
// bitmaps when the request was made.
#include "bench/OffscreenView.h"
#include "formats/BitmapHelpers.h"
#include "viewer/frames/PictureLoader.h"

#include <QEventLoop>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>

struct TOpenTimes {
    double FirstPaintMs = 0; // to the first paint: the stand-in's, or the whole picture's when none came first
    double WholeMs = 0;      // to the paint of the whole picture
    bool StandIn = false;    // the first paint was a stand-in's
    bool Ok = false;
    std::size_t KeptBytes = 0; // memory kept for new bitmaps at the request
};

struct TOpenPath {
    TOffscreenView View;
    TPictureLoader Loader;

    // Opens File fitted (Zoom 0) or at Zoom and paints it as each part arrives.
    TOpenTimes Open(const QString& file, double zoom)
    {
        using TClock = std::chrono::steady_clock;
        TOpenTimes times;
        times.KeptBytes = KeptBitmapBytes();
        const TClock::time_point start = TClock::now();
        const auto sinceStart = [&] { return std::chrono::duration<double, std::milli>(TClock::now() - start).count(); };
        const auto paint = [&] {
            if (zoom == 0)
                View.View->Fit();
            else
                View.View->SetZoom(zoom);
            View.Repaint();
        };
        bool painted = false;
        QEventLoop loop;
        const QMetaObject::Connection standIn = QObject::connect(
            &Loader, &TPictureLoader::StandIn, &loop, [&](std::uint64_t, int, const QImage& reduced, QSize size) {
                if (painted)
                    return;
                View.View->SetStandIn(reduced, size);
                paint();
                painted = times.StandIn = true;
                times.FirstPaintMs = sinceStart();
            });
        const QMetaObject::Connection finished = QObject::connect(
            &Loader, &TPictureLoader::Finished, &loop, [&](std::uint64_t, int, bool ok, const QImage& bitmap) {
                times.Ok = ok;
                View.View->SetBitmap(bitmap);
                paint();
                times.WholeMs = sinceStart();
                if (!painted)
                    times.FirstPaintMs = times.WholeMs;
                painted = true;
                loop.quit();
            });
        TPictureRequest request;
        request.Path = file;
        request.Index = 0;
        if (zoom == 0)
            request.FitArea = View.View->maximumViewportSize();
        Loader.Start(request);
        loop.exec();
        QObject::disconnect(standIn);
        QObject::disconnect(finished);
        return times;
    }
};
