// A full repaint of the compare window's nine panes (3 x 3 in a 1920 x 1080 area) after a zoom, each
// pane showing a 6000 x 4000 picture, the panes kept in step by the synchronizer and drawn offscreen
// through the view's paint routine. The target is 30 ms for the nine.
#include "compare/frames/ViewSynchronizer.h"
#include "picture/PictureView.h"
#include "bench/OffscreenMain.h"
#include "bench/OffscreenView.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kPanes = 9;
// The 3 x 3 layout of a 1920 x 1080 window area: columns a pixel apart, rows touching.
constexpr int kPaneW = kViewW / 3 - 1;
constexpr int kPaneH = kViewH / 3 - 1;

struct TNinePanes {
    std::vector<std::unique_ptr<TPictureView>> Views;
    TViewSynchronizer Sync;
    QImage Target {kViewW, kViewH, QImage::Format_RGB32};

    TNinePanes()
    {
        std::vector<TPictureView*> list;
        for (int k = 0; k < kPanes; ++k) {
            auto view = std::make_unique<TPictureView>();
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setFrameShape(QFrame::NoFrame);
            view->resize(kPaneW, kPaneH);
            // Each pane its own picture of the same pixels, so that no pane reuses another's halved copies.
            view->SetBitmap(k == 0 ? CameraPicture() : CameraPicture().copy());
            view->show();
            list.push_back(view.get());
            Views.push_back(std::move(view));
        }
        Sync.SetViews(list);
    }

    void Repaint()
    {
        QPainter painter(&Target);
        for (int k = 0; k < kPanes; ++k) {
            const QPoint at((k % 3) * (kPaneW + 1), (k / 3) * kPaneH);
            painter.save();
            painter.translate(at);
            painter.setClipRect(QRect(0, 0, kPaneW, kPaneH));
            Views[k]->Paint(painter, QRect(0, 0, kPaneW, kPaneH));
            painter.restore();
        }
    }
};

TNinePanes& Fixture() { return OffscreenFixture<TNinePanes>(); }

// Position 0 stands for Fit.
int PositionOf(int64_t arg)
{
    if (arg != 0)
        return static_cast<int>(arg);
    return Fixture().Sync.Fit().value_or(kStartZoomPosition);
}

void BM_NinePanesRepaintAfterZoom(benchmark::State& state)
{
    TNinePanes& f = Fixture();
    const int position = PositionOf(state.range(0));
    f.Sync.ApplyZoom(position);
    f.Repaint(); // halved copies for small zooms are built once per picture, not per repaint
    f.Sync.ApplyZoom(position + 1);
    f.Repaint();
    bool flip = false;
    for (auto _ : state) {
        // Alternate with the next position, so that every repaint follows a real zoom of all nine.
        f.Sync.ApplyZoom(flip ? position : position + 1);
        flip = !flip;
        f.Repaint();
        benchmark::DoNotOptimize(f.Target.constBits());
    }
    state.counters["position"] = position;
}

// Dragging one pane: the others follow and all nine repaint.
void BM_NinePanesRepaintAfterDrag(benchmark::State& state)
{
    TNinePanes& f = Fixture();
    const int position = PositionOf(state.range(0));
    f.Sync.ApplyZoom(position);
    f.Repaint();
    int step = 0;
    for (auto _ : state) {
        TPictureView& v = *f.Views[0];
        const double d = (step++ % 2 ? -23.0 : 23.0) * 100 / v.Zoom();
        v.SetViewXY(v.ViewX() + d, v.ViewY() + d); // raises the view's change: the synchronizer moves the rest
        f.Repaint();
        benchmark::DoNotOptimize(f.Target.constBits());
    }
    state.counters["position"] = position;
}

} // namespace

BENCHMARK(BM_NinePanesRepaintAfterZoom)->Arg(0)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NinePanesRepaintAfterDrag)->Arg(0)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunOffscreenBenchmarks<QApplication>(argc, argv); }
