#pragma once
// The corpus's big camera-like pictures, for the benchmarks that read them.
#include "bench/BenchCorpus.h"

#include <QImageReader>
#include <QSize>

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
