/*
 * Detects once which kernel level and extensions the processor supports. It keeps the choice in
 * force in one atomic, with the level in the low byte and the extension bits above it.
 * KernelChoice reads that atomic. TKernelChoiceScope swaps it for a test and restores the earlier
 * value. KernelChoicesHere lists each level up to the best.
 */
#include "platform/KernelLevel.h"

#include <atomic>
#include <stdexcept>
#include <string>

namespace {

// Each level is checked only when the one below it is present, so a processor with AVX2 but no
// SSSE3 stays plain. On architectures other than x86 the plain choice is returned.
TKernelChoice Detect()
{
    TKernelChoice best;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("ssse3"))
        return best;
    best.Level = TKernelLevel::Ssse3;
    if (!__builtin_cpu_supports("avx2"))
        return best;
    best.Level = TKernelLevel::Avx2;
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")
        || !__builtin_cpu_supports("avx512dq") || !__builtin_cpu_supports("avx512vl"))
        return best;
    best.Level = TKernelLevel::Avx512;
    if (__builtin_cpu_supports("avx512vbmi"))
        best.Extensions |= kKernelVbmi;
    if (__builtin_cpu_supports("avx512vnni"))
        best.Extensions |= kKernelVnni;
#endif
    return best;
}

// Example: Avx512 (3) with both extensions (3) packs to 3 | 3 << 8 = 771.
unsigned Pack(TKernelChoice choice) { return unsigned(choice.Level) | choice.Extensions << 8; }
TKernelChoice Unpack(unsigned packed) { return {TKernelLevel(packed & 0xFF), packed >> 8}; }

// The choice in force, read by every kernel call: one relaxed load.
std::atomic<unsigned>& Current()
{
    // Set up on first use from the cached best choice.
    static std::atomic<unsigned> current {Pack(BestKernelChoice())};
    return current;
}

} // namespace

TKernelChoice BestKernelChoice()
{
    static const TKernelChoice best = Detect();
    return best;
}

TKernelChoice KernelChoice() { return Unpack(Current().load(std::memory_order_relaxed)); }

std::vector<TKernelChoice> KernelChoicesHere()
{
    const TKernelChoice best = BestKernelChoice();
    std::vector<TKernelChoice> choices;
    // Levels are listed without extensions. The best choice with its extensions is added only when
    // it has some, so a processor with VBMI and VNNI lists both avx512 and avx512+vbmi+vnni.
    for (int level = 0; level <= int(best.Level); ++level)
        choices.push_back({TKernelLevel(level), 0});
    if (best.Extensions != 0)
        choices.push_back(best);
    return choices;
}

const char* KernelChoiceName(TKernelChoice choice)
{
    static const char* const levels[] = {"plain", "ssse3", "avx2", "avx512"};
    // The name is kept in a per-thread string, so the returned pointer stays valid until the same
    // thread calls again.
    thread_local std::string name;
    name = levels[int(choice.Level)];
    if (choice.Extensions & kKernelVbmi)
        name += "+vbmi";
    if (choice.Extensions & kKernelVnni)
        name += "+vnni";
    return name.c_str();
}

TKernelChoiceScope::TKernelChoiceScope(TKernelChoice choice) : m_before(KernelChoice())
{
    const TKernelChoice best = BestKernelChoice();
    // Refuses a level above the best, an extension the processor lacks, or any extension below the
    // AVX-512 level. A refusal throws before the current choice changes.
    if (choice.Level > best.Level || (choice.Extensions & ~best.Extensions) != 0
        || (choice.Level != TKernelLevel::Avx512 && choice.Extensions != 0))
        throw std::invalid_argument(std::string("this processor does not run ") + KernelChoiceName(choice));
    Current().store(Pack(choice), std::memory_order_relaxed);
}

TKernelChoiceScope::~TKernelChoiceScope() { Current().store(Pack(m_before), std::memory_order_relaxed); }
