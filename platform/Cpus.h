#pragma once
// How many CPUs work may be shared out among, and what they run.

// The number of CPUs the calling thread may run on: its affinity mask, which a program started under
// taskset (or in a container limited to some CPUs) has in every thread. Falls back to the machine's
// count when the mask cannot be read; at least 1. Read afresh on every call.
int UsableCpuCount();

// The instruction sets beyond the baseline that the processor runs, read once; all false off x86.
struct TCpuFeatures {
    bool Ssse3 = false;
    bool Avx2 = false;
    bool Avx512F = false;
    bool Avx512Dq = false;
    bool Avx512Vl = false;
    bool Avx512Bw = false;
    bool Avx512Vbmi = false;
};
const TCpuFeatures& CpuFeatures();
