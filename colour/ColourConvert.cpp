#include "colour/ColourConvert.h"

#include <cmath>
#include <memory>

namespace {
// Both routes share the threshold and slope of the outer linear part; LabF keeps the exact CIE
// constants for its own branch.
constexpr double kLinearLimit = 0.008856;
constexpr double kLinearSlope = 7.787;
constexpr double kLinearOffset = 16.0 / 116.0;

struct TMatrix {
    double m[3][3]; // rows X, Y, Z; columns R, G, B
};

constexpr double kAdobeX = 0.9505 / 0.9642;
constexpr double kAdobeZ = 1.0891 / 0.8429;

// L*a*b* route: the X and Z rows are divided by the white point (and, for Adobe RGB, adapted),
// kept in the form they are derived in.
constexpr TMatrix kLabMatrices[4] = {
    {{{0.4124 / 0.95047, 0.3576 / 0.95047, 0.1805 / 0.95047},
      {0.2126, 0.7152, 0.0722},
      {0.0193 / 1.0883, 0.1192 / 1.0883, 0.9505 / 1.0883}}},
    {{{0.6097 / 0.95047 * kAdobeX, 0.2053 / 0.95047 * kAdobeX, 0.1492 / 0.95047 * kAdobeX},
      {0.3111, 0.6257, 0.0632},
      {0.0195 / 1.0883 * kAdobeZ, 0.0609 / 1.0883 * kAdobeZ, 0.7446 / 1.0883 * kAdobeZ}}},
    {{{0.6344 / 0.96422, 0.1852 / 0.96422, 0.1446 / 0.96422},
      {0.311, 0.5916, 0.0974},
      {-0.0012 / 0.82521, 0.0556 / 0.82521, 0.7705 / 0.82521}}},
    {{{0.43605364 / 0.96422, 0.38512328 / 0.96422, 0.14308423 / 0.96422},
      {0.22243605, 0.71688072, 0.06059613},
      {0.02151601 / 0.82521, 0.10371592 / 0.82521, 0.71743177 / 0.82521}}},
};

// u'v' route: plain XYZ, not white-normalised.
constexpr TMatrix kLuvMatrices[4] = {
    {{{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}}},
    {{{0.576675415, 0.1855621338, 0.1882324219},
      {0.2973480225, 0.6273651123, 0.075302124},
      {0.0270385742, 0.0706939697, 0.9913482666}}},
    {{{0.6069488525, 0.1735229492, 0.2002716064},
      {0.2989501953, 0.5866394043, 0.114440918},
      {0, 0.0661010742, 1.1157531738}}},
    {{{0.43605364, 0.38512328, 0.14308423},
      {0.22243605, 0.71688072, 0.06059613},
      {0.02151601, 0.10371592, 0.71743177}}},
};

const TMatrix& ForSpace(const TMatrix (&table)[4], std::uint8_t space)
{
    return table[space <= 2 ? space : 3];
}

// The transfer curve; its threshold is 0.0405, a little above the standard's 0.04045.
double Linearise(double v)
{
    return v <= 0.0405 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// XYZ of linear r, g, b.
void LinearToXYZ(const TMatrix& t, double r, double g, double b, double& X, double& Y, double& Z)
{
    X = t.m[0][0] * r + t.m[0][1] * g + t.m[0][2] * b;
    Y = t.m[1][0] * r + t.m[1][1] * g + t.m[1][2] * b;
    Z = t.m[2][0] * r + t.m[2][1] * g + t.m[2][2] * b;
}

void ToXYZ(const TMatrix& t, double R, double G, double B, double& X, double& Y, double& Z)
{
    LinearToXYZ(t, Linearise(R), Linearise(G), Linearise(B), X, Y, Z);
}

double OuterF(double t)
{
    return t <= kLinearLimit ? kLinearSlope * t + kLinearOffset : LabF(t);
}

std::uint8_t Channel(int v)
{
    return static_cast<std::uint8_t>(v);
}
} // namespace

void YCbCrToRGB(double Y, double Cb, double Cr, double& R, double& G, double& B)
{
    R = Y + 1.4022 * (Cr - 128);
    G = Y - 0.3456 * (Cb - 128) - 0.7145 * (Cr - 128);
    B = Y + 1.771 * (Cb - 128);
}

double LabF(double t)
{
    if (t >= 216.0 / 24389.0)
        return std::cbrt(t);
    return 841.0 / 108.0 * t + 4.0 / 29.0;
}

namespace {
// U and V of XYZToLuv, which need no cube root.
void XYZToUV(double X, double Y, double Z, double& U, double& V)
{
    const double d = X + 15 * Y + 3 * Z;
    if (d == 0) {
        U = 0;
        V = 0;
        return;
    }
    U = 100 * (4 * X / d);
    V = 100 * (9 * Y / d);
}
} // namespace

void XYZToLuv(double X, double Y, double Z, double& L, double& U, double& V)
{
    const double fy = Y <= kLinearLimit ? kLinearSlope * Y + kLinearOffset : std::cbrt(Y);
    L = 116 * fy - 16;
    XYZToUV(X, Y, Z, U, V);
}

void RGBToLuv(double R, double G, double B, std::uint8_t space, double& L, double& U, double& V)
{
    double X, Y, Z;
    ToXYZ(ForSpace(kLuvMatrices, space), R, G, B, X, Y, Z);
    XYZToLuv(X, Y, Z, L, U, V);
}

namespace {
// L*a*b* of the L*a*b* route's X, Y, Z.
void LabOfXYZ(double X, double Y, double Z, double& L, double& a, double& b)
{
    const double fx = OuterF(X);
    const double fz = OuterF(Z);
    double fy;
    if (Y <= kLinearLimit) {
        L = 903.3 * Y;
        fy = kLinearSlope * Y + kLinearOffset;
    } else {
        fy = LabF(Y);
        L = 116 * fy - 16;
    }
    a = 500 * (fx - fy);
    b = 200 * (fy - fz);
}
} // namespace

void RGBToLab(double R, double G, double B, std::uint8_t space, double& L, double& a, double& b)
{
    double X, Y, Z;
    ToXYZ(ForSpace(kLabMatrices, space), R, G, B, X, Y, Z);
    LabOfXYZ(X, Y, Z, L, a, b);
}

namespace {
// What a chart plots of linear r, g, b: a*, b* as the L*a*b* route gives them and U, V as the u'v'
// route does.
void LinearToChartPoint(std::uint8_t space, double r, double g, double b, TChartColour& point)
{
    double X, Y, Z, L;
    LinearToXYZ(ForSpace(kLabMatrices, space), r, g, b, X, Y, Z);
    LabOfXYZ(X, Y, Z, L, point.A, point.B);
    LinearToXYZ(ForSpace(kLuvMatrices, space), r, g, b, X, Y, Z);
    XYZToUV(X, Y, Z, point.U, point.V);
}
} // namespace

void RGBToChartPoint(double R, double G, double B, std::uint8_t space, TChartColour& point)
{
    LinearToChartPoint(space, Linearise(R), Linearise(G), Linearise(B), point);
}

namespace {
// Converts a raw pixel to R, G, B on the 0..255 scale and flags it when it leaves the gamut.
void RawToRGB(std::uint8_t Cr, std::uint8_t Cb, std::uint8_t Y, double& R, double& G, double& B,
              std::int32_t& outOfGamut)
{
    YCbCrToRGB(Y, Cb, Cr, R, G, B);
    if (R < 0 || R > 255 || G < 0 || G > 255 || B < 0 || B > 255)
        outOfGamut = -1;
}

// The red and blue of a raw pixel depend on two of its bytes each (Y and Cr, Y and Cb), so their
// transfer curve is looked up, with the very values it gives; green depends on all three.
struct TRawLinear {
    double Red[256][256];  // [Y][Cr]
    double Blue[256][256]; // [Y][Cb]
};

const TRawLinear& RawLinear()
{
    static const std::unique_ptr<const TRawLinear> table = [] {
        auto t = std::make_unique<TRawLinear>();
        for (int y = 0; y < 256; ++y)
            for (int c = 0; c < 256; ++c) {
                double R, G, B;
                YCbCrToRGB(y, c, c, R, G, B); // red takes c as Cr, blue as Cb
                t->Red[y][c] = Linearise(R / 255);
                t->Blue[y][c] = Linearise(B / 255);
            }
        return std::unique_ptr<const TRawLinear>(std::move(t));
    }();
    return *table;
}

// The linear r, g, b of a raw pixel, as Linearise of its R, G, B over 255 gives them.
void RawToLinear(std::uint8_t Cr, std::uint8_t Cb, std::uint8_t Y, double& r, double& g, double& b,
                 std::int32_t& outOfGamut)
{
    double R, G, B;
    RawToRGB(Cr, Cb, Y, R, G, B, outOfGamut);
    const TRawLinear& linear = RawLinear();
    r = linear.Red[Y][Cr];
    g = Linearise(G / 255);
    b = linear.Blue[Y][Cb];
}

// The XYZ of a raw pixel through Matrix, as ToXYZ of its R, G, B over 255 gives it.
void RawToXYZ(const TMatrix& matrix, std::uint8_t Cr, std::uint8_t Cb, std::uint8_t Y, double& X, double& Yv,
              double& Z, std::int32_t& outOfGamut)
{
    double r, g, b;
    RawToLinear(Cr, Cb, Y, r, g, b, outOfGamut);
    LinearToXYZ(matrix, r, g, b, X, Yv, Z);
}
} // namespace

void YCbCrToChartPoint(std::uint8_t Cr, std::uint8_t Cb, std::uint8_t Y, std::uint8_t space, TChartColour& point,
                       std::int32_t& outOfGamut)
{
    double r, g, b;
    RawToLinear(Cr, Cb, Y, r, g, b, outOfGamut);
    LinearToChartPoint(space, r, g, b, point);
}

void YCbCrToLuv(std::uint8_t Cr, std::uint8_t Cb, std::uint8_t Y, std::uint8_t space, double& L, double& U,
                double& V, std::int32_t& outOfGamut)
{
    double X, Yv, Z;
    RawToXYZ(ForSpace(kLuvMatrices, space), Cr, Cb, Y, X, Yv, Z, outOfGamut);
    XYZToLuv(X, Yv, Z, L, U, V);
}

void YCbCrToLab(std::uint8_t Cr, std::uint8_t Cb, std::uint8_t Y, std::uint8_t space, double& L, double& a,
                double& b, std::int32_t& outOfGamut)
{
    double X, Yv, Z;
    RawToXYZ(ForSpace(kLabMatrices, space), Cr, Cb, Y, X, Yv, Z, outOfGamut);
    LabOfXYZ(X, Yv, Z, L, a, b);
}

void LabToRGB(double L, double a, double b, double& R, double& G, double& B)
{
    const double fy = (L + 16) / 116;
    const double fx = fy + a / 500;
    const double fz = fy - b / 200;
    auto inverse = [](double f) {
        const double cube = f * f * f;
        return cube <= kLinearLimit ? (f - kLinearOffset) / kLinearSlope : cube;
    };
    const double x = inverse(fx);
    const double y = inverse(fy);
    const double z = inverse(fz);
    auto clamp01 = [](double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); };
    R = clamp01(1.91 * 0.95047 * x - 0.532 * y - 0.288 * 1.0883 * z);
    G = clamp01(-0.985 * 0.95047 * x + 1.999 * y - 0.028 * 1.0883 * z);
    B = clamp01(0.058 * 0.95047 * x - 0.118 * y + 0.898 * 1.0883 * z);
}

