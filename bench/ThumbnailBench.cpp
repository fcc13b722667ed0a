// Thumbnails as the viewer's worker makes them, each beside a reference tool in the same run:
//   - MakeThumbnail of one 6000 x 4000 JPEG without an embedded thumbnail (big/plain-001.jpg)
//     against `djpeg -scale 1/8` of the same file;
//   - a whole pass over big/plain-*.jpg (ReadExifData, then MakeThumbnail as there is no embedded
//     thumbnail), on one thread and through the viewer's own pass (PassThreads: the CPUs the process
//     may use, at most four), against `vipsthumbnail -s 160x120` over the same files as that many
//     single-threaded processes at once (xargs -P, VIPS_CONCURRENCY=1; skipped with a message when
//     vipsthumbnail is not installed);
//   - a whole pass over 1,000 distinct camera JPEGs with an embedded thumbnail (thumb1000/: each
//     the first 256 KB of big/thumb-001.jpg, its Exif and thumbnail, and the rest of its size a
//     hole, so that a thousand files take little disk).
// BM_PassPlain and BM_PassCameraThumbnails run on one thread. The corpus is ORVI_BENCH_CORPUS (default /tmp/orvi-bench), made by
// bench/make-bench-corpus.sh.
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/ReadMetadata.h"
#include "bench/ViewerThumbnailPass.h"
#include "formats/MakeThumbnail.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bench_process::ShellQuoted;

QStringList Files(const QString& folder, const QString& pattern)
{
    const QDir dir(folder);
    QStringList files;
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// One file as the thumbnail worker treats it; true when a thumbnail came out.
bool ThumbnailPass(const QString& file)
{
    QImage thumb;
    const TExifData exif = ReadMetadata(file, thumb);
    if (exif.HasThumbnail)
        return true;
    int width = exif.Width, height = exif.Height;
    const TFileKind kind = exif.FileKind == fkExifJpeg ? fkExifJpeg : fkJpeg;
    return MakeThumbnail(file, thumb, width, height, kind);
}

void SetPerFile(benchmark::State& state, qsizetype files)
{
    state.counters["files"] = double(files);
    state.counters["per_file"] =
        benchmark::Counter(double(files), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- one big JPEG ----

void BM_MakeThumbnailOne(benchmark::State& state)
{
    const QString file = BenchCorpus() + QStringLiteral("/big/plain-001.jpg");
    if (!QFile::exists(file)) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    QImage thumb;
    for (auto _ : state) {
        int width = 0, height = 0;
        if (!MakeThumbnail(file, thumb, width, height, fkJpeg)) {
            state.SkipWithError("no thumbnail");
            return;
        }
        benchmark::DoNotOptimize(thumb.constBits());
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(thumb.width()).arg(thumb.height()).toStdString());
}
BENCHMARK(BM_MakeThumbnailOne)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DjpegEighthOne(benchmark::State& state)
{
    const QString file = BenchCorpus() + QStringLiteral("/big/plain-001.jpg");
    if (!QFile::exists(file)) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    const std::string command = "djpeg -scale 1/8 " + ShellQuoted(file) + " > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("djpeg failed");
            return;
        }
}
BENCHMARK(BM_DjpegEighthOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- a pass over the big pictures without thumbnails ----

// The pass over Files, once per iteration.
void RunPass(benchmark::State& state, const QStringList& files)
{
    for (auto _ : state) {
        for (const QString& file : files)
            if (!ThumbnailPass(file)) {
                state.SkipWithError("a file gave no thumbnail");
                return;
            }
    }
    SetPerFile(state, files.size());
}

void BM_PassPlain(benchmark::State& state)
{
    const QStringList files = Files(BenchCorpus() + QStringLiteral("/big"), QStringLiteral("plain-*.jpg"));
    if (files.isEmpty()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    RunPass(state, files);
}
BENCHMARK(BM_PassPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// The same files through the viewer's own pass, which decodes several files at once.
void BM_ViewerPassPlain(benchmark::State& state)
{
    const QStringList files = Files(BenchCorpus() + QStringLiteral("/big"), QStringLiteral("plain-*.jpg"));
    if (files.isEmpty()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    std::vector<TThumbnailJob> jobs;
    for (int i = 0; i < files.size(); ++i)
        jobs.push_back({i, files[i], fkJpeg, false});
    bench_thumbnails::TimeViewerPass(state, jobs);
    SetPerFile(state, files.size());
}
BENCHMARK(BM_ViewerPassPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_VipsthumbnailPlain(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty()) {
        state.SkipWithError("vipsthumbnail is not installed (apt-get install libvips-tools): reference skipped");
        return;
    }
    const QStringList files = Files(BenchCorpus() + QStringLiteral("/big"), QStringLiteral("plain-*.jpg"));
    if (files.isEmpty()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    const QString out = QDir::tempPath() + QStringLiteral("/vt");
    QDir().mkpath(out);
    // As many processes as the viewer's pass has threads, each a share of the files.
    const int processes = PassThreads();
    const qsizetype share = (files.size() + processes - 1) / processes;
    std::string command = "printf '%s\\0'";
    for (const QString& file : files) {
        command += ' ';
        command += ShellQuoted(file);
    }
    command += " | VIPS_CONCURRENCY=1 xargs -0 -P " + std::to_string(processes) + " -n " + std::to_string(share)
               + " vipsthumbnail -s 160x120 -o " + ShellQuoted(out + QStringLiteral("/%s.jpg"));
    state.counters["processes"] = processes;
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
    SetPerFile(state, files.size());
}
BENCHMARK(BM_VipsthumbnailPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// ---- a pass over camera JPEGs with embedded thumbnails ----

QStringList ThousandCameraFiles()
{
    const QString source = BenchCorpus() + QStringLiteral("/big/thumb-001.jpg");
    const QString folder = BenchCorpus() + QStringLiteral("/thumb1000");
    if (!QFile::exists(source))
        return {};
    QDir().mkpath(folder);
    QStringList files;
    QFile whole(source);
    if (!whole.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = whole.size();
    const QByteArray head = whole.read(256 * 1024);
    for (int i = 1; i <= 1000; ++i) {
        const QString name = folder + QStringLiteral("/cam-%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        struct stat st {};
        // Older corpora made these as hard links to one file: each is made again as a file of its own.
        if (::lstat(QFile::encodeName(name).constData(), &st) != 0 || st.st_nlink > 1) {
            QFile::remove(name);
            QFile file(name);
            if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || !file.resize(size))
                return {};
        }
        files << name;
    }
    return files;
}

void BM_PassCameraThumbnails(benchmark::State& state)
{
    const QStringList files = ThousandCameraFiles();
    if (files.isEmpty()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    RunPass(state, files);
}
BENCHMARK(BM_PassCameraThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
