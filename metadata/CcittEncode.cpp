#include "metadata/CcittEncode.h"
#include "metadata/CcittCodes.h"

#include <algorithm>
#include <array>
#include <cstring>

// A row is coded from its list of changing elements: the positions where the colour changes, in
// increasing order, the first one being a change from white to black (the row starts white).

namespace {

using namespace ccitt_codes;

struct TCode {
    std::uint16_t Bits = 0;
    std::uint8_t Length = 0;
};

constexpr TCode ParseCode(const char* text)
{
    TCode code;
    for (; text[code.Length] != '\0'; ++code.Length)
        code.Bits = std::uint16_t(code.Bits << 1 | unsigned(text[code.Length] == '1'));
    return code;
}

// Terminating codes (runs 0..63) and make-up codes (index run / 64, runs 64..2560) of one colour.
struct TRunCodes {
    std::array<TCode, 64> Terminating {};
    std::array<TCode, 41> MakeUp {};
};

template <std::size_t N>
constexpr TRunCodes MakeRunCodes(const TCodeText (&codes)[N])
{
    TRunCodes table;
    for (const TCodeText& c : codes) {
        if (c.Run < 64)
            table.Terminating[std::size_t(c.Run)] = ParseCode(c.Bits);
        else
            table.MakeUp[std::size_t(c.Run / 64)] = ParseCode(c.Bits);
    }
    for (const TCodeText& c : kExtendedCodes)
        table.MakeUp[std::size_t(c.Run / 64)] = ParseCode(c.Bits);
    return table;
}

constexpr TRunCodes kWhite = MakeRunCodes(kWhiteCodes);
constexpr TRunCodes kBlack = MakeRunCodes(kBlackCodes);

constexpr TCode kEol = ParseCode("000000000001");
constexpr TCode kPass = ParseCode("0001");
constexpr TCode kHorizontal = ParseCode("001");
// Vertical modes by a1 - b1 + 3.
constexpr TCode kVertical[7] = {ParseCode("0000010"), ParseCode("000010"), ParseCode("010"), ParseCode("1"),
                                ParseCode("011"),     ParseCode("000011"), ParseCode("0000011")};

// Copies of the width that end each list, so that b1, b2 and a2 are always there to look at.
constexpr int kEnds = 4;

// The first pixel from X on whose colour is not Colour (1 = black), or Width when there is none.
int NextChange(const std::uint8_t* row, int x, int width, int colour)
{
    const int bytes = (width + 7) / 8;
    int i = x / 8;
    if (i >= bytes)
        return width;
    const unsigned fill = colour != 0 ? 0xFFu : 0u;
    unsigned diff = (row[i] ^ fill) & (0xFFu >> (x % 8));
    while (diff == 0) {
        ++i;
        // Most of a page is long runs: eight bytes a look while they hold no change.
        const std::uint64_t fill64 = colour != 0 ? ~std::uint64_t(0) : 0;
        for (std::uint64_t word; i + 8 <= bytes; i += 8) {
            std::memcpy(&word, row + i, 8);
            if (word != fill64)
                break;
        }
        if (i >= bytes)
            return width;
        diff = row[i] ^ fill;
    }
    return std::min(8 * i + __builtin_clz(diff) - 24, width);
}

// The changing elements of Row (1 = black) into Changes, ended by kEnds copies of Width.
void ChangingElements(const std::uint8_t* row, int width, std::vector<int>& changes)
{
    changes.clear();
    int colour = 0;  // white
    for (int x = NextChange(row, 0, width, 0); x < width; x = NextChange(row, x, width, colour)) {
        changes.push_back(x);
        colour ^= 1;
    }
    changes.insert(changes.end(), kEnds, width);
}

} // namespace

TCcittEncoder::TCcittEncoder(TFaxCoding coding, int width, bool twoDimensional)
    : m_coding(coding), m_width(width), m_twoDimensional(coding == TFaxCoding::Group3 && twoDimensional)
{
    // The row before the first one is white.
    m_reference.assign(kEnds, width);
}

