// The picture view's processing of a 6000 x 4000 picture (the shared corpus's big/plain-001.jpg,
// written once as a binary PPM) as whole processes beside ImageMagick's convert over the same PPM
// files, since convert can only be timed as a process: process_tool reads the PPMs, works and
// writes a PPM, as convert does.
//   - noise removal with a dark frame (threshold 8; a dark frame with one pixel in a thousand hot)
//     against `convert PICTURE DARK -compose minus_src -composite OUT`, the subtraction of a dark
//     frame;
//   - resizing to 1600 x 1067 with Lanczos3 against `convert PICTURE -resize 1600x OUT` (Lanczos is
//     its filter for reducing a photograph), and with BSpline (the dialog's default) against
//     `-filter Spline`.
// Both use every CPU the process may: run under taskset to compare on fewer.
#include "bench/BenchCorpus.h"
#include "bench/BenchMain.h"
#include "bench/ChildProcess.h"
#include "bench/TimedPair.h"
#include "picture/ImageIO.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using bench_process::ShellQuoted;

bool WritePpm(const QString& path, const QImage& bgr)
{
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", bgr.width(), bgr.height());
    bool ok = true;
    for (int y = 0; y < bgr.height() && ok; ++y)
        ok = std::fwrite(bgr.constScanLine(y), std::size_t(bgr.width()) * 3, 1, f) == 1;
    return std::fclose(f) == 0 && ok;
}

// The picture and the dark frame as PPM files in a folder kept for the whole run.
struct TFiles {
    QTemporaryDir Dir;
    QString Picture, Dark;
    bool Ok = false;
    TFiles()
    {
        QImage picture;
        if (!LoadImageFile(BenchCorpus() + QStringLiteral("/big/plain-001.jpg"), picture))
            return;
        QImage dark(picture.size(), QImage::Format_BGR888);
        dark.fill(Qt::black);
        std::mt19937 random(1);
        std::uniform_int_distribution<int> x(0, dark.width() - 1), y(0, dark.height() - 1);
        for (qint64 n = qint64(dark.width()) * dark.height() / 1000; n > 0; --n)
            dark.setPixelColor(x(random), y(random), QColor(40, 40, 40));
        Picture = Dir.filePath(QStringLiteral("picture.ppm"));
        Dark = Dir.filePath(QStringLiteral("dark.ppm"));
        Ok = WritePpm(Picture, picture) && WritePpm(Dark, dark);
    }
};

TFiles& Files()
{
    static TFiles files;
    return files;
}

void Pair(benchmark::State& state, const std::string& ours, const std::string& theirs)
{
    if (!Files().Ok) {
        state.SkipWithError("no corpus: run bench/make-bench-corpus.sh");
        return;
    }
    TimePair(
        state, "ours", [&] { return std::system(ours.c_str()) == 0; }, "convert",
        [&] { return std::system(theirs.c_str()) == 0; });
}

std::string Out(const char* name) { return ShellQuoted(Files().Dir.filePath(QString::fromLatin1(name))); }

void BM_DarkFrameAgainstConvert(benchmark::State& state)
{
    TFiles& f = Files();
    Pair(state,
         std::string(PROCESS_TOOL) + " dark " + ShellQuoted(f.Picture) + " " + ShellQuoted(f.Dark) + " " + Out("o.ppm")
             + " 8",
         "convert " + ShellQuoted(f.Picture) + " " + ShellQuoted(f.Dark) + " -compose minus_src -composite "
             + Out("t.ppm"));
}
BENCHMARK(BM_DarkFrameAgainstConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_ResizeLanczosAgainstConvert(benchmark::State& state)
{
    TFiles& f = Files();
    Pair(state, std::string(PROCESS_TOOL) + " resize " + ShellQuoted(f.Picture) + " " + Out("o.ppm") + " 1600 1067 5",
         "convert " + ShellQuoted(f.Picture) + " -resize 1600x " + Out("t.ppm"));
}
BENCHMARK(BM_ResizeLanczosAgainstConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_ResizeBSplineAgainstConvert(benchmark::State& state)
{
    TFiles& f = Files();
    Pair(state, std::string(PROCESS_TOOL) + " resize " + ShellQuoted(f.Picture) + " " + Out("o.ppm") + " 1600 1067 4",
         "convert " + ShellQuoted(f.Picture) + " -filter Spline -resize 1600x " + Out("t.ppm"));
}
BENCHMARK(BM_ResizeBSplineAgainstConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
