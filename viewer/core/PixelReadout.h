#pragma once
// The status text that follows the pointer over a shown picture: the pixel's position and, as the
// status menu chooses, its RGB values and its L*a*b* and L*u*v* values for sRGB or Adobe RGB.
#include <QImage>
#include <QString>
#include <optional>

// The status menu's check marks that shape the read-out.
struct TReadoutChoice {
    bool Exif = true;      // the text starts with the entry's file and Exif summary
    bool Rgb = false;
    bool Lab = false;
    bool Luv = false;
    bool AdobeRgb = false; // the working space of the conversions; sRGB otherwise
};

// The status text for the pixel at (Column, Row) of Picture (Format_BGR888, the stored colours), or
// nothing when the text stays as it is: only the summary is chosen, or the point lies outside the
// picture. Hint is the entry's file and Exif summary.
std::optional<QString> PixelReadoutText(const TReadoutChoice& choice, const QString& hint, const QImage& picture,
                                        int column, int row);
