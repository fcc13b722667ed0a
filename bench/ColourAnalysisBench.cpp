// The colour analysis of the shown picture beside the reference tools, each pair in the same
// iteration so that the ratio comes from the same moments of the machine:
// - the histogram recount of a 6000 x 4000 JPEG (read and counted, colour_tool --histogram, a whole
//   process; and the same call inside this program) against `djpeg` decoding it to /dev/null;
// - the batch recount of 100 such files in one process on 2 CPUs (6 and 7) against 100 `djpeg`
//   runs on the same 2 CPUs;
// - the colour-managed display of the decoded picture (the cached transform over every row, a
//   library call) against `jpgicc` converting the file with the same two profiles (a whole process,
//   which also decodes and encodes), and colour_tool --manage (read and converted, a whole process)
//   against jpgicc, both on 4 CPUs and on 2, medians of paired runs.
// The picture is the shared corpus's big/plain-001.jpg: ORVI_BENCH_CORPUS (default /tmp/orvi-bench),
// made by bench/make-bench-corpus.sh. Run the whole benchmark under taskset to compare on fewer CPUs.
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"
#include "colour/ColourManagement.h"
#include "formats/JpegDecode.h"
#include "viewer/frames/HistogramRecounter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using bench_process::ShellQuoted;

QString Picture() { return BenchCorpus() + QStringLiteral("/big/plain-001.jpg"); }

// A folder with 100 links to the picture and the built-in Adobe RGB profile as a file.
struct TWork {
    QTemporaryDir Dir;
    QStringList Copies;
    QString Adobe;
    TWork()
    {
        for (int i = 0; i < 100; ++i) {
            const QString link = Dir.filePath(QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            QFile::link(Picture(), link);
            Copies << link;
        }
        Adobe = Dir.filePath(QStringLiteral("adobe.icc"));
        const TCmsProfile p = BuiltInProfile(QStringLiteral("AdobeRGB"));
        cmsSaveProfileToFile(static_cast<cmsHPROFILE>(p.get()), QFile::encodeName(Adobe).constData());
    }
};

TWork& Work()
{
    static TWork work;
    return work;
}

bool Ready(benchmark::State& state)
{
    if (!QFile::exists(Picture())) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return false;
    }
    return true;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

void BM_RecountAgainstDjpeg(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const std::string ours = std::string(COLOUR_TOOL) + " --histogram " + ShellQuoted(Picture());
    const std::string theirs = "djpeg -outfile /dev/null " + ShellQuoted(Picture());
    TimePair(state, "ours", [&] { return Run(ours); }, "djpeg", [&] { return Run(theirs); });
}
BENCHMARK(BM_RecountAgainstDjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// The recount as the viewer runs it (a call in the running program, no start-up) beside djpeg.
void BM_RecountCallAgainstDjpeg(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const std::string theirs = "djpeg -outfile /dev/null " + ShellQuoted(Picture());
    const std::atomic<bool> stop{false};
    TimePair(state, "ours", [&] { return CountHistogramOfFile(Picture(), stop) != nullptr; }, "djpeg",
             [&] { return Run(theirs); });
}
BENCHMARK(BM_RecountCallAgainstDjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_BatchOf100On2Cpus(benchmark::State& state)
{
    if (!Ready(state))
        return;
    std::string files;
    for (const QString& f : Work().Copies)
        files += " " + ShellQuoted(f);
    const std::string ours = "taskset -c 6,7 " + std::string(COLOUR_TOOL) + " --histogram" + files;
    const std::string theirs =
        "taskset -c 6,7 sh -c 'for f in \"$@\"; do djpeg -outfile /dev/null \"$f\" || exit 1; done' sh" + files;
    TimePair(state, "ours", [&] { return Run(ours); }, "djpeg", [&] { return Run(theirs); });
}
BENCHMARK(BM_BatchOf100On2Cpus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The display's conversion of the decoded picture with the transform kept from the last picture.
void BM_ManagedDisplayAgainstJpgicc(benchmark::State& state)
{
    if (!Ready(state))
        return;
    static const QImage picture = [] {
        QImage image;
        TJpegBgrOptions options;
        options.FastDct = false;
        options.MaxOutputBytes = std::uint64_t(256) << 20;
        DecodeJpegFile(Picture(), image, options);
        return image;
    }();
    TCmsSettings settings;
    settings.InputProfileName = QStringLiteral("AdobeRGB");
    TTransformCache cache;
    const TInputProfile input = ChooseInputProfile(settings, nullptr, {});
    QImage shown(picture.size(), QImage::Format_BGR888);
    const QString out = Work().Dir.filePath(QStringLiteral("jpgicc-out.jpg"));
    const std::string theirs = "jpgicc -i" + ShellQuoted(Work().Adobe) + " " + ShellQuoted(Picture()) + " " + ShellQuoted(out);
    TimePair(
        state, "ours",
        [&] {
            const auto transform = cache.Get(input, settings);
            return transform && transform->Picture(picture, shown);
        },
        "jpgicc", [&] { return Run(theirs); });
}
BENCHMARK(BM_ManagedDisplayAgainstJpgicc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// Whole process against whole process on 4 and on 2 CPUs (taskset -c 4-7 and -c 6,7, off the
// two CPUs the machine keeps for other work): colour_tool --manage (read and converted, nothing
// written) against jpgicc (read, converted and written), same picture, same two profiles. Each
// iteration runs both, the first of the pair taking turns; the counters give each one's median wall
// time, the ratio of the medians and the median of the pairs' ratios. Target: ratio at most 0.8.
void BM_ManageFileAgainstJpgicc(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const QByteArray cpus = state.range(0) == 4 ? "4-7" : "6,7";
    const QString out = Work().Dir.filePath(QStringLiteral("jpgicc-out.jpg"));
    const std::vector<QByteArray> ours{"taskset", "-c", cpus, COLOUR_TOOL, "--manage", QFile::encodeName(Work().Adobe),
                                       QFile::encodeName(Picture())};
    const std::vector<QByteArray> theirs{"taskset", "-c", cpus, "jpgicc", "-i" + QFile::encodeName(Work().Adobe),
                                         QFile::encodeName(Picture()), QFile::encodeName(out)};
    state.counters["cpus"] = double(state.range(0));
    TimeAlternating(state, "ours", [&] { return bench_process::RunQuiet(ours) == 0; }, "jpgicc",
                    [&] { return bench_process::RunQuiet(theirs) == 0; });
}
BENCHMARK(BM_ManageFileAgainstJpgicc)->ArgName("cpus")->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
