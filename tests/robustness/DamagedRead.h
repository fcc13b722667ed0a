#pragma once
// The robustness runs' common steps: the damaged copies of an input (cut short, and with seeded
// byte changes), the CPU time each read may take, putting an input's bytes in a file, and reading that
// file with the metadata reader as the thumbnail pass does (a damaged TIFF structure's exception is
// the reader's failure path, not a fault).
#include "formats/ExifReader.h"
#include "tests/CpuTime.h"
#include "tests/TestFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <random>
#include <string>

namespace robustness {

// How an input is damaged: cut at Cuts lengths (0 included, the whole not), then Changed copies with
// 1 to MostChanges bytes set to random values each; every other change falls in the first Head bytes,
// where the structures start.
struct TDamage {
    int Cuts = 64;
    int Changed = 200;
    int MostChanges = 8;
    qsizetype Head = 1024;
};

// Calls Check with every damaged copy of Original and what it is ("<name> cut at <length>",
// "<name> changed <k>"). The changes draw on Random, which the caller seeds: once for all its
// inputs, or once for each.
inline void ForEachDamaged(const QByteArray& original, const std::string& name, std::mt19937& random,
                           const TDamage& damage,
                           const std::function<void(const QByteArray&, const std::string&)>& check)
{
    for (int i = 0; i < damage.Cuts; ++i) {
        const qsizetype length = original.size() * i / damage.Cuts;
        check(original.left(length), name + " cut at " + std::to_string(length));
    }
    for (int k = 0; k < damage.Changed; ++k) {
        QByteArray bytes = original;
        const int changes = 1 + int(random() % unsigned(damage.MostChanges));
        for (int c = 0; c < changes; ++c) {
            const qsizetype span = c % 2 == 0 ? std::min<qsizetype>(bytes.size(), damage.Head) : bytes.size();
            if (span == 0)
                break;
            bytes[qsizetype(random() % unsigned(span))] = char(random() & 0xFF);
        }
        check(bytes, name + " changed " + std::to_string(k));
    }
}

// CPU time one read may take (every thread of the process, sanitizers included).
constexpr qint64 kMaxCpuMilliseconds = 2000;

// A read's CPU time, from its start: the whole process's, as the readers may hand work to helper
// threads.
inline cpu_time::TCpuTimer ReadTimer() { return cpu_time::TCpuTimer(cpu_time::TCpuTimer::Process); }

// The slowest read of a run: each read's CPU time is expected under kMaxCpuMilliseconds.
struct TSlowest {
    qint64 CpuMs = 0;
    std::string Case;

    void Note(qint64 cpuMs, const std::string& what)
    {
        EXPECT_LT(cpuMs, kMaxCpuMilliseconds) << what;
        if (cpuMs > CpuMs) {
            CpuMs = cpuMs;
            Case = what;
        }
    }
};

// Image encoded in Format, as a file of that kind holds it.
inline QByteArray Saved(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline void ReadMetadata(const QString& path, TExifData& exif, QImage& thumb)
{
    TResourceBlock block;
    try {
        ReadExifData(path, thumb, block, exif);
    } catch (const std::exception&) {
    }
}

} // namespace robustness
