// RAW previews found and decoded, beside `dcraw -e` (which finds the same embedded previews and
// writes them to files) in the same run. The sets, made once in /dev/shm/orvi-raw-bench (a tmpfs, so
// that dcraw's output files cost no disk):
//   0  fixtures/  the RAW camera fixtures the loaders read (CRW, RAF, NEF, MRW, X3F); their pictures
//                 are stripped (the RAF's preview is 8 x 8, the others hold placeholder texts)
//   1  raf/       FujiFilm.raf with a 1620 x 1080 camera-like JPEG preview, 200 copies
//   2  mrw/       Minolta.mrw with a 640 x 480 camera-like preview (the size Minolta's cameras
//                 embed) in its maker note, 200 copies
//   3  nef/       a NEF of three sub-IFDs (the loader's structure) with the RAF's preview, 200 copies
//                 (dcraw does not read it: it has no raw data)
// BM_LoadPreview: the library call in this process, one thread. BM_ExtractProcess beside
// BM_DcrawProcess: whole process against whole process over the same files: raw_preview_extract
// (bench/RawPreviewExtract.cpp) finds and decodes every preview on the CPUs the process may use;
// dcraw finds them one after another and writes each to a file, which raw_preview_extract --write
// does too (found, not decoded, written beside the file). Run the binary under taskset (e.g.
// `taskset -c 0,1`) to give both sides the same cores. BM_ThumbnailPass: the viewer's thumbnail pass
// over a set (metadata, then the reduced preview), on the pass's own threads; BM_EntryThumbnail: the
// same work on one thread.
#include "bench/BenchMain.h"
#include "bench/CameraJpeg.h"
#include "bench/ChildProcess.h"
#include "bench/ViewerThumbnailPass.h"
#include "formats/RawPreview.h"
#include "platform/Cpus.h"
#include "tests/formats/RawFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

const QString kRoot = QStringLiteral("/dev/shm/orvi-raw-bench");
constexpr int kCopies = 200;
const char* const kSets[] = {"fixtures", "raf", "mrw", "nef"};

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// FujiFilm.raf with Jpeg appended as its preview (offset and length at 84 and 88, big-endian).
QByteArray RafWithPreview(QByteArray raf, const QByteArray& jpeg)
{
    exif_test::Patch(raf, 84, std::uint64_t(raf.size()), 4, false);
    exif_test::Patch(raf, 88, std::uint64_t(jpeg.size()), 4, false);
    return raf + jpeg;
}

// Makes the sets once; false when they cannot be had.
bool MakeSets()
{
    static const bool made = [] {
        const QString fixtures = QStringLiteral(ORVI_FIXTURES);
        const QString done = kRoot + QStringLiteral("/.done");
        if (QFile::exists(done))
            return true;
        for (const char* set : kSets)
            QDir().mkpath(kRoot + QLatin1Char('/') + QLatin1String(set));
        for (const char* name : {"CanonRaw.crw", "FujiFilm.raf", "Nikon.nef", "Minolta.mrw", "Sigma.x3f", "SigmaDP2.x3f"})
            if (!WriteAll(kRoot + QStringLiteral("/fixtures/") + QLatin1String(name),
                          ReadAll(fixtures + QLatin1Char('/') + QLatin1String(name))))
                return false;
        const QByteArray preview = bench_picture::CameraJpegBytes(1620, 1080);
        const QByteArray raf = RafWithPreview(ReadAll(fixtures + QStringLiteral("/FujiFilm.raf")), preview);
        const QByteArray mrw = exif_test::MrwFixtureWithPreview(ReadAll(fixtures + QStringLiteral("/Minolta.mrw")),
                                                                bench_picture::CameraJpegBytes(640, 480));
        const QByteArray nef = exif_test::Nef(true, 3, preview);
        for (int i = 1; i <= kCopies; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
            if (!WriteAll(kRoot + QStringLiteral("/raf/cam-%1.raf").arg(n), raf)
                || !WriteAll(kRoot + QStringLiteral("/mrw/cam-%1.mrw").arg(n), mrw)
                || !WriteAll(kRoot + QStringLiteral("/nef/cam-%1.nef").arg(n), nef))
                return false;
        }
        return WriteAll(done, "1");
    }();
    return made;
}

// The RAW files of a set (dcraw's output files left out).
QStringList SetFiles(int set)
{
    if (!MakeSets())
        return {};
    const QDir dir(kRoot + QLatin1Char('/') + QLatin1String(kSets[set]));
    QStringList files;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        if (!name.contains(QLatin1String(".thumb.")))
            files << dir.filePath(name);
    return files;
}

