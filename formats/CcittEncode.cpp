#include "formats/CcittEncode.h"
#include "formats/CcittCodes.h"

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

// The first pixel from X on whose bit differs from those of Fill (all ones or all zeros), or Width
// when there is none. The row is looked at eight bytes at a time, most significant bit first.
int NextChange(const std::uint8_t* row, int x, int width, std::uint64_t fill)
{
    const int bytes = (width + 7) / 8;
    std::uint64_t from = ~std::uint64_t(0) >> (x % 8);  // the pixels from X on in the first look
    int i = x / 8;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + i, 8);
        word = (__builtin_bswap64(word) ^ fill) & from;
        if (word != 0)
            return std::min(8 * i + __builtin_clzll(word), width);
        from = ~std::uint64_t(0);
    }
    for (; i < bytes; ++i) {
        const std::uint64_t diff = (std::uint64_t(row[i]) << 56 ^ fill) & from & ~(~std::uint64_t(0) >> 8);
        if (diff != 0)
            return std::min(8 * i + __builtin_clzll(diff), width);
        from = ~std::uint64_t(0);
    }
    return width;
}

// The changing elements of Row into Changes, ended by kEnds copies of Width; White is the bits of
// white pixels (all zeros when 1 is black, all ones when 0 is).
void ChangingElements(const std::uint8_t* row, int width, std::uint64_t white, std::vector<int>& changes)
{
    changes.clear();
    std::uint64_t colour = white;
    for (int x = NextChange(row, 0, width, colour); x < width; x = NextChange(row, x, width, colour)) {
        changes.push_back(x);
        colour = ~colour;
    }
    changes.insert(changes.end(), kEnds, width);
}

} // namespace

TCcittEncoder::TCcittEncoder(TFaxCoding coding, int width, bool twoDimensional, bool zeroIsBlack)
    : m_coding(coding),
      m_width(width),
      m_twoDimensional(coding == TFaxCoding::Group3 && twoDimensional),
      m_white(zeroIsBlack ? ~std::uint64_t(0) : 0)
{
    // The row before the first one is white.
    m_reference.assign(kEnds, width);
}

void TCcittEncoder::PutBits(std::uint32_t code, int length, std::vector<std::uint8_t>& out)
{
    m_acc = m_acc << length | code;
    m_bits += length;
    if (m_bits >= 32) {
        m_bits -= 32;
        const auto word = std::uint32_t(m_acc >> m_bits);
        const std::uint8_t bytes[4] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16), std::uint8_t(word >> 8),
                                       std::uint8_t(word)};
        out.insert(out.end(), bytes, bytes + 4);
        m_acc &= (std::uint64_t(1) << m_bits) - 1;
    }
}

void TCcittEncoder::FlushByte(std::vector<std::uint8_t>& out)
{
    if (m_bits % 8 != 0)
        PutBits(0, 8 - m_bits % 8, out);
    while (m_bits >= 8) {
        m_bits -= 8;
        out.push_back(std::uint8_t(m_acc >> m_bits));
    }
    m_acc = 0;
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
    ChangingElements(row, m_width, m_white, m_current);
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

void TCcittEncoder::StartAt(int row, const std::uint8_t* previous)
{
    m_row = row;
    if (previous != nullptr)
        ChangingElements(previous, m_width, m_white, m_reference);
    else
        m_reference.assign(kEnds, m_width);
}

void TCcittEncoder::Append(const TCcittEncoder& part, const std::vector<std::uint8_t>& code,
                           std::vector<std::uint8_t>& out)
{
    // This coder's pending whole bytes go out first. The part's code then follows the fewer than
    // eight bits left, shifted by as many bits, eight bytes at a time.
    while (m_bits >= 8) {
        m_bits -= 8;
        out.push_back(std::uint8_t(m_acc >> m_bits));
    }
    const int shift = m_bits;
    const std::uint64_t low = (std::uint64_t(1) << shift) - 1;
    std::uint64_t acc = m_acc & low;
    const std::size_t n = code.size(), at = out.size();
    out.resize(at + n);
    const std::uint8_t* in = code.data();
    std::uint8_t* to = out.data() + at;
    std::size_t i = 0;
    if (shift == 0) {
        if (n > 0)
            std::memcpy(to, in, n);
        i = n;
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        word = __builtin_bswap64(word);
        const std::uint64_t joined = __builtin_bswap64(acc << (64 - shift) | word >> shift);
        std::memcpy(to + i, &joined, 8);
        acc = word & low;
    }
    for (; i < n; ++i) {
        to[i] = std::uint8_t(acc << (8 - shift) | std::uint64_t(in[i]) >> shift);
        acc = in[i] & low;
    }
    m_acc = acc;
    if (part.m_bits > 0)
        PutBits(std::uint32_t(part.m_acc), part.m_bits, out);
}

void TCcittEncoder::Finish(std::vector<std::uint8_t>& out)
{
    if (m_coding == TFaxCoding::Group4) {
        PutBits(kEol.Bits, kEol.Length, out);
        PutBits(kEol.Bits, kEol.Length, out);
    }
    FlushByte(out);
}
