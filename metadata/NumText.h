#pragma once
// Number-to-text rules that every displayed value goes through, so that figures read the same
// everywhere: Round halves to the even neighbour; decimal texts take the value's 18 significant
// digits and round them half away from zero; FloatToStr keeps 15 significant digits; DelphiFormat
// understands the few Format directives our texts use.
#include <QString>
#include <QStringView>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

// Nearest integer, halves to the even neighbour. Values outside the 64-bit range clamp to it; NaN gives 0.
std::int64_t RoundHalfEven(double value);
// Toward zero, with the same clamping.
std::int64_t TruncToInt(double value);
// Value with Decimals digits after the point ("%.2f"-style), rounding the value's 18 significant
// digits half away from zero. Decimals is clamped to 0..18. A value of 1E18 or more (after rounding)
// has no fixed form and comes out as FloatToStr would with 18 digits ("1E20").
QString FormatFixed(double value, int decimals);
// General form with 15 significant digits, no trailing zeros: "0.0001", "1E-5", "123456789012345",
// "1E15", "-1.5E-7". NaN is "NAN", infinities "INF" and "-INF".
QString FloatToStr(double value);

// Upper-case hexadecimal with at least Digits digits (0..16): HexText(0x2A, 4) is "002A".
QString HexText(std::uint64_t value, int digits);
// The same appended to Out, for texts built piece by piece without a QString per piece.
void AppendHex(std::string& out, std::uint64_t value, int digits);
// Value in decimal appended to Out.
void AppendInt(std::string& out, std::int64_t value);
// Every byte as two upper-case hexadecimal digits, without separators.
QString HexDump(const char* data, std::int64_t length);

// One argument of DelphiFormat: a whole number, a floating-point value or a text.
struct TFormatArg {
    enum class Kind { Int, Float, Text };
    template <typename T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    TFormatArg(T v) : kind(Kind::Int), i(static_cast<std::int64_t>(v))
    {
    }
    template <std::floating_point T>
    TFormatArg(T v) : kind(Kind::Float), f(static_cast<double>(v))
    {
    }
    TFormatArg(const QString& s) : kind(Kind::Text), s(s) {}
    TFormatArg(const char* utf8) : kind(Kind::Text), s(QString::fromUtf8(utf8)) {}

    Kind kind;
    std::int64_t i = 0;
    double f = 0;
    QString s;
};

// Format with the directives %[width][.precision]type, type one of
//   d  signed decimal; precision = least number of digits (zeros after the sign)
//   u  unsigned decimal; a negative 32-bit value reads as its unsigned 32-bit pattern
//   x  upper-case hexadecimal, same reading as u; precision = least number of digits
//   f  fixed point, precision = decimals (2 when none is given), rounded as FormatFixed; a whole
//      number argument is taken as its floating-point value
//   s  text
// and %% for a percent sign. The width pads with leading blanks when the text is shorter; a width
// written "02" is just 2 (blanks, not zeros). Type letters may be upper or lower case.
// Any other directive is copied as it stands and uses no argument; a known directive whose argument
// is missing or of the wrong kind is copied as it stands too (its argument, if any, is used up).
QString DelphiFormat(QStringView pattern, std::initializer_list<TFormatArg> args);

// A date and time as the program shows them everywhere (the system's short date and long time):
// "yyyy/mm/dd h:nn:ss", the time left out at midnight. Year 0 to 9999.
QString ShortDateTimeText(int year, int month, int day, int hour, int minute, int second);

