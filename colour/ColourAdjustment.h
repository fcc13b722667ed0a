#pragma once
// The per-pixel colour adjustment behind the adjustment dialog: brightness, per-channel shifts,
// contrast about mid-grey, a warm/cool shift and a gamma step.
#include <QImage>

#include <array>

struct TColorAdjustParams {
    double Brightness = 0; // added to every channel
    double Red = 0;        // added to R
    double Green = 0;      // added to G
    double Blue = 0;       // added to B
    double Gamma = 0;      // 0: no gamma step; otherwise the exponent divisor of the gamma step
    double Contrast = 0;   // factor of the distance from 127.5, added to every channel
    double ColorShift = 0; // 1.5 x ColorShift is added to R and taken from B
};

// Dest becomes Source (Format_BGR888; with SourceIsYCbCr its bytes 0, 1, 2 hold Y, Cb, Cr) adjusted
// by Params, as 24-bit RGB. Every value is clamped to 0..255 (not-a-number to 0) before the gamma
// step and rounded halves to even. A Source of another format gives a null Dest. The rows are
// shared out over the usable CPUs.
void AdjustColors(const QImage& source, QImage& dest, bool sourceIsYCbCr, const TColorAdjustParams& params);

// The adjustment dialog's sliders (each 0..100, 50 neutral) as parameters: the shifts are the
// position less 50, the contrast (position - 50) / 50, the gamma exponent divisor (position + 1) /
// 100, except that the neutral gamma position means no gamma step at all.
struct TAdjustSliders {
    int Gamma = 50, Contrast = 50, Brightness = 50, Red = 50, Green = 50, Blue = 50, ColourTemperature = 50;
};
TColorAdjustParams AdjustParamsOf(const TAdjustSliders& sliders);

// The tone curve the dialog draws for one channel (0 red, 1 green, 2 blue): the output level of
// every input level 0..255, each step rounded halves to even as the dialog rounds it.
std::array<int, 256> AdjustmentCurve(const TColorAdjustParams& params, int channel);