void SetPerFile(benchmark::State& state, qsizetype files)
{
    state.counters["files"] = double(files);
    state.counters["per_file"] =
        benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- the library call ----

// Arguments: the set; full size (0) or reduced (1).
void BM_LoadPreview(benchmark::State& state)
{
    const QStringList files = SetFiles(int(state.range(0)));
    if (files.isEmpty()) {
        state.SkipWithError("no sets");
        return;
    }
    const TPreviewSize size = state.range(1) != 0 ? TPreviewSize::Reduced : TPreviewSize::Full;
    int decoded = 0;
    QImage bitmap;
    for (auto _ : state) {
        decoded = 0;
        for (const QString& file : files) {
            const TRawPreviewLoader loader = RawPreviewLoader(QFileInfo(file).suffix().toLower());
            decoded += loader != nullptr && loader(file, bitmap, size);
        }
    }
    state.counters["decoded"] = decoded;
    state.SetLabel(QStringLiteral("%1x%2").arg(bitmap.width()).arg(bitmap.height()).toStdString());
    SetPerFile(state, files.size());
}
BENCHMARK(BM_LoadPreview)
    ->Args({0, 0})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})->Args({3, 0})->Args({3, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- whole process against whole process ----

// Both programs end with 1 when some file gave no preview; only a signal counts as failure.
void RunOver(benchmark::State& state, const std::vector<QByteArray>& command, const QStringList& files)
{
    bench_process::RunOverFiles(state, command, files);
    state.counters["cpus"] = UsableCpuCount();
    SetPerFile(state, files.size());
}

// Arguments: the set; decoded full size (0), decoded reduced (1), or written to files undecoded as
// dcraw does (2).
void BM_ExtractProcess(benchmark::State& state)
{
    const QStringList files = SetFiles(int(state.range(0)));
    if (files.isEmpty()) {
        state.SkipWithError("no sets");
        return;
    }
    std::vector<QByteArray> command{RAW_PREVIEW_EXTRACT};
    if (state.range(1) == 1)
        command.push_back("--reduced");
    else if (state.range(1) == 2)
        command.push_back("--write");
    RunOver(state, command, files);
}
BENCHMARK(BM_ExtractProcess)
    ->Args({0, 0})->Args({0, 2})->Args({1, 0})->Args({1, 1})->Args({1, 2})->Args({2, 0})->Args({2, 1})->Args({2, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DcrawProcess(benchmark::State& state)
{
    const QStringList files = SetFiles(int(state.range(0)));
    if (files.isEmpty()) {
        state.SkipWithError("no sets");
        return;
    }
    RunOver(state, {"dcraw", "-e"}, files);
}
BENCHMARK(BM_DcrawProcess)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- the viewer's thumbnail pass ----

std::vector<TThumbnailJob> Jobs(const QStringList& files)
{
    std::vector<TThumbnailJob> jobs;
    for (int i = 0; i < files.size(); ++i)
        jobs.push_back({i, files[i], KindByExtension(files[i]), false});
    return jobs;
}

// Argument: the set.
void BM_ThumbnailPass(benchmark::State& state)
{
    const QStringList files = SetFiles(int(state.range(0)));
    if (files.isEmpty()) {
        state.SkipWithError("no sets");
        return;
    }
    const std::vector<TThumbnailJob> jobs = Jobs(files);
    bench_thumbnails::TimeViewerPass(state, jobs);
    SetPerFile(state, files.size());
}
BENCHMARK(BM_ThumbnailPass)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EntryThumbnail(benchmark::State& state)
{
    const QStringList files = SetFiles(int(state.range(0)));
    if (files.isEmpty()) {
        state.SkipWithError("no sets");
        return;
    }
    const std::vector<TThumbnailJob> jobs = Jobs(files);
    const std::atomic<bool> stop {false};
    int thumbnails = 0;
    QSize size;
    for (auto _ : state) {
        thumbnails = 0;
        for (const TThumbnailJob& job : jobs) {
            const TThumbnailResult r = MakeEntryThumbnail(job, false, stop);
            thumbnails += !r.Thumb.isNull();
            size = r.Thumb.size();
        }
    }
    if (thumbnails != files.size())
        state.SkipWithError("a file gave no thumbnail");
    state.SetLabel(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    SetPerFile(state, files.size());
}
BENCHMARK(BM_EntryThumbnail)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
