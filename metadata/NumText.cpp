/*
 * Turns numbers into text without going through the C locale: hex and decimal integers, fixed and
 * general floating forms, a byte hex dump, a small %-pattern formatter and a short date-time. Each
 * floating form first goes through toDecimal, which takes 18 significant digits from to_chars and
 * rounds them half away from zero; FormatFixed and generalText then lay those digits out.
 * DelphiFormat reads each % directive, takes the next argument and formats it with the same
 * helpers. Doubles turned into integers saturate at the int64 range.
 */
#include "metadata/NumText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {
// NaN gives 0 and values at or beyond ±2^63 saturate; the bounds are exact doubles, and casting a
// double outside the int64 range is undefined.
std::int64_t clampToInt64(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// The decimal digits of a finite value: value = 0.d1d2d3... × 10^exponent. No trailing zeros;
// no digits at all means zero (exponent 0).
struct Decimal {
    std::string digits;
    int exponent = 0;
    bool negative = false;
};

// One leading digit plus the 17 after the point that "%.17e" gives.
constexpr int kMaxDigits = 18;

// Takes the value's first 18 significant digits, then rounds them half away from zero to at most
// `precision` significant digits (1..18) and at most `decimals` digits after the point.
Decimal toDecimal(double value, int precision, int decimals)
{
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    // The same digits as printf's "%.17e" (to_chars with a precision is defined that way), made
    // without the locale-aware printf machinery.
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 17);
    *written.ptr = '\0';
    std::string_view all; // the 18 digits without the point, kept in place
    char digits[24];
    std::size_t count = 0;
    const char* p = buf;
    // Copies the digits and skips the point, stopping at the 'e'.
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9' && count < sizeof digits)
            digits[count++] = *p;
    all = std::string_view(digits, count);
    // Scientific d.ddd e+n means 0.dddd × 10^(n+1); for 123.456, "1.23...e+02" gives exponent 3.
    const int exponent = (*p == 'e' ? std::atoi(p + 1) : 0) + 1;
    // Number of digits kept; decimals may be huge (no limit), so compare before adding.
    const int keep = decimals >= precision - exponent ? precision : exponent + decimals;
    // exponent + decimals < 0 means the value is below a tenth of the last kept decimal place, so
    // it rounds to zero.
    if (keep < 0)
        return d;
    std::string kept(all.substr(0, static_cast<size_t>(keep)));
    d.exponent = exponent;
    if (keep < static_cast<int>(all.size()) && all[static_cast<size_t>(keep)] >= '5') {
        int i = keep - 1;
        while (i >= 0 && kept[static_cast<size_t>(i)] == '9')
            kept[static_cast<size_t>(i--)] = '0';
        if (i < 0) { // all nines (or nothing kept): the carry makes it the next power of ten
            kept.assign(1, '1');
            ++d.exponent;
        } else {
            ++kept[static_cast<size_t>(i)];
        }
    }
    // Zeros at the end are dropped so that an empty digit string alone means zero.
    while (!kept.empty() && kept.back() == '0')
        kept.pop_back();
    if (kept.empty())
        d.exponent = 0;
    d.digits = std::move(kept);
    return d;
}

// Indexes outside the stored digits read as '0', which pads whole parts and decimals.
char digitAt(const Decimal& d, int index)
{
    return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(index)] : '0';
}

std::string signOf(const Decimal& d) { return d.negative && !d.digits.empty() ? "-" : ""; }

// General form: plain digits while the exponent stays within -3..precision, else d.dddE[-]n.
std::string generalText(const Decimal& d, int precision)
{
    if (d.digits.empty())
        return "0";
    std::string out = signOf(d);
    const int n = static_cast<int>(d.digits.size());
    // With precision 15, digits "15" and exponent 20 give "1.5E19"; 0.0000123 has exponent -4 and
    // gives "1.23E-5", while 0.000123 (exponent -3) stays plain.
    if (d.exponent > precision || d.exponent < -3) {
        out += d.digits[0];
        if (n > 1)
            out += '.' + d.digits.substr(1);
        out += 'E' + std::to_string(d.exponent - 1);
    } else if (d.exponent <= 0) {
        // Exponent 0 gives "0.d..."; exponent -2 gives "0.00d...".
        out += "0." + std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
    } else {
        for (int i = 0; i < d.exponent; ++i)
            out += digitAt(d, i);
        if (n > d.exponent)
            out += '.' + d.digits.substr(static_cast<size_t>(d.exponent));
    }
    return out;
}

