// The viewer's exports:
//  - BM_LabExportAgainstConvert/8 and /16: the L*a*b* export of a 6000 x 4000 JPEG (the shared
//    corpus's big/plain-001.jpg: ORVI_BENCH_CORPUS, default /tmp/orvi-bench) as a whole process,
//    lab_export_tool writing an 8- or 16-bit Lab PSD through the safe file layer, beside
//    `convert IN -colorspace Lab OUT.psd` in the same iteration (ImageMagick's Q16 build writes its
//    Lab PSD at 16 bits). Both use every CPU the process may: run under taskset to compare on fewer.
//  - BM_ImageInfoCsv/0..2: the image-information CSV of 10,000 marked entries with metadata (the
//    corpus's meta/ set read once and dealt out in turn) in each mode, the detail-list texts
//    computed afresh for every run (as for a folder shown as thumbnails), written to a file.
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"
#include "formats/ExifReader.h"
#include "platform/SafeFile.h"
#include "viewer/core/ImageInfoCsv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench_process::ShellQuoted;

void BM_LabExportAgainstConvert(benchmark::State& state)
{
    const QString source = BenchCorpus() + QStringLiteral("/big/plain-001.jpg");
    QTemporaryDir dir;
    if (!QFile::exists(source) || !dir.isValid()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    const std::string ours = std::string(LAB_EXPORT_TOOL) + " " + ShellQuoted(source) + " "
        + ShellQuoted(dir.filePath(QStringLiteral("ours.psd"))) + " " + std::to_string(state.range(0));
    const std::string theirs = "convert " + ShellQuoted(source) + " -colorspace Lab "
        + ShellQuoted(dir.filePath(QStringLiteral("theirs.psd")));
    TimePair(
        state, "ours", [&] { return std::system(ours.c_str()) == 0; }, "convert",
        [&] { return std::system(theirs.c_str()) == 0; });
}
BENCHMARK(BM_LabExportAgainstConvert)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

constexpr int EntryCount = 10000;

// 10,000 marked entries under awkward names, each with the metadata of one corpus file in turn.
struct TEntries {
    TFileList List;
    TListConfigs Columns;
    bool Ok = false;
    TEntries()
    {
        DefaultColumns(Columns);
        const QDir meta(BenchCorpus() + QStringLiteral("/meta"));
        std::vector<std::shared_ptr<const TExifData>> exifs;
        for (const QString& name : meta.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
            auto exif = std::make_shared<TExifData>();
            QImage thumb;
            TResourceBlock block;
            ReadExifData(meta.filePath(name), thumb, block, *exif);
            exifs.push_back(std::move(exif));
        }
        if (exifs.empty())
            return;
        for (int i = 0; i < EntryCount; ++i) {
            auto e = std::make_unique<TImageCache>();
            e->Path = QStringLiteral("/pictures/写真 %1, \"旅行\".jpg").arg(i);
            e->Kind = 1;
            e->SizeText = ListSizeText(1000000 + i * 37);
            e->DateText = DosDateTimeText(0x58A46B2Cu + std::uint32_t(i));
            e->Marked = 1;
            e->Exif = exifs[static_cast<size_t>(i) % exifs.size()];
            List.Items.push_back(std::move(e));
        }
        Ok = true;
    }
};

void BM_ImageInfoCsv(benchmark::State& state)
{
    static TEntries entries;
    QTemporaryDir dir;
    if (!entries.Ok || !dir.isValid()) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    const QString target = dir.filePath(QStringLiteral("info.csv"));
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& e : entries.List.Items)
            e->ColumnsCached = 0;
        QFile::remove(target);
        state.ResumeTiming();
        const QByteArray csv = ImageInfoCsv(entries.List, entries.Columns, int(state.range(0)));
        if (!WriteFileSafely(target, csv, false).Ok()) {
            state.SkipWithError("the file could not be written");
            return;
        }
        bytes = csv.size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_ImageInfoCsv)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
