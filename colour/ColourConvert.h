#pragma once
// The colour spaces of the analysis: raw JPEG YCbCr, gamma-encoded RGB in four working spaces, CIE
// XYZ, CIE L*a*b*, L* with the CIE 1976 u'v' chromaticity (scaled by 100) and a six-sector hue ramp.
// Every chart, histogram strip, read-out and statistic converts through these routines; they are
// pure and keep no state.
//
// Colour-space codes: 0 sRGB with D65 white, 1 Adobe RGB, 2 NTSC (1952), 3 and any other value sRGB
// adapted to D50. RGB inputs are 0..1 (8-bit value / 255); values outside pass through the same
// formulas. Raw YCbCr routines take a raw pixel's bytes 2, 1, 0, that is (Cr, Cb, Y).
#include <QString>
#include <cstdint>

// Y, Cb, Cr on the 0..255 scale to R, G, B on the same scale, not clamped.
void YCbCrToRGB(double Y, double Cb, double Cr, double& R, double& G, double& B);
// The cube-root branch of the L*a*b* function, with its own linear part below 216/24389.
double LabF(double t);
// X, Y, Z (white Y = 1) to L* and U = 100·u', V = 100·v'. D = 0 gives U = V = 0.
void XYZToLuv(double X, double Y, double Z, double& L, double& U, double& V);
void RGBToLuv(double R, double G, double B, std::uint8_t space, double& L, double& U, double& V);
void RGBToLab(double R, double G, double B, std::uint8_t space, double& L, double& a, double& b);
// The raw-YCbCr routines set OutOfGamut to -1 when the pixel's RGB leaves 0..255 and otherwise leave
// it alone; callers set it to 0 first.
void YCbCrToLuv(std::uint8_t Cr, std::uint8_t Cb, std::uint8_t Y, std::uint8_t space, double& L, double& U,
                double& V, std::int32_t& outOfGamut);
void YCbCrToLab(std::uint8_t Cr, std::uint8_t Cb, std::uint8_t Y, std::uint8_t space, double& L, double& a,
                double& b, std::int32_t& outOfGamut);
// What the a*b* and u'v' charts plot of one colour: a* and b* as RGBToLab (YCbCrToLab) gives them,
// U and V as RGBToLuv (YCbCrToLuv) does, the transfer curve worked out once for both.
struct TChartColour {
    double A = 0, B = 0, U = 0, V = 0;
};
void RGBToChartPoint(double R, double G, double B, std::uint8_t space, TChartColour& point);
void YCbCrToChartPoint(std::uint8_t Cr, std::uint8_t Cb, std::uint8_t Y, std::uint8_t space, TChartColour& point,
                       std::int32_t& outOfGamut);
// L*a*b* to linear display RGB, each clamped to 0..1 (display colours of chart and cloud points).
void LabToRGB(double L, double a, double b, double& R, double& G, double& B);
// Hue 0..360 (360 = 0) on the six-sector ramp: red in the low byte, then green, then blue.
std::uint32_t HueToColor(int hue);
void HueToRGB(int hue, std::uint8_t& R, std::uint8_t& G, std::uint8_t& B);

// The name a chart title gives the colour space: "sRGB(D65)", "AdobeRGB", "NTSC(1952)", "sRGB(C)",
// and "" for codes above 3.
QString ColourSpaceName(int space);
