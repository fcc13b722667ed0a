#pragma once
// The main of a benchmark that paints: the application object (TApp: QGuiApplication for text,
// QApplication for widgets) on Qt's offscreen platform, then every benchmark.
#include <QByteArray>
#include <QtGlobal>
#include <benchmark/benchmark.h>

template <class TApp>
int RunOffscreenBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
