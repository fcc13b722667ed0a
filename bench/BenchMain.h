#pragma once
// The main of every benchmark: the library's flags, then every benchmark; exit status 0 unless a
// flag was not understood.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

// The minimum time may be given with its unit, "--benchmark_min_time=0.5s", as later versions of
// the library take it; this version takes the bare seconds.
inline void AcceptMinTimeWithUnit(int argc, char** argv)
{
    static std::vector<std::string> rewritten;
    rewritten.reserve(static_cast<size_t>(argc));
    const char prefix[] = "--benchmark_min_time=";
    const size_t n = sizeof prefix - 1;
    for (int i = 1; i < argc; ++i) {
        const size_t length = std::strlen(argv[i]);
        if (length > n + 1 && std::strncmp(argv[i], prefix, n) == 0 && argv[i][length - 1] == 's') {
            rewritten.emplace_back(argv[i], length - 1);
            argv[i] = rewritten.back().data();
        }
    }
}

inline int RunBenchmarks(int argc, char** argv)
{
    AcceptMinTimeWithUnit(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