QString nonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}
} // namespace

// 2.5 becomes 2 × round(1.25) = 2, and -3.5 becomes 2 × round(-1.75) = -4; other fractions take
// std::round.
std::int64_t RoundHalfEven(double value)
{
    if (!std::isfinite(value))
        return clampToInt64(value);
    // Halves go to the even neighbour; no rounding-mode switch, which costs more than the rest when
    // charts round every sample. value - trunc(value) and value / 2 are exact.
    double r = std::round(value);
    if (std::fabs(value - std::trunc(value)) == 0.5)
        r = 2.0 * std::round(value / 2.0);
    return clampToInt64(r);
}

// Fills buf from its end, at least one digit (0 gives "0"), then left-pads with zeros up to
// digits, clamped to 0..16.
void AppendHex(std::string& out, std::uint64_t value, int digits)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    char buf[16];
    int n = 0;
    do {
        buf[15 - n++] = hex[value & 0xF];
        value >>= 4;
    } while (value != 0 && n < 16);
    while (n < std::clamp(digits, 0, 16))
        buf[15 - n++] = '0';
    out.append(buf + 16 - n, static_cast<std::size_t>(n));
}

QString HexText(std::uint64_t value, int digits)
{
    std::string out;
    AppendHex(out, value, digits);
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

void AppendInt(std::string& out, std::int64_t value)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// Two uppercase hex characters per byte with no separators; a length of zero or less gives an
// empty string.
QString HexDump(const char* data, std::int64_t length)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    QString out(static_cast<qsizetype>(2 * std::max<std::int64_t>(length, 0)), Qt::Uninitialized);
    QChar* o = out.data();
    for (std::int64_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        *o++ = QChar(hex[b >> 4]);
        *o++ = QChar(hex[b & 0xF]);
    }
    return out;
}

std::int64_t TruncToInt(double value) { return clampToInt64(std::trunc(value)); }

// Decimals are clamped to 0..18. A value of -0.001 with 2 decimals rounds to no digits, so signOf
// leaves out the minus and the text is "0.00".
QString FormatFixed(double value, int decimals)
{
    decimals = std::clamp(decimals, 0, kMaxDigits);
    if (!std::isfinite(value))
        return nonFinite(value);
    const Decimal d = toDecimal(value, kMaxDigits, decimals);
    // A whole part longer than 18 digits cannot be laid out from the kept digits, so the general E
    // form is used.
    if (d.exponent > kMaxDigits)
        return QString::fromLatin1(generalText(d, kMaxDigits).c_str());
    std::string out = signOf(d);
    // A value below 1 gets a single leading zero, and the loop below adds nothing.
    if (d.exponent <= 0)
        out += '0';
    for (int i = 0; i < d.exponent; ++i)
        out += digitAt(d, i);
    if (decimals > 0) {
        out += '.';
        for (int k = 0; k < decimals; ++k)
            out += digitAt(d, d.exponent + k);
    }
    return QString::fromLatin1(out.c_str());
}

// Fifteen significant digits with no limit on decimals: 0.1 + 0.2 gives "0.3", 1e14 gives fifteen
// digits, and 1e15 (exponent 16) gives "1E15".
QString FloatToStr(double value)
{
    constexpr int kPrecision = 15;
    if (!std::isfinite(value))
        return nonFinite(value);
    const Decimal d = toDecimal(value, kPrecision, std::numeric_limits<int>::max());
    return QString::fromLatin1(generalText(d, kPrecision).c_str());
}

namespace {
// Uppercase digits, left-padded with zeros; a minDigits of -1 (no precision given) pads nothing.
QString unsignedText(std::uint64_t v, int base, int minDigits)
{
    QString digits = QString::number(v, base).toUpper();
    if (digits.size() < minDigits)
        digits.prepend(QString(minDigits - digits.size(), QLatin1Char('0')));
    return digits;
}

// u and x read a negative 32-bit value as its unsigned 32-bit pattern; wider values as 64 bits.
std::uint64_t asUnsigned(std::int64_t v)
{
    // -1 gives 0xFFFFFFFF, while a value below the int32 range keeps its 64-bit pattern.
    if (v < 0 && v >= std::numeric_limits<std::int32_t>::min())
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    return static_cast<std::uint64_t>(v);
}

// Reads a run of decimal digits, capped so that no pattern can overflow or ask for a huge text.
int readNumber(QStringView pattern, qsizetype& pos)
{
    int n = 0;
    // Only ASCII digits count, and the value stops growing at 9999.
    while (pos < pattern.size() && pattern[pos].isDigit() && pattern[pos].unicode() < 0x80) {
        n = std::min(n * 10 + (pattern[pos].unicode() - '0'), 9999);
        ++pos;
    }
    return n;
}
} // namespace

