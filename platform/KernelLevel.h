#pragma once
// The one place that chooses which form of the pixel kernels the process runs: the plain form (plain
// C++ and the SSE2 every x86-64 processor has), SSSE3, AVX2 or AVX-512, each level including the ones
// below it. Every kernel file asks here, per call, and keeps a plain form that gives the very same
// bytes as its wider forms.
//
// The AVX-512 level means the foundation with its byte, double-word and vector-length parts (F, BW,
// DQ, VL), which every AVX-512 processor made for desktops and servers has; the byte permutes (VBMI)
// and byte dot products (VNNI) are extensions that some have, used only at that level.
#include <vector>

enum class TKernelLevel { Plain, Ssse3, Avx2, Avx512 };

enum TKernelExtension : unsigned {
    kKernelVbmi = 1,
    kKernelVnni = 2,
};

// A level with the extensions it may use.
struct TKernelChoice {
    TKernelLevel Level = TKernelLevel::Plain;
    unsigned Extensions = 0;
    bool operator==(const TKernelChoice&) const = default;
};

// The choice the process runs by: the best the processor has, unless a test has set another.
TKernelChoice KernelChoice();

// Whether the kernels run at Level or above.
inline bool KernelsAtLeast(TKernelLevel level) { return KernelChoice().Level >= level; }
// Whether they run at the AVX-512 level with Extension.
inline bool KernelsHave(TKernelExtension extension)
{
    const TKernelChoice choice = KernelChoice();
    return choice.Level == TKernelLevel::Avx512 && (choice.Extensions & extension) == extension;
}

// The best choice this processor runs.
TKernelChoice BestKernelChoice();

// Every choice this processor runs, the plain form first: each level up to its best, and at the
// AVX-512 level also without the extensions it has.
std::vector<TKernelChoice> KernelChoicesHere();

// "plain", "ssse3", "avx2", "avx512", "avx512+vbmi+vnni", ...
const char* KernelChoiceName(TKernelChoice choice);

// For tests: runs the whole process by Choice (which must be one of KernelChoicesHere()) while it
// lives, and puts back the one before. Not for use while other threads run kernels.
class TKernelChoiceScope {
public:
    explicit TKernelChoiceScope(TKernelChoice choice);
    ~TKernelChoiceScope();
    TKernelChoiceScope(const TKernelChoiceScope&) = delete;
    TKernelChoiceScope& operator=(const TKernelChoiceScope&) = delete;

private:
    TKernelChoice m_before;
};
