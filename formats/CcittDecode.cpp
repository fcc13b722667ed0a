#include "formats/CcittDecode.h"
#include "formats/CcittCodes.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

// Rows are decoded into lists of changing elements: the positions where the colour changes, in
// increasing order, the first one being a change from white to black. The reference row of the
// two-dimensional codings is the previous row's list, ended by three copies of the width.

namespace {

using namespace ccitt_codes;

// Widths above this decode as white rows (no fax page comes near it; it bounds the lists).
constexpr int kMaxWidth = 1 << 20;

constexpr int kRunBits = 13;      // the longest run code
constexpr int kRunEol = -2;       // 000000000001 (and the zeros of fill bits before it)
constexpr int kRunInvalid = -1;

struct TRunCode {
    std::int16_t Run = kRunInvalid;
    std::uint8_t Length = 0;
};

using TRunTable = std::array<TRunCode, 1 << kRunBits>;

constexpr int CodeLength(const char* bits)
{
    int n = 0;
    while (bits[n])
        ++n;
    return n;
}

constexpr void PutCode(TRunTable& table, const char* bits, int run)
{
    const int length = CodeLength(bits);
    unsigned value = 0;
    for (int i = 0; i < length; ++i)
        value = value << 1 | unsigned(bits[i] == '1');
    const unsigned first = value << (kRunBits - length);
    for (unsigned i = 0; i < 1u << (kRunBits - length); ++i) {
        TRunCode& entry = table[first + i];
        if (entry.Length != 0)
            throw "two codes share a prefix";  // stops the compile
        entry.Run = std::int16_t(run);
        entry.Length = std::uint8_t(length);
    }
}

template <std::size_t N>
constexpr TRunTable MakeRunTable(const TCodeText (&codes)[N])
{
    TRunTable table {};
    for (const TCodeText& code : codes)
        PutCode(table, code.Bits, code.Run);
    for (const TCodeText& code : kExtendedCodes)
        PutCode(table, code.Bits, code.Run);
    PutCode(table, "000000000001", kRunEol);
    return table;
}

constexpr TRunTable kWhiteTable = MakeRunTable(kWhiteCodes);
constexpr TRunTable kBlackTable = MakeRunTable(kBlackCodes);

// Two-dimensional mode codes, looked up by their first 7 bits.
enum TMode : std::uint8_t { ModeInvalid, ModePass, ModeHorizontal, ModeVertical };

struct TModeCode {
    TMode Mode = ModeInvalid;  // 0000001 (extensions) and 0000000 (EOL) stay invalid
    std::int8_t Shift = 0;     // vertical modes: a1 - b1
    std::uint8_t Length = 0;
};

constexpr int kModeBits = 7;

constexpr std::array<TModeCode, 1 << kModeBits> MakeModeTable()
{
    struct TText {
        const char* Bits;
        TMode Mode;
        int Shift;
    };
    constexpr TText codes[] = {
        {"1", ModeVertical, 0},       {"011", ModeVertical, 1},     {"010", ModeVertical, -1},
        {"000011", ModeVertical, 2},  {"000010", ModeVertical, -2}, {"0000011", ModeVertical, 3},
        {"0000010", ModeVertical, -3}, {"0001", ModePass, 0},       {"001", ModeHorizontal, 0},
    };
    std::array<TModeCode, 1 << kModeBits> table {};
    for (const TText& code : codes) {
        const int length = CodeLength(code.Bits);
        unsigned value = 0;
        for (int i = 0; i < length; ++i)
            value = value << 1 | unsigned(code.Bits[i] == '1');
        const unsigned first = value << (kModeBits - length);
        for (unsigned i = 0; i < 1u << (kModeBits - length); ++i) {
            if (table[first + i].Length != 0)
                throw "two codes share a prefix";
            table[first + i] = TModeCode {code.Mode, std::int8_t(code.Shift), std::uint8_t(length)};
        }
    }
    return table;
}

constexpr std::array<TModeCode, 1 << kModeBits> kModeTable = MakeModeTable();

constexpr std::array<std::uint8_t, 256> MakeReversed()
{
    std::array<std::uint8_t, 256> table {};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= 0x80 >> b;
        table[i] = std::uint8_t(r);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kReversed = MakeReversed();

// ---- Bits of a strip ----

// Reads the strip's bits most significant first (after reversing the bytes of FillOrder 2). Bits
// past the strip's end read as zeros; Overrun tells whether any of them was consumed.
class TBitReader {
public:
    void Start(const std::uint8_t* data, std::size_t size, bool lsbFirst)
    {
        m_data = data;
        m_size = data ? size : 0;
        m_lsbFirst = lsbFirst;
        m_next = 0;
        m_acc = 0;
        m_count = 0;
    }

    // The next N bits (1 to 32) as a number, without consuming them.
    std::uint32_t Peek(int n)
    {
        if (m_count < 32)
            Fill();
        return std::uint32_t(m_acc >> (64 - n));
    }

    // Consumes N bits; N is at most the bits of the last Peek.
    void Skip(int n)
    {
        if (m_count < n)
            Fill();
        m_acc <<= n;
        m_count -= n;
    }

    std::uint64_t Consumed() const { return std::uint64_t(m_next) * 8 - std::uint64_t(m_count); }
    bool Overrun() const { return Consumed() > std::uint64_t(m_size) * 8; }
    bool AtEnd() const { return Consumed() >= std::uint64_t(m_size) * 8; }

    void AlignToByte()
    {
        Fill();
        const int partial = int(Consumed() % 8);
        if (partial != 0)
            Skip(8 - partial);
    }

    // Consumes zero bits up to the next 1 bit or the strip's end; returns how many.
    std::uint64_t SkipZeros()
    {
        std::uint64_t skipped = 0;
        for (;;) {
            Fill();
            if (m_acc == 0) {
                if (AtEnd())
                    return skipped;
                Skip(56);
                skipped += 56;
                continue;
            }
            const int zeros = std::countl_zero(m_acc);
            Skip(zeros);
            return skipped + std::uint64_t(zeros);
        }
    }

private:
    void Fill()
    {
        if (m_count <= 56 && !m_lsbFirst && m_next + 8 <= m_size) {
            // The whole bytes that fit, from one load.
            std::uint64_t word;
            std::memcpy(&word, m_data + m_next, 8);
            const int bytes = (64 - m_count) / 8;
            const int bits = 8 * bytes;
            word = __builtin_bswap64(word) >> (64 - bits) << (64 - bits);
            m_acc |= word >> m_count;
            m_count += bits;
            m_next += std::size_t(bytes);
            return;
        }
        while (m_count <= 56) {
            std::uint8_t byte = 0;
            if (m_next < m_size)
                byte = m_lsbFirst ? kReversed[m_data[m_next]] : m_data[m_next];
            m_acc |= std::uint64_t(byte) << (56 - m_count);
            m_count += 8;
            ++m_next;
        }
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_lsbFirst = false;
    std::size_t m_next = 0;   // next byte to load
    std::uint64_t m_acc = 0;  // loaded bits, the next one at bit 63
    int m_count = 0;          // bits loaded and not consumed
};

// Clears the bits of pixels [From, To) of a row (0 = black).
void PaintBlack(std::uint8_t* row, int from, int to)
{
    if (from >= to)
        return;
    int first = from >> 3;
    const int last = (to - 1) >> 3;
    const std::uint8_t headMask = std::uint8_t(0xFF >> (from & 7));          // pixels from From on
    const std::uint8_t tailMask = std::uint8_t(0xFF << (7 - ((to - 1) & 7)));  // pixels up to To - 1
    if (first == last) {
        row[first] &= std::uint8_t(~(headMask & tailMask));
        return;
    }
    row[first] &= std::uint8_t(~headMask);
    ++first;
    if (last > first)
        std::memset(row + first, 0, std::size_t(last - first));
    row[last] &= std::uint8_t(~tailMask);
}

} // namespace

struct TCcittDecoder::TState {
    TFaxCoding Coding = TFaxCoding::ModifiedHuffman;
    int Width = 0;
    bool TwoDimensional = false;
    bool LsbFirst = false;
    bool Usable = false;  // the width is one this decoder takes

    TBitReader Bits;
    bool FirstRow = true;
    bool Failed = false;  // the last row was damaged: Group 3 looks for the next EOL

    // Changing elements of the reference row (with its three end marks) and of the current row.
    std::vector<int> Reference;
    int ReferenceCount = 0;
    std::vector<int> Current;
    int CurrentCount = 0;

    // Records a change of colour at Pos; a change where the last one was cancels it.
    void Change(int pos)
    {
        if (pos >= Width)
            return;
        if (CurrentCount > 0 && Current[std::size_t(CurrentCount - 1)] == pos)
            --CurrentCount;
        else
            Current[std::size_t(CurrentCount++)] = pos;
    }

    // Reads one run of a colour: make-up codes and a terminating code. False on a code that is not
    // a run or data that ended; Run then holds what was read.
    bool ReadRun(const TRunTable& table, int limit, int& run)
    {
        run = 0;
        for (;;) {
            const TRunCode code = table[Bits.Peek(kRunBits)];
            if (code.Length == 0 || code.Run < 0)
                return false;  // not consumed: a Group 3 EOL is found again by the next row
            Bits.Skip(code.Length);
            if (Bits.Overrun())
                return false;
            run += code.Run;
            if (run > limit)
                return false;
            if (code.Run < 64)
                return true;
        }
    }

    bool Decode1D();
    bool Decode2D();
    void EndReference();
};

bool TCcittDecoder::TState::Decode1D()
{
    int pos = 0;
    bool black = false;
    while (pos < Width) {
        int run = 0;
        const bool ok = ReadRun(black ? kBlackTable : kWhiteTable, Width - pos, run);
        if (!ok) {
            // A run past the row's end is cut there; otherwise a black run ends where reading
            // stopped and the rest of the row is white.
            if (run <= Width - pos && black)
                Change(pos + run);
            return false;
        }
        pos += run;
        Change(pos);
        black = !black;
    }
    return true;
}

bool TCcittDecoder::TState::Decode2D()
{
    const int* ref = Reference.data();
    int a0 = -1;  // before the row's first pixel
    bool black = false;
    std::size_t b = 0;  // index of b1 in the reference row
    while (a0 < Width) {
        // b1: the first change on the reference row right of a0 to the colour opposite a0's.
        while (b > 0 && ref[b - 1] > a0)
            --b;
        while (ref[b] <= a0)
            ++b;
        if ((b & 1) != std::size_t(black))
            ++b;
        const int b1 = ref[b];
        const int b2 = ref[b + 1];

        const TModeCode code = kModeTable[Bits.Peek(kModeBits)];
        if (code.Length == 0)
            break;
        Bits.Skip(code.Length);
        if (Bits.Overrun())
            break;
        if (code.Mode == ModePass) {
            a0 = b2;
        } else if (code.Mode == ModeHorizontal) {
            const int start = a0 < 0 ? 0 : a0;
            int run1 = 0;
            int run2 = 0;
            if (!ReadRun(black ? kBlackTable : kWhiteTable, Width - start, run1)) {
                if (run1 > Width - start)
                    return false;  // a0's colour reaches the row's end
                a0 = start + run1;
                break;
            }
            Change(start + run1);
            if (!ReadRun(black ? kWhiteTable : kBlackTable, Width - start - run1, run2)) {
                if (run2 > Width - start - run1)
                    return false;  // the second run's colour reaches the row's end
                // The second run is black when a0's colour is white: it ends where reading stopped.
                if (!black)
                    Change(start + run1 + run2);
                return false;
            }
            Change(start + run1 + run2);
            a0 = start + run1 + run2;
        } else {
            const int a1 = b1 + code.Shift;
            if (a1 <= a0 || a1 > Width)
                break;
            Change(a1);
            a0 = a1;
            black = !black;
        }
    }
    if (a0 >= Width)
        return true;
    // Damaged: what was decoded stays, the rest of the row is white.
    if (black)
        Change(a0);
    return false;
}

// Makes the current row the reference of the next.
void TCcittDecoder::TState::EndReference()
{
    std::swap(Reference, Current);
    ReferenceCount = CurrentCount;
    for (int i = 0; i < 3; ++i)
        Reference[std::size_t(ReferenceCount + i)] = Width;
    CurrentCount = 0;
}

TCcittDecoder::TCcittDecoder(TFaxCoding coding, int width, bool twoDimensional, bool lsbFirst)
    : m_state(new TState)
{
    TState& s = *m_state;
    s.Coding = coding;
    s.Width = width < 0 ? 0 : width;
    s.TwoDimensional = coding == TFaxCoding::Group3 && twoDimensional;
    s.LsbFirst = lsbFirst;
    s.Usable = width >= 0 && width <= kMaxWidth;
    if (s.Usable) {
        s.Reference.assign(std::size_t(s.Width) + 4, s.Width);
        s.Current.assign(std::size_t(s.Width) + 4, s.Width);
    }
}

TCcittDecoder::~TCcittDecoder() { delete m_state; }

void TCcittDecoder::StartStrip(const std::uint8_t* data, std::size_t size)
{
    TState& s = *m_state;
    s.Bits.Start(data, size, s.LsbFirst);
    s.FirstRow = true;
    s.Failed = false;
    s.CurrentCount = 0;
    s.ReferenceCount = 0;
    if (s.Usable)
        for (int i = 0; i < 3; ++i)
            s.Reference[std::size_t(i)] = s.Width;
}

bool TCcittDecoder::DecodeRow(std::uint8_t* row)
{
    TState& s = *m_state;
    const std::size_t rowBytes = (std::size_t(s.Width) + 7) / 8;
    std::memset(row, 0xFF, rowBytes);
    if (!s.Usable)
        return false;

    s.CurrentCount = 0;
    bool twoD = s.Coding == TFaxCoding::Group4;
    bool ok = true;
    if (s.Coding == TFaxCoding::ModifiedHuffman) {
        s.Bits.AlignToByte();
    } else if (s.Coding == TFaxCoding::Group3) {
        // An EOL (after any fill bits) may start the row; after a damaged row the next EOL is
        // looked for.
        bool eol = false;
        if (s.Failed || s.Bits.Peek(11) == 0) {
            for (;;) {
                const std::uint64_t zeros = s.Bits.SkipZeros();
                if (s.Bits.AtEnd()) {
                    ok = false;
                    break;
                }
                s.Bits.Skip(1);
                if (zeros >= 11) {
                    eol = true;
                    break;
                }
            }
        }
        if (ok && s.TwoDimensional) {
            if (eol) {
                twoD = s.Bits.Peek(1) == 0;
                s.Bits.Skip(1);
            } else {
                twoD = !s.FirstRow;
            }
        }
        // Another EOL right away: the end of the page.
        if (ok && s.Bits.Peek(11) == 0)
            ok = false;
        if (ok && s.Bits.Overrun())
            ok = false;
    }

    if (ok)
        ok = twoD ? s.Decode2D() : s.Decode1D();

    const int* c = s.Current.data();
    for (int i = 0; i < s.CurrentCount; i += 2)
        PaintBlack(row, c[i], i + 1 < s.CurrentCount ? c[i + 1] : s.Width);
    // Padding bits past the width stay 1.
    s.EndReference();
    s.FirstRow = false;
    s.Failed = !ok;
    return ok;
}
