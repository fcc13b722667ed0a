// Planning a camera-media import of 5,000 camera-like JPEGs (made here in a temporary folder, warm
// cache): five DCIM folders of 1,000 files, each file with its own maker, model and shooting date in
// Exif and a 160 x 120 embedded thumbnail, as a camera writes it. The plan reads every file's
// metadata (sub-folders by maker, model and shooting period; names from the date, the model and a
// running number) with the file limit raised above the 5,000 files. The files' metadata is read on
// every CPU this process may use: run it under `taskset -c 0,1` for two.
#include "viewer/core/ImportPlan.h"
#include "bench/BenchMain.h"
#include "bench/ReadMetadata.h"
#include "platform/Cpus.h"
#include "tests/metadata/ExifBuilder.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {
constexpr int FolderCount = 5, FilesPerFolder = 1000;

QByteArray cameraJpeg(const QByteArray& picture, const QByteArray& thumbnail, int index)
{
    using namespace exif_test;
    static const char* const makers[] = {"Maker", "Other Maker", "Third"};
    static const char* const models[] = {"CAM 1.5", "Model X", "DC50"};
    const std::string shot = "2024:05:" + std::to_string(10 + index % 5) + " 1" + std::to_string(index % 10) + ":"
        + std::to_string(10 + index % 50) + ":00";
    TTiff tiff;
    const std::uint32_t ifd0 = tiff.AddIfd({Ascii(271, makers[index % 3]), Ascii(272, models[index % 3]),
                                            Short(274, {1}), Ascii(306, shot), Long(34665, {0})});
    tiff.SetField(ifd0, 4, tiff.AddIfd({Rational(33434, 1, 125), Undefined(36864, "0230"), Ascii(36867, shot)}));
    const std::uint32_t ifd1 =
        tiff.AddIfd({Short(259, {6}), Long(513, {0}), Long(514, {static_cast<std::uint32_t>(thumbnail.size())})});
    tiff.SetField(ifd1, 1, tiff.Append(thumbnail));
    tiff.SetLink(ifd0, ifd1);
    return picture.left(2) + ExifSegment(tiff.Data) + picture.mid(2);
}

// The card, made once; empty when it cannot be made.
QString card()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvi-import-bench-XXXXXX"));
        const QByteArray picture = exif_test::EncodeJpeg(320, 240);
        const QByteArray thumbnail = exif_test::EncodeJpeg(160, 120);
        bool ok = dir->isValid();
        for (int f = 0; ok && f < FolderCount; ++f) {
            const QString folder = dir->filePath(QStringLiteral("DCIM/%1ORVI_").arg(100 + f));
            ok = QDir().mkpath(folder);
            for (int i = 0; ok && i < FilesPerFolder; ++i) {
                const int n = f * FilesPerFolder + i;
                ok = WriteTestFile(folder + QStringLiteral("/IMG_%1.JPG").arg(n, 4, 10, QLatin1Char('0')),
                                   cameraJpeg(picture, thumbnail, n));
            }
        }
        if (!ok)
            dir->remove();
    }
    return dir->isValid() ? dir->path() : QString();
}

void BM_PlanImport(benchmark::State& state)
{
    const QString source = card();
    QTemporaryDir dest;
    if (source.isEmpty() || !dest.isValid()) {
        state.SkipWithError("cannot make the card");
        return;
    }
    // The reader takes the embedded thumbnail, as it does on a camera's files.
    QImage thumb;
    if (!ReadMetadata(source + QStringLiteral("/DCIM/100ORVI_/IMG_0000.JPG"), thumb).HasThumbnail || thumb.width() != 160) {
        state.SkipWithError("the files carry no thumbnail the reader takes");
        return;
    }
    TCopySettings s;
    s.Folderuse = true;
    s.Levels = {flMaker, flModel, flPeriod};
    s.file_use = true;
    s.file_model = true;
    const TImportLimits limits {100000, 100000};
    size_t rows = 0;
    for (auto _ : state) {
        const TImportPlan plan = PlanImport(s, source, dest.path(), limits);
        rows = plan.Rows.size();
        benchmark::DoNotOptimize(plan.Rows.data());
    }
    if (rows != FolderCount * FilesPerFolder)
        state.SkipWithError("not every file was planned");
    state.counters["files"] = double(rows);
    state.counters["cpus"] = UsableCpuCount();
}
BENCHMARK(BM_PlanImport)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
