#pragma once
// Colour noise of a region of the shown picture: mean and sample standard deviation of L*, a*, b*.
#include <QImage>
#include <cstdint>

struct TNoiseStatistics {
    double LMean = 0, AMean = 0, BMean = 0;
    double LDeviation = 0, ADeviation = 0, BDeviation = 0;
};

// Columns X1..X2-1 and rows Y1..Y2-1 of a Format_BGR888 bitmap (clipped to it). Without NoScale the
// L* deviation is measured on the 0..255 scale (L*·2.55) while the mean stays in L* units. A single
// pixel has deviations 0. Returns false, with all zeros, for an empty rectangle or another format.
bool CalcNoiseStatistics(const QImage& bitmap, std::uint8_t space, int x1, int y1, int x2, int y2,
                         TNoiseStatistics& result, bool noScale);
