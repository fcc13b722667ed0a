#pragma once
// Faults of the safe file layer for tests.
#include "platform/SafeFile.h"

#include <cerrno>
#include <functional>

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
