#pragma once
// Ours beside a reference, both run in every iteration so that their ratio comes from the same
// moments of the machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>

// Runs Prepare (untimed, when given), then Ours and Theirs once per iteration, each false when it
// failed. The counters give each one's mean wall time (<OursName>_ms, <TheirName>_ms) and the ratio
// of ours to theirs.
template <typename A, typename B>
void TimePair(benchmark::State& state, const char* oursName, A ours, const char* theirName, B theirs,
              const std::function<void()>& prepare = {})
{
    using Clock = std::chrono::steady_clock;
    Clock::duration a {}, b {};
    for (auto _ : state) {
        if (prepare) {
            state.PauseTiming();
            prepare();
            state.ResumeTiming();
        }
        const Clock::time_point t0 = Clock::now();
        if (!ours()) {
            state.SkipWithError((std::string(oursName) + " failed").c_str());
            return;
        }
        const Clock::time_point t1 = Clock::now();
        if (!theirs()) {
            state.SkipWithError((std::string(theirName) + " failed").c_str());
            return;
        }
        a += t1 - t0;
        b += Clock::now() - t1;
    }
    const double runs = double(state.iterations());
    const double ourMs = std::chrono::duration<double, std::milli>(a).count() / runs;
    const double theirMs = std::chrono::duration<double, std::milli>(b).count() / runs;
    state.counters[std::string(oursName) + "_ms"] = ourMs;
    state.counters[std::string(theirName) + "_ms"] = theirMs;
    state.counters["ratio"] = theirMs > 0 ? ourMs / theirMs : 0;
}
