// The clipping displays on a 6000 x 4000 picture: one blink tick (the frame handed to the picture
// view, with and without the repaint of a 1920 x 1080 view at fit), the pixel pass of each group of
// display types, the preparation of a blink's frames and the YCbCr warning map. The target is 5 ms a tick.
#include "viewer/core/ChannelDisplay.h"
#include "picture/PictureView.h"
#include "bench/OffscreenMain.h"
#include "bench/OffscreenView.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>

namespace {
struct TFixture : TOffscreenView {
    TClippingBlink Blink;

    TFixture()
    {
        View->SetBitmap(CameraPicture());
        View->Fit();
    }

    // A blink of 500 ticks; the tick benchmarks run fewer iterations than that.
    void Restart(int type) { Blink.Start(type, CameraPicture(), true); }

    void ShowTick() { View->SetBitmap(Blink.Tick().Image); }
};

TFixture& Fixture() { return OffscreenFixture<TFixture>(); }

// Arg: the blink type (4 all channels, 6 red).
void BM_BlinkTick(benchmark::State& state)
{
    TFixture& f = Fixture();
    f.Restart(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.ShowTick();
        benchmark::DoNotOptimize(f.View->Bitmap().constBits());
    }
}

void BM_BlinkTickAndPaintAtFit(benchmark::State& state)
{
    TFixture& f = Fixture();
    f.Restart(static_cast<int>(state.range(0)));
    f.View->Fit();
    for (int i = 0; i < 2; ++i) { // both frames shown once before measuring
        f.ShowTick();
        f.Repaint();
    }
    for (auto _ : state) {
        f.ShowTick();
        f.Repaint();
        benchmark::DoNotOptimize(f.Target.constBits());
    }
    state.counters["zoom"] = f.View->Zoom();
}

// Arg: the display type; the picture is copied outside the measured time.
void BM_PixelPass(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QImage image = CameraPicture().copy();
        state.ResumeTiming();
        ChannelPixelPass(type, image, [](int) {});
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_BlackOutClipped(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QImage image = CameraPicture().copy();
        state.ResumeTiming();
        BlackOutClipped(image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Arg: the blink type; the copy of the picture is part of the preparation.
void BM_BlinkStart(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    TClippingBlink blink;
    for (auto _ : state) {
        blink.Start(type, CameraPicture(), false);
        benchmark::DoNotOptimize(blink.BlinkImage().constBits());
    }
}

// The warning map of a camera-sized raw YCbCr picture (the decode not included).
void BM_YCbCrWarningMap(benchmark::State& state)
{
    const QImage& ycc = CameraPicture();
    for (auto _ : state) {
        QImage map = YCbCrWarningMap(ycc);
        benchmark::DoNotOptimize(map.constBits());
    }
}
} // namespace

BENCHMARK(BM_BlinkTick)->Arg(cdBlinkAll)->Arg(cdBlinkRed)->Iterations(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlinkTickAndPaintAtFit)->Arg(cdBlinkAll)->Arg(cdBlinkRed)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixelPass)
    ->Arg(cdRed)->Arg(cdBlinkAll)->Arg(cdBlinkRed)->Arg(cdBlinkWhite)->Arg(cdRedOver)->Arg(cdWhiteOver)
    ->Arg(cdPictureCheck)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlackOutClipped)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlinkStart)->Arg(cdBlinkAll)->Arg(cdBlinkRed)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YCbCrWarningMap)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunOffscreenBenchmarks<QApplication>(argc, argv); }
