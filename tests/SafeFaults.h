#pragma once
// Faults of the safe file layer for tests.
#include "platform/SafeFile.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>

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
