// Repaint of the picture view at 1920 x 1080 showing a 6000 x 4000 picture, after a zoom and after a
// scroll, drawn offscreen through the view's paint routine. The target is 16 ms a repaint.
#include "picture/PictureView.h"
#include "bench/OffscreenMain.h"
#include "bench/OffscreenView.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {
struct TFixture : TOffscreenView {
    TFixture() { View->SetBitmap(CameraPicture()); }
};

TFixture& Fixture() { return OffscreenFixture<TFixture>(); }

// Zoom = 0 stands for the fitted view.
double ZoomOf(int64_t arg)
{
    if (arg != 0)
        return static_cast<double>(arg);
    Fixture().View->Fit();
    return Fixture().View->Zoom();
}

void BM_RepaintAfterZoom(benchmark::State& state)
{
    TFixture& f = Fixture();
    const double zoom = ZoomOf(state.range(0));
    const QPoint centre(kViewW / 2, kViewH / 2);
    f.View->ZoomAt(centre, zoom);
    f.Repaint(); // halved copies for small zooms are built once per picture, not per repaint
    bool flip = false;
    for (auto _ : state) {
        // Alternate with a zoom a wheel step larger, so every repaint follows a real zoom change.
        f.View->ZoomAt(centre, flip ? zoom : TPictureView::WheelZoomStep(static_cast<int>(zoom), true));
        flip = !flip;
        f.Repaint();
        benchmark::DoNotOptimize(f.Target.constBits());
    }
    state.counters["zoom"] = zoom;
}

void BM_RepaintAfterScroll(benchmark::State& state)
{
    TFixture& f = Fixture();
    const double zoom = ZoomOf(state.range(0));
    f.View->ZoomAt(QPoint(kViewW / 2, kViewH / 2), zoom);
    f.Repaint();
    int step = 0;
    for (auto _ : state) {
        // Scroll by 37 screen pixels and back again; the whole view is repainted (the widget itself repaints
        // only the uncovered strip).
        const double d = (step++ % 2 ? -37.0 : 37.0) * 100 / f.View->Zoom();
        f.View->SetViewXY(f.View->ViewX() + d, f.View->ViewY() + d);
        f.Repaint();
        benchmark::DoNotOptimize(f.Target.constBits());
    }
    state.counters["zoom"] = zoom;
}

// The one-off cost of a new picture's first repaint below 100 %: the halved copies are made.
void BM_FirstRepaintOfNewPicture(benchmark::State& state)
{
    TFixture& f = Fixture();
    f.View->Fit();
    for (auto _ : state) {
        f.View->Update(); // drops the halved copies, as a new bitmap does
        f.Repaint();
        benchmark::DoNotOptimize(f.Target.constBits());
    }
    state.counters["zoom"] = f.View->Zoom();
}

// A repaint while the picture is still loading: half of its rows valid, drawn without halved copies.
void BM_RepaintPartial(benchmark::State& state)
{
    TFixture& f = Fixture();
    const QImage bitmap = f.View->Bitmap();
    f.View->SetPartialBitmap(bitmap, bitmap.height() / 2);
    const double zoom = ZoomOf(state.range(0));
    f.View->ZoomAt(QPoint(kViewW / 2, kViewH / 2), zoom);
    for (auto _ : state) {
        f.Repaint();
        benchmark::DoNotOptimize(f.Target.constBits());
    }
    f.View->SetBitmap(bitmap);
    state.counters["zoom"] = zoom;
}

// A blinking display: three pictures shown in turn at the fitted zoom, each swap a SetBitmap and a full repaint;
// the halved copies of all three are kept.
void BM_SwapBetweenThreePictures(benchmark::State& state)
{
    TFixture& f = Fixture();
    const QImage first = f.View->Bitmap();
    QImage second = first.copy();
    second.invertPixels();
    QImage third = first.mirrored(true, false);
    const QImage* frames[] = {&first, &second, &third};
    f.View->Fit();
    for (const QImage* frame : frames) {
        f.View->SetBitmap(*frame);
        f.Repaint();
    }
    int i = 0;
    for (auto _ : state) {
        f.View->SetBitmap(*frames[i++ % 3]);
        f.Repaint();
        benchmark::DoNotOptimize(f.Target.constBits());
    }
    f.View->SetBitmap(first);
}
} // namespace

BENCHMARK(BM_RepaintPartial)->Arg(0)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapBetweenThreePictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAfterZoom)->Arg(0)->Arg(10)->Arg(25)->Arg(50)->Arg(80)->Arg(100)->Arg(150)->Arg(400)
    ->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAfterScroll)->Arg(0)->Arg(50)->Arg(100)->Arg(150)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRepaintOfNewPicture)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunOffscreenBenchmarks<QApplication>(argc, argv); }
