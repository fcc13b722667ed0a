#pragma once
// The viewer's thumbnail pass over a list of files, timed: TThumbnailMaker on its own threads, each
// entry taken as the list takes it.
#include "viewer/core/ThumbnailMaker.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

namespace bench_thumbnails {

// One whole pass over Jobs per iteration; skips with an error when some job gave no thumbnail. The
// counter threads is the number of threads the pass decodes on.
inline void TimeViewerPass(benchmark::State& state, const std::vector<TThumbnailJob>& jobs)
{
    std::atomic<int> thumbnails {0};
    for (auto _ : state) {
        thumbnails = 0;
        TThumbnailMaker pass(1, static_cast<int>(jobs.size()), jobs, TThumbnailOptions());
        QObject::connect(&pass, &TThumbnailMaker::EntryDone, &pass,
                         [&](const TThumbnailResult& r) {
                             pass.Taken();
                             thumbnails += !r.Thumb.isNull();
                         },
                         Qt::DirectConnection);
        pass.start();
        pass.wait();
    }
    if (thumbnails != static_cast<int>(jobs.size()))
        state.SkipWithError("a file gave no thumbnail");
    state.counters["threads"] = PassThreads();
}

} // namespace bench_thumbnails
