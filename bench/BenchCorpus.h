#pragma once
// The shared benchmark corpus made by bench/make-bench-corpus.sh: ORVI_BENCH_CORPUS, by default
// /tmp/orvi-bench.
#include <QImageReader>
#include <QSize>
#include <QString>

#include <cstdlib>

inline QString BenchCorpus()
{
    const char* env = std::getenv("ORVI_BENCH_CORPUS");
    return env ? QString::fromLocal8Bit(env) : QStringLiteral("/tmp/orvi-bench");
}

// The corpus's 6000 x 4000 picture big/<Name>; "" with the reason in Error when it is not there.
inline QString BigCorpusPicture(const QString& name, QString& error)
{
    const QString path = BenchCorpus() + QStringLiteral("/big/") + name;
    if (QImageReader(path).size() != QSize(6000, 4000)) {
        error = "no 6000 x 4000 " + path + " (run bench/make-bench-corpus.sh)";
        return {};
    }
    return path;
}
