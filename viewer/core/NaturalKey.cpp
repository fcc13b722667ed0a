#include "viewer/core/NaturalKey.h"

#include <algorithm>
#include <cstring>

// The key of a text has three parts:
//  1. its tokens: a code unit that is not a digit is one token, a run of digits another; the natural
//     order compares the texts token by token;
//  2. a 0 byte, below the first byte of every token, so that a text whose tokens are a prefix of the
//     other's comes first;
//  3. the text's length and then its code units, which decide between texts with the same tokens
//     (runs that differ only in leading zeros).
// A code unit below 0x7F is one byte, its value plus one (1 to 0x7F); any other is three bytes, 0x80
// plus its top four bits, then two groups of six bits. The first byte tells the length, and the
// bytes compare as the code units do.
// A run of digits is the byte 0x31, which lies between the bytes of '/' (0x30) and ':' (0x3B), as
// the runs lie between those characters in the natural order; then the count of its digits without
// leading zeros (at least one digit is kept), then those digits. A shorter number is a smaller one,
// and numbers of one length compare digit by digit.
// Counts below 255 are one byte; larger ones are 255 and four bytes, high byte first.

namespace {
constexpr unsigned char EndOfTokens = 0;
constexpr unsigned char DigitRun = 0x31;

inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

inline unsigned char* putUnit(char16_t u, unsigned char* out)
{
    if (u < 0x7F) {
        *out++ = static_cast<unsigned char>(u + 1);
        return out;
    }
    *out++ = static_cast<unsigned char>(0x80 + (u >> 12));
    *out++ = static_cast<unsigned char>((u >> 6) & 0x3F);
    *out++ = static_cast<unsigned char>(u & 0x3F);
    return out;
}

inline unsigned char* putCount(std::size_t n, unsigned char* out)
{
    if (n < 255) {
        *out++ = static_cast<unsigned char>(n);
        return out;
    }
    const auto v = static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
    *out++ = 255;
    for (int shift = 24; shift >= 0; shift -= 8)
        *out++ = static_cast<unsigned char>(v >> shift);
    return out;
}
} // namespace

void AppendNaturalKey(QStringView text, std::vector<unsigned char>& out)
{
    const char16_t* p = text.utf16();
    const std::size_t n = static_cast<std::size_t>(text.size());
    // At most three bytes a code unit and a count a digit run in the tokens, then the end, the
    // length and the code units again.
    const std::size_t at = out.size();
    out.resize(at + 3 * n + 5 * ((n + 1) / 2) + 1 + 5 + 3 * n);
    unsigned char* q = out.data() + at;
    for (std::size_t i = 0; i < n;) {
        if (!isDigit(p[i])) {
            q = putUnit(p[i++], q);
            continue;
        }
        std::size_t end = i;
        while (end < n && isDigit(p[end]))
            ++end;
        while (i < end - 1 && p[i] == u'0')
            ++i;
        *q++ = DigitRun;
        q = putCount(end - i, q);
        for (; i < end; ++i)
            *q++ = static_cast<unsigned char>(p[i]);
    }
    *q++ = EndOfTokens;
    q = putCount(n, q);
    for (std::size_t i = 0; i < n; ++i)
        q = putUnit(p[i], q);
    out.resize(static_cast<std::size_t>(q - out.data()));
}

void TNaturalKeys::Reserve(std::size_t count, std::size_t bytes)
{
    m_start.reserve(count + 1);
    m_bytes.reserve(bytes);
}

void TNaturalKeys::Add(QStringView text)
{
    AppendNaturalKey(text, m_bytes);
    m_start.push_back(m_bytes.size());
}

void TNaturalKeys::Append(const TNaturalKeys& other)
{
    const std::size_t shift = m_bytes.size();
    m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
    m_start.reserve(m_start.size() + other.Count());
    for (std::size_t i = 1; i < other.m_start.size(); ++i)
        m_start.push_back(other.m_start[i] + shift);
}

std::uint64_t TNaturalKeys::head(std::size_t i, std::size_t from) const
{
    const std::size_t begin = m_start[i] + from, end = m_start[i + 1];
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < 8; ++k)
        v = v << 8 | (begin + k < end ? m_bytes[begin + k] : 0u);
    return v;
}

int TNaturalKeys::Compare(std::size_t i, std::size_t j) const
{
    const std::size_t ni = m_start[i + 1] - m_start[i], nj = m_start[j + 1] - m_start[j];
    const int r = std::memcmp(m_bytes.data() + m_start[i], m_bytes.data() + m_start[j], std::min(ni, nj));
    if (r != 0)
        return r < 0 ? -1 : 1;
    return ni == nj ? 0 : ni < nj ? -1 : 1;
}
