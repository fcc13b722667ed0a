#pragma once
// Number-to-text rules that every displayed value goes through, so that figures read the same
// everywhere: Round halves to the even neighbour; fixed-point formatting rounds the decimal digits
// half away from zero.
#include <QString>
#include <cstdint>

// Nearest integer, halves to the even neighbour. Values outside the 64-bit range clamp to it; NaN gives 0.
std::int64_t RoundHalfEven(double value);
// Toward zero, with the same clamping.
std::int64_t TruncToInt(double value);
// Value with Decimals digits after the point ("%.2f"-style), rounding the value's 18 significant
// digits half away from zero. Decimals is clamped to 0..18.
QString FormatFixed(double value, int decimals);