void TCcittEncoder::PutBits(std::uint32_t code, int length, std::vector<std::uint8_t>& out)
{
    m_acc = m_acc << length | code;
    m_bits += length;
    while (m_bits >= 8) {
        m_bits -= 8;
        out.push_back(std::uint8_t(m_acc >> m_bits));
    }
    m_acc &= (std::uint64_t(1) << m_bits) - 1;
}

void TCcittEncoder::FlushByte(std::vector<std::uint8_t>& out)
{
    if (m_bits > 0)
        PutBits(0, 8 - m_bits, out);
}

void TCcittEncoder::PutRun(int run, bool black, std::vector<std::uint8_t>& out)
{
    const TRunCodes& codes = black ? kBlack : kWhite;
    while (run >= 2560) {
        PutBits(codes.MakeUp[40].Bits, codes.MakeUp[40].Length, out);
        run -= 2560;
    }
    if (run >= 64) {
        const TCode& makeUp = codes.MakeUp[std::size_t(run / 64)];
        PutBits(makeUp.Bits, makeUp.Length, out);
        run %= 64;
    }
    PutBits(codes.Terminating[std::size_t(run)].Bits, codes.Terminating[std::size_t(run)].Length, out);
}

void TCcittEncoder::Code1D(std::vector<std::uint8_t>& out)
{
    int start = 0;
    bool black = false;
    for (const int change : m_current) {
        PutRun(change - start, black, out);
        start = change;
        black = !black;
        if (change >= m_width)
            break;
    }
}

void TCcittEncoder::Code2D(std::vector<std::uint8_t>& out)
{
    const std::vector<int>& cur = m_current;
    const std::vector<int>& ref = m_reference;
    int a0 = -1;
    std::size_t i = 0;  // cur[i] = a1, the first change after a0; its parity is the colour at a0
    std::size_t k = 0;  // ref[k], the first reference change after a0
    while (a0 < m_width) {
        while (ref[k] <= a0)
            ++k;
        // b1: the first reference change after a0 to the colour opposite a0's.
        const std::size_t j = (k & 1) == (i & 1) ? k : k + 1;
        const int b1 = ref[j];
        const int b2 = ref[j + 1];
        const int a1 = cur[i];
        if (b2 < a1) {
            PutBits(kPass.Bits, kPass.Length, out);
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            const TCode& v = kVertical[a1 - b1 + 3];
            PutBits(v.Bits, v.Length, out);
            a0 = a1;
            ++i;
        } else {
            const int a2 = cur[i + 1];
            const bool black = (i & 1) != 0;
            PutBits(kHorizontal.Bits, kHorizontal.Length, out);
            PutRun(a1 - (a0 < 0 ? 0 : a0), black, out);
            PutRun(a2 - a1, !black, out);
            a0 = a2;
            i += 2;
        }
    }
}

void TCcittEncoder::EncodeRow(const std::uint8_t* row, std::vector<std::uint8_t>& out)
{
    ChangingElements(row, m_width, m_current);
    switch (m_coding) {
    case TFaxCoding::ModifiedHuffman:
        Code1D(out);
        FlushByte(out);
        break;
    case TFaxCoding::Group3:
        PutBits(kEol.Bits, kEol.Length, out);
        if (!m_twoDimensional) {
            Code1D(out);
        } else if (m_row % 4 == 0) {
            PutBits(1, 1, out);
            Code1D(out);
        } else {
            PutBits(0, 1, out);
            Code2D(out);
        }
        break;
    case TFaxCoding::Group4:
        Code2D(out);
        break;
    }
    m_current.swap(m_reference);
    ++m_row;
}

void TCcittEncoder::Finish(std::vector<std::uint8_t>& out)
{
    if (m_coding == TFaxCoding::Group4) {
        PutBits(kEol.Bits, kEol.Length, out);
        PutBits(kEol.Bits, kEol.Length, out);
    }
    FlushByte(out);
}
