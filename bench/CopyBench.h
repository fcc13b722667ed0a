#pragma once
// What the copying benchmarks (the batch copy and move, the import) share: the corpus picture they
// copy N times, the number of files and the disk folder from their environment variables, and a
// folder emptied between iterations.
#include "bench/BenchCorpus.h"

#include <QDir>
#include <QString>

#include <cstdlib>

namespace bench_copy {

// The corpus's big/plain-001.jpg, a 6000x4000 camera JPEG.
inline QString Picture() { return BenchCorpus() + QStringLiteral("/big/plain-001.jpg"); }

// The number in the variable Name, by default 300.
inline int FileCount(const char* name)
{
    const char* env = std::getenv(name);
    return env ? std::atoi(env) : 300;
}

// The folder in the variable Name, by default the system's temporary folder.
inline QString DiskRoot(const char* name)
{
    const char* env = std::getenv(name);
    return env ? QString::fromLocal8Bit(env) : QDir::tempPath();
}

// Folder, made again empty.
inline void Fresh(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

} // namespace bench_copy
