#pragma once
// How many CPUs work may be shared out among, and work run on several at once. Which instructions
// they run is asked of platform/KernelLevel.h.
#include <functional>

// The number of CPUs the calling thread may run on: its affinity mask, which a program started under
// taskset (or in a container limited to some CPUs) has in every thread. Falls back to the machine's
// count when the mask cannot be read; at least 1. Read afresh on every call.
int UsableCpuCount();

// Runs Work(0) on this thread and Work(1) .. Work(Threads - 1) on threads started for it, fewer when
// no more can be had, and returns when every run has ended. Each run takes its share of the work
// itself (from a shared counter, say), so that what a thread that could not start would have done
// is still done.
void RunSideBySide(int threads, const std::function<void(int worker)>& work);

// Runs Part(0) .. Part(Parts - 1), each once, on up to Threads threads (this one among them) through
// RunSideBySide: a thread that is done takes the next part not yet taken.
void RunParts(int parts, int threads, const std::function<void(int part)>& part);
