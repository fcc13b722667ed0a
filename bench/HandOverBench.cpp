// The compare hand-over of nine marked pictures to a running receiver: connect, "NEW", the layout
// command and nine paths, each frame waiting for its answer. The receiver runs on a thread of its
// own and only records the frames. The target is 50 ms a hand-over.
#include "platform/HandOverReceiver.h"
#include "platform/HandOverSender.h"
#include "tests/compare/HandOverReceiverThread.h"
#include "bench/BenchMain.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

QStringList NinePaths()
{
    QStringList paths;
    for (int i = 1; i <= 9; ++i)
        paths << QStringLiteral("/home/user/Pictures/2026-12-15/IMG_%1.JPG").arg(1000 + i);
    return paths;
}

void Run(benchmark::State& state, bool reconnect)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/orvi/TMultiForm";
    THandOverReceiverThread receiver(path, false);
    if (!receiver.Begin()) {
        state.SkipWithError("the receiver does not listen");
        return;
    }
    const QStringList paths = NinePaths();
    auto sender = std::make_unique<THandOverSender>(path);
    sender->SetStarter({});
    for (auto _ : state) {
        if (reconnect) {
            sender = std::make_unique<THandOverSender>(path);
            sender->SetStarter({});
        }
        if (!sender->SendPictures(paths)) {
            state.SkipWithError("the hand-over failed");
            return;
        }
    }
    state.counters["frames"] = benchmark::Counter(double(receiver.Count()) / double(state.iterations()));
}

// A hand-over as the viewer's command makes it: a new connection each time.
void BM_HandOverNinePaths(benchmark::State& state) { Run(state, true); }
// The frames alone, over one connection.
void BM_HandOverNinePathsConnected(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_HandOverNinePaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOverNinePathsConnected)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return RunBenchmarks(argc, argv);
}
