// Writing a 6000 x 4000 8-bit RGB TIFF, uncompressed (Arg 0) and PackBits (Arg 1), whole process
// against whole process: tiff_write (our reader, then our writer through a temporary file that is
// flushed and renamed into place) beside libtiff's `tiffcp -c none|packbits`, both copying the same
// uncompressed source page into /dev/shm (so that the disk does not decide). The source is the
// corpus's big/plain-001.jpg made a TIFF by ImageMagick's convert in set-up (the tests' source
// picture when the corpus is missing). Both are single-threaded; run under `taskset -c 0,1` as well.
// BM_SaveTiffFileVsTiffcp times the writer alone (SaveTiffFile in this process, the page read once
// in set-up) beside the same tiffcp process: the share of the whole that is the writer's.
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"
#include "metadata/TiffReader.h"
#include "metadata/TiffWriter.h"
#include "tests/metadata/TiffTestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct TFiles {
    std::unique_ptr<QTemporaryDir> dir;
    QString source;
    QString ours;
    QString theirs;
    bool ok = false;
};

bool RunSlow(const QString& program, const QStringList& args)
{
    return tiff_test::RunTool(program, args, nullptr, 600000);
}

const TFiles& Files()
{
    static TFiles files = [] {
        TFiles f;
        f.dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tiff-write-bench-XXXXXX"));
        const QString out = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        const qint64 pid = QCoreApplication::applicationPid();
        f.ours = out + QStringLiteral("/tiff-write-bench-ours-%1.tif").arg(pid);
        f.theirs = out + QStringLiteral("/tiff-write-bench-tiffcp-%1.tif").arg(pid);
        f.source = f.dir->filePath(QStringLiteral("source.tif"));
        QString jpeg = BenchCorpus() + QStringLiteral("/big/plain-001.jpg");
        if (!QFile::exists(jpeg)) {
            jpeg = f.dir->filePath(QStringLiteral("source.ppm"));
            tiff_test::SourcePicture(6000, 4000).save(jpeg, "PPM");
        }
        const QString converted = f.dir->filePath(QStringLiteral("converted.tif"));
        f.ok = RunSlow(QStringLiteral("convert"), {jpeg, QStringLiteral("-depth"), QStringLiteral("8"),
                                                   QStringLiteral("-compress"), QStringLiteral("None"), converted}) &&
               RunSlow(QStringLiteral("tiffcp"), {QStringLiteral("-c"), QStringLiteral("none"), converted, f.source});
        QFile::remove(converted);
        return f;
    }();
    return files;
}

void BM_TiffWriteVsTiffcp(benchmark::State& state)
{
    const TFiles& files = Files();
    if (!files.ok) {
        state.SkipWithError("set-up failed (convert and tiffcp needed)");
        return;
    }
    const bool packBits = state.range(0) == 1;
    std::vector<QByteArray> ours {TIFF_WRITE, QFile::encodeName(files.source), QFile::encodeName(files.ours)};
    if (packBits)
        ours.push_back("packbits");
    const std::vector<QByteArray> theirs {"tiffcp", "-c", packBits ? "packbits" : "none",
                                          QFile::encodeName(files.source), QFile::encodeName(files.theirs)};
    TimePair(
        state, "tiff_write", [&] { return bench_process::RunQuiet(ours) == 0; }, "tiffcp",
        [&] { return bench_process::RunQuiet(theirs) == 0; },
        [&] {
            QFile::remove(files.ours);
            QFile::remove(files.theirs);
        });
    QFile::remove(files.ours);
    QFile::remove(files.theirs);
    state.SetBytesProcessed(state.iterations() * 2 * 6000 * 4000 * 3);
}

void BM_SaveTiffFileVsTiffcp(benchmark::State& state)
{
    const TFiles& files = Files();
    static QImage bitmap;
    if (!files.ok || (bitmap.isNull() && !LoadTiffFile(files.source, bitmap, false))) {
        state.SkipWithError("set-up failed (convert and tiffcp needed)");
        return;
    }
    const bool packBits = state.range(0) == 1;
    const std::vector<QByteArray> theirs {"tiffcp", "-c", packBits ? "packbits" : "none",
                                          QFile::encodeName(files.source), QFile::encodeName(files.theirs)};
    TimePair(
        state, "SaveTiffFile",
        [&] {
            TTiffParams params;
            params.BitsPerSample = 8;
            params.SamplesPerPixel = 3;
            params.Photometric = 2;
            params.Compression = packBits ? 8 : 0;
            std::atomic<bool> aborting {false};
            TDecodeProgress progress;
            progress.Aborting = &aborting;
            return SaveTiffFile(files.ours, bitmap, false, true, params, progress).Ok();
        },
        "tiffcp", [&] { return bench_process::RunQuiet(theirs) == 0; },
        [&] {
            QFile::remove(files.ours);
            QFile::remove(files.theirs);
        });
    QFile::remove(files.ours);
    QFile::remove(files.theirs);
}

}  // namespace

BENCHMARK(BM_SaveTiffFileVsTiffcp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffWriteVsTiffcp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