void HueToRGB(int hue, std::uint8_t& R, std::uint8_t& G, std::uint8_t& B)
{
    // 360 is 0; anything outside 0..359 wraps the same way, so the sector is always 0..5.
    hue %= 360;
    if (hue < 0)
        hue += 360;
    const int k = hue / 60;
    const int r = hue % 60;
    const int down = 255 - (r * 65025) / 15300;
    const int up = 255 - ((60 - r) * 65025) / 15300;
    int red = 255, green = 0, blue = 0;
    switch (k) {
    case 0: red = 255; green = up; blue = 0; break;
    case 1: red = down; green = 255; blue = 0; break;
    case 2: red = 0; green = 255; blue = up; break;
    case 3: red = 0; green = down; blue = 255; break;
    case 4: red = up; green = 0; blue = 255; break;
    default: red = 255; green = 0; blue = down; break;
    }
    R = Channel(red);
    G = Channel(green);
    B = Channel(blue);
}

std::uint32_t HueToColor(int hue)
{
    std::uint8_t r, g, b;
    HueToRGB(hue, r, g, b);
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

QString ColourSpaceName(int space)
{
    switch (space) {
    case 0: return QStringLiteral("sRGB(D65)");
    case 1: return QStringLiteral("AdobeRGB");
    case 2: return QStringLiteral("NTSC(1952)");
    case 3: return QStringLiteral("sRGB(C)");
    default: return QString();
    }
}