// Directives have the form %[width][.precision]type, with the type letter in either case, and %%
// gives a percent sign. An unknown type, %s with a precision, a pattern with no arguments left or
// an argument of the wrong kind copies the directive as written.
QString DelphiFormat(QStringView pattern, std::initializer_list<TFormatArg> args)
{
    QString out;
    out.reserve(pattern.size() + 16);
    auto next = args.begin();
    qsizetype pos = 0;
    while (pos < pattern.size()) {
        const QChar c = pattern[pos];
        if (c != QLatin1Char('%')) {
            out += c;
            ++pos;
            continue;
        }
        const qsizetype start = pos++;
        if (pos < pattern.size() && pattern[pos] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++pos;
            continue;
        }
        const int width = readNumber(pattern, pos);
        int precision = -1;
        if (pos < pattern.size() && pattern[pos] == QLatin1Char('.')) {
            ++pos;
            precision = readNumber(pattern, pos);
        }
        // A % at the end of the pattern has no type letter and is copied as it stands.
        const char16_t type = pos < pattern.size() ? QChar::toLower(pattern[pos].unicode()) : u'\0';
        const bool known = type == u'd' || type == u'u' || type == u'x' || type == u'f'
                           || (type == u's' && precision < 0);
        // The type character is taken even when unknown, so "%q" is copied whole.
        if (pos < pattern.size())
            ++pos;
        const QStringView verbatim = pattern.mid(start, pos - start);
        if (!known) {
            out += verbatim;
            continue;
        }
        if (next == args.end()) {
            out += verbatim;
            continue;
        }
        // The argument is used up before its kind is checked, so a mismatch still moves on to the
        // next argument.
        const TFormatArg& arg = *next++;
        QString text;
        switch (type) {
        case u'd':
            if (arg.kind != TFormatArg::Kind::Int) {
                out += verbatim;
                continue;
            }
            // The magnitude is taken in unsigned arithmetic so that INT64_MIN works; zeros go
            // before the sign is added, so %.5d of -42 gives "-00042".
            text = unsignedText(arg.i < 0 ? 0 - static_cast<std::uint64_t>(arg.i) : static_cast<std::uint64_t>(arg.i),
                                10, precision);
            if (arg.i < 0)
                text.prepend(QLatin1Char('-'));
            break;
        case u'u':
        case u'x':
            if (arg.kind != TFormatArg::Kind::Int) {
                out += verbatim;
                continue;
            }
            text = unsignedText(asUnsigned(arg.i), type == u'u' ? 10 : 16, precision);
            break;
        case u'f':
            if (arg.kind == TFormatArg::Kind::Text) {
                out += verbatim;
                continue;
            }
            text = FormatFixed(arg.kind == TFormatArg::Kind::Int ? static_cast<double>(arg.i) : arg.f,
                               precision < 0 ? 2 : precision);
            break;
        default: // s
            if (arg.kind != TFormatArg::Kind::Text) {
                out += verbatim;
                continue;
            }
            text = arg.s;
            break;
        }
        // Width pads on the left with spaces and never cuts a longer text.
        if (text.size() < width)
            out += QString(width - text.size(), QLatin1Char(' '));
        out += text;
    }
    return out;
}

// Gives yyyy/mm/dd, and adds the time only when some part of it is nonzero, with the hour
// unpadded: 2004, 3, 7, 9, 5, 0 gives "2004/03/07 9:05:00". Each two-digit group shows only the
// last two digits of its value.
QString ShortDateTimeText(int year, int month, int day, int hour, int minute, int second)
{
    char buf[24];
    char* p = buf;
    auto two = [&p](int v) {
        *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    };
    two(year / 100);
    two(year % 100);
    *p++ = '/';
    two(month);
    *p++ = '/';
    two(day);
    if (hour != 0 || minute != 0 || second != 0) {
        *p++ = ' ';
        if (hour >= 10)
            *p++ = char('0' + hour / 10 % 10);
        *p++ = char('0' + hour % 10);
        *p++ = ':';
        two(minute);
        *p++ = ':';
        two(second);
    }
    return QString::fromLatin1(buf, p - buf);
}

