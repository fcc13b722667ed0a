#pragma once
// A 25×5 BGR888 picture holding every combination of five levels (0, 64, 128, 192, 255) per byte:
// as raw YCbCr most of them lie far outside the RGB gamut.
#include <QImage>
#include <cstdint>

inline QImage ExtremeColours()
{
    QImage source(25, 5, QImage::Format_BGR888);
    const std::uint8_t levels[5] = {0, 64, 128, 192, 255};
    for (int i = 0; i < 125; ++i) {
        std::uint8_t* p = source.scanLine(i / 25) + 3 * (i % 25);
        p[0] = levels[i % 5], p[1] = levels[i / 5 % 5], p[2] = levels[i / 25];
    }
    return source;
}
