// Nine 24-megapixel JPEGs (6000 x 4000, nine copies of the corpus's big/plain-001.jpg) loaded into
// the compare window's nine panes, beside libjpeg's djpeg decoding the same nine files one process
// after another, in the same iterations. Target: ours at most half of djpeg's time.
//   WholeProcess: compare_pane_load (the compare window made headless, the nine files loaded through
//     its panes' own loaders side by side, ended when all nine have reported) against nine djpeg
//     processes in turn, each writing its PPM to /dev/null. Both sides pay their process start.
//   InProcess: an existing compare window loading the nine through its panes (LoadPaneImage, until
//     all nine have reported) against the same nine djpeg processes.
#include "bench/BigCorpusPicture.h"
#include "bench/ChildProcess.h"
#include "bench/OffscreenMain.h"
#include "bench/TimedPair.h"
#include "compare/core/PaneLayouts.h"
#include "compare/form/MultiForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

struct TNineFiles {
    QTemporaryDir Dir{QDir::tempPath() + QStringLiteral("/orvi-pane-load-XXXXXX")};
    QStringList Files;
    QString Error;

    TNineFiles()
    {
        const QString source = BigCorpusPicture(QStringLiteral("plain-001.jpg"), Error);
        if (source.isEmpty())
            return;
        for (int k = 1; k <= kPaneCount; ++k) {
            const QString copy = Dir.filePath(QStringLiteral("pane-%1.jpg").arg(k));
            if (!QFile::copy(source, copy)) {
                Error = "cannot copy to " + copy;
                return;
            }
            Files.append(copy);
        }
    }
};

TNineFiles& Nine() { return OffscreenFixture<TNineFiles>(); }

bool NineDjpeg(const QStringList& files)
{
    for (const QString& f : files)
        if (bench_process::RunQuiet({"djpeg", QFile::encodeName(f)}) != 0)
            return false;
    return true;
}

void BM_NinePanesWholeProcess(benchmark::State& state)
{
    TNineFiles& nine = Nine();
    if (!nine.Error.isEmpty()) {
        state.SkipWithError(nine.Error.toUtf8().constData());
        return;
    }
    std::vector<QByteArray> ours{COMPARE_PANE_LOAD};
    for (const QString& f : nine.Files)
        ours.push_back(QFile::encodeName(f));
    TimePair(
        state, "compare_pane_load", [&] { return bench_process::RunQuiet(ours) == 0; }, "djpeg_x9",
        [&] { return NineDjpeg(nine.Files); });
}

struct TLoadingForm {
    TMultiForm Form;
    int Reported = 0;
    bool AllRead = true;
    TLoadingForm()
    {
        QObject::connect(&Form, &TMultiForm::PaneLoaded, &Form, [this](int, bool ok) {
            AllRead = AllRead && ok;
            ++Reported;
        });
    }
    bool LoadNine(const QStringList& files)
    {
        Reported = 0;
        AllRead = true;
        for (int k = 0; k < files.size(); ++k)
            Form.LoadPaneImage(k, files[k]);
        QElapsedTimer timer;
        timer.start();
        while (Reported < files.size()) {
            if (timer.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return AllRead;
    }
};

void BM_NinePanesInProcess(benchmark::State& state)
{
    TNineFiles& nine = Nine();
    if (!nine.Error.isEmpty()) {
        state.SkipWithError(nine.Error.toUtf8().constData());
        return;
    }
    TLoadingForm& form = OffscreenFixture<TLoadingForm>();
    TimePair(
        state, "panes", [&] { return form.LoadNine(nine.Files); }, "djpeg_x9", [&] { return NineDjpeg(nine.Files); });
}

} // namespace

BENCHMARK(BM_NinePanesWholeProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_NinePanesInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) { return RunOffscreenBenchmarks<QApplication>(argc, argv); }
