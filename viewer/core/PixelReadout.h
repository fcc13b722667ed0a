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

// A pixel's values as every read-out shows them: its RGB components, and its L*a*b* and L*u'v' values
// (L*, 100 u', 100 v') for sRGB or Adobe RGB, each rounded to the nearest whole number, halves to even.
struct TPixelValues {
    int Red = 0, Green = 0, Blue = 0;
    int LabL = 0, LabA = 0, LabB = 0;
    int LuvL = 0, LuvU = 0, LuvV = 0;
};

// The values of the pixel at (Column, Row) of Picture (Format_BGR888); nothing outside the picture.
std::optional<TPixelValues> PixelValues(const QImage& picture, int column, int row, bool adobeRgb);

// The working space's name after the read-out's values: "(sRGB)" or "(AdobeRGB)".
QString ReadoutSpaceText(bool adobeRgb);

// The status text for the pixel at (Column, Row) of Picture (Format_BGR888, the stored colours), or
// nothing when the text stays as it is: only the summary is chosen, or the point lies outside the
// picture. Hint is the entry's file and Exif summary.
std::optional<QString> PixelReadoutText(const TReadoutChoice& choice, const QString& hint, const QImage& picture,
                                        int column, int row);
