#pragma once
// How many CPUs work may be shared out among.

// The number of CPUs the calling thread may run on: its affinity mask, which a program started under
// taskset (or in a container limited to some CPUs) has in every thread. Falls back to the machine's
// count when the mask cannot be read; at least 1. Read afresh on every call.
int UsableCpuCount();
