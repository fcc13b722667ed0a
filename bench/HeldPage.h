#pragma once
// A picture file read as the viewer holds it for the save command.
#include "picture/ImageIO.h"

#include <QImage>
#include <QString>

#include <chrono>

// The page as the viewer holds it once read, 72 dpi where the file gives no resolution (as the
// save command gives it); false when it cannot be read. Ms gets the time of the read.
inline bool ReadAsTheViewer(const QString& path, QImage& picture, double& ms)
{
    const auto t0 = std::chrono::steady_clock::now();
    picture = QImage();
    if (!LoadImageFile(path, picture))
        return false;
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    constexpr int k72Dpi = 2835;  // dots per metre
    if (picture.dotsPerMeterX() <= 0)
        picture.setDotsPerMeterX(k72Dpi);
    if (picture.dotsPerMeterY() <= 0)
        picture.setDotsPerMeterY(k72Dpi);
    return true;
}
