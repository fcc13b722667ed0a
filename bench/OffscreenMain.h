#pragma once
// The main of a benchmark that paints: the application object (TApp: QGuiApplication for text,
// QApplication for widgets) on Qt's offscreen platform, then every benchmark; the shared fixtures
// (OffscreenFixture) go before the application object does, as widgets must.
#include "bench/BenchMain.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// What RunOffscreenBenchmarks undoes, last made first, before the application object goes.
inline std::vector<std::function<void()>>& OffscreenTeardowns()
{
    static std::vector<std::function<void()>> teardowns;
    return teardowns;
}

// The fixture of type T that the benchmarks of a program share: made at its first use (when the
// application object exists) and destroyed by RunOffscreenBenchmarks.
template <class T> T& OffscreenFixture()
{
    static std::unique_ptr<T> fixture;
    if (!fixture) {
        fixture = std::make_unique<T>();
        OffscreenTeardowns().push_back([] { fixture.reset(); });
    }
    return *fixture;
}

template <class TApp>
int RunOffscreenBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApp app(argc, argv);
    const int status = RunBenchmarks(argc, argv);
    auto& teardowns = OffscreenTeardowns();
    while (!teardowns.empty()) {
        const std::function<void()> teardown = std::move(teardowns.back());
        teardowns.pop_back();
        teardown();
    }
    return status;
}
