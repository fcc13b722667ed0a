#pragma once
// Ours beside a reference, both run in every iteration so that their ratio comes from the same
// moments of the machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The median of Values (0 when there are none).
inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

// TimeAlternating (below) for an Ours that reports its own milliseconds, a negative figure when it
// failed: for a time that ends before the call returns, or that another process measures.
// BeforeEach, when given, runs untimed before each single run (to make a file cold for both sides).
template <typename A, typename B>
void TimeAlternatingReported(benchmark::State& state, const char* oursName, A ours, const char* theirName, B theirs,
                             const std::function<void()>& between = {}, const std::function<void()>& beforeEach = {})
{
    using Clock = std::chrono::steady_clock;
    const auto timed = [&](auto& run, std::vector<double>& times) {
        if (beforeEach)
            beforeEach();
        const Clock::time_point t0 = Clock::now();
        const bool ok = run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        return ok;
    };
    const auto reported = [&](std::vector<double>& times) {
        if (beforeEach)
            beforeEach();
        const double ms = ours();
        times.push_back(ms);
        return ms >= 0;
    };
    std::vector<double> a, b, pairs;
    for (auto _ : state) {
        if (between)
            between();
        const bool oursFirst = a.size() % 2 == 0;
        if (!(oursFirst ? reported(a) && timed(theirs, b) : timed(theirs, b) && reported(a))) {
            state.SkipWithError((std::string(oursName) + " or " + theirName + " failed").c_str());
            return;
        }
        pairs.push_back(a.back() / b.back());
    }
    state.counters[std::string(oursName) + "_ms"] = Median(a);
    state.counters[std::string(theirName) + "_ms"] = Median(b);
    state.counters["ratio"] = Median(b) > 0 ? Median(a) / Median(b) : 0;
    state.counters["pair_ratio"] = Median(pairs);
}

// Ours and Theirs once per iteration, the first of the pair taking turns, each false when it
// failed; Between, when given, runs untimed before each pair. The counters give each one's median wall time (<OursName>_ms, <TheirName>_ms), the ratio
// of the medians and the median of the pairs' ratios (pair_ratio).
template <typename A, typename B>
void TimeAlternating(benchmark::State& state, const char* oursName, A ours, const char* theirName, B theirs,
                     const std::function<void()>& between = {})
{
    using Clock = std::chrono::steady_clock;
    TimeAlternatingReported(
        state, oursName,
        [&] {
            const Clock::time_point t0 = Clock::now();
            return ours() ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : -1.0;
        },
        theirName, theirs, between);
}
