#include "metadata/NumText.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {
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
} // namespace

std::int64_t RoundHalfEven(double value)
{
    if (!std::isfinite(value))
        return clampToInt64(value);
    // nearbyint follows the current rounding mode, which is round-to-nearest-even unless changed.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(saved);
    return clampToInt64(r);
}

std::int64_t TruncToInt(double value) { return clampToInt64(std::trunc(value)); }

QString FormatFixed(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 18)
        decimals = 18;
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The value's first 18 significant digits, then decimal rounding half away from zero.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(value));
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits += *p;
    const int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
    // digits[0] has weight 10^exp10; keep the digits down to weight 10^-decimals.
    const int keep = exp10 + 1 + decimals; // number of digits kept
    std::string kept;
    bool roundUp = false;
    if (keep <= 0) {
        kept = "0";
        roundUp = keep == 0 && digits[0] >= '5';
        // kept digits stand for weight 10^-decimals
    } else {
        kept = digits.substr(0, static_cast<size_t>(std::min<int>(keep, static_cast<int>(digits.size()))));
        while (static_cast<int>(kept.size()) < keep)
            kept += '0';
        roundUp = keep < static_cast<int>(digits.size()) && digits[static_cast<size_t>(keep)] >= '5';
    }
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<size_t>(i)] == '9')
            kept[static_cast<size_t>(i--)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[static_cast<size_t>(i)];
    }
    // kept is the value times 10^decimals as a whole number.
    while (static_cast<int>(kept.size()) <= decimals)
        kept.insert(kept.begin(), '0');
    std::string out = kept.substr(0, kept.size() - static_cast<size_t>(decimals));
    if (decimals > 0)
        out += '.' + kept.substr(kept.size() - static_cast<size_t>(decimals));
    bool zero = true;
    for (char c : out)
        if (c >= '1' && c <= '9')
            zero = false;
    if (value < 0 && !zero)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.c_str());
}
