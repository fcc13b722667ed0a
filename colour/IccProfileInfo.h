#pragma once
// What a profile tells about itself: names, colour spaces, device class, white and black points, the
// header's illuminant and the RGB colorants. Read with Little CMS from the profile's bytes; the
// illuminant comes from the raw header, which Little CMS does not hand out.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

struct TIccXYZ {
    double X = 0;
    double Y = 0;
    double Z = 0;
};

struct TIccProfileInfo {
    QString ProductName;  // model and manufacturer (the description when the profile names neither)
    QString ProductDesc;  // the description (the product name when there is none)
    std::uint32_t ColorSpace = 0;  // ICC signatures
    std::uint32_t DeviceClass = 0;
    std::uint32_t Pcs = 0;
    bool HasWhitePoint = false;
    TIccXYZ WhitePoint;
    bool HasBlackPoint = false;
    TIccXYZ BlackPoint;
    TIccXYZ Illuminant;          // header bytes 68 to 79
    bool HasColorants = false;   // all of rXYZ, gXYZ and bXYZ
    std::array<TIccXYZ, 3> Colorants;  // red, green, blue
};

// False when Little CMS does not accept the bytes as a profile.
bool ReadIccProfileInfo(const QByteArray& bytes, TIccProfileInfo& info);

// "RGB", "CMYK", ... for a colour-space signature; "unknown" for any other.
QString IccColorSpaceName(std::uint32_t signature);
// "Display", "Input", ... for a device-class signature; "unknown" for any other.
QString IccDeviceClassName(std::uint32_t signature);
