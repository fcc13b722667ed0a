#pragma once
// Faults of the safe file layer for tests.
#include "platform/SafeFile.h"

#include "tests/TestFile.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <vector>

// A fault hook that fails Step with EIO and notes in Reached that the step came.
inline std::function<int(TSafeStep)> FailingAt(TSafeStep step, bool& reached)
{
    return [step, &reached](TSafeStep s) {
        if (s != step)
            return 0;
        reached = true;
        return EIO;
    };
}

// A volume without hard links on which, after the exchange, both the move of the original into the
// trash and the swap back fail: the temporary file is then the only copy of the original.
inline std::function<int(TSafeStep)> DoubleFaultWithoutLinks()
{
    auto renames = std::make_shared<int>(0);
    return [renames](TSafeStep step) {
        if (step == TSafeStep::Link)
            return EPERM;
        if (step == TSafeStep::TrashRename)
            return EIO;
        if (step == TSafeStep::Rename && ++*renames == 2)
            return EIO; // the swap back
        return 0;
    };
}

// A hook that, when the copy of a move starts, puts Newcomer in Source's place (once) and notes it
// in Swapped.
inline std::function<int(TSafeStep)> SwapInDuringCopy(const QString& newcomer, const QString& source, bool& swapped)
{
    return [newcomer, source, &swapped](TSafeStep step) {
        if (step == TSafeStep::Copy && !swapped) {
            swapped = true;
            std::rename(QFile::encodeName(newcomer).constData(), QFile::encodeName(source).constData());
        }
        return 0;
    };
}

// What another program does at one moment of a call: just before the Nth call of Step (counted
// from 1; 0: every call), Action runs (when given), then the step fails with Error (when not 0;
// the first such meddle's) or runs.
struct TMeddle {
    TSafeStep Step;
    int Nth;
    std::function<void()> Action;
    int Error = 0;
};

inline std::function<int(TSafeStep)> Meddling(std::vector<TMeddle> meddles)
{
    auto counts = std::make_shared<std::map<TSafeStep, int>>();
    return [meddles, counts](TSafeStep step) {
        const int n = ++(*counts)[step];
        int error = 0;
        for (const TMeddle& m : meddles) {
            if (m.Step != step || (m.Nth != 0 && m.Nth != n))
                continue;
            if (m.Action)
                m.Action();
            if (m.Error && !error)
                error = m.Error;
        }
        return error;
    };
}

// Exchanges the names A and B in one step, as a program that renames files in a folder may.
inline void ExchangeNames(const QString& a, const QString& b)
{
    ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                RENAME_EXCHANGE);
}

// An editor's save of Path: the new content written beside it, then renamed over it.
inline void SaveOver(const QString& path, const QByteArray& content)
{
    const QString beside = path + QStringLiteral(".saving");
    WriteTestFile(beside, content);
    std::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData());
}

// Waits until the coarse clock that stamps file times has moved on, so that a change made now gets
// a status change time of its own whatever the clock's grain.
inline void NextFileClockTick()
{
    struct timespec start {}, now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &start);
    do
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    while (now.tv_sec == start.tv_sec && now.tv_nsec == start.tv_nsec);
}

// Content written over Path in place (the same file), its modification time then put back, as a
// metadata editor that keeps the file's time does.
inline void RewriteKeepingTime(const QString& path, const QByteArray& content)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    ::stat(name.constData(), &before);
    NextFileClockTick();
    const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        (void)!::write(fd, content.constData(), static_cast<size_t>(content.size()));
        ::close(fd);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, name.constData(), times, 0);
}
