#pragma once
// The shared benchmark corpus made by bench/make-bench-corpus.sh: ORVI_BENCH_CORPUS, by default
// /tmp/orvi-bench.
#include <QString>

#include <cstdlib>

inline QString BenchCorpus()
{
    const char* env = std::getenv("ORVI_BENCH_CORPUS");
    return env ? QString::fromLocal8Bit(env) : QStringLiteral("/tmp/orvi-bench");
}
