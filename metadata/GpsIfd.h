#pragma once
// The Exif GPS IFD: one display item per entry and, for positions recorded in WGS84, the position
// converted to the Tokyo datum (Bessel ellipsoid) of older Japanese maps.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

#include <QString>
#include <cstdint>

// Reads the GPS IFD at the absolute file position Position into Gps. Value offsets are counted from
// Base (the TIFF header). Reading the entry count or an entry itself raises EExifRead out of here;
// a value that cannot be read (past the end, zero denominator) leaves that entry's text empty.
// At most 100 entries are kept; the two Tokyo items (key 0) follow them only when fewer were walked.
void ReadGpsIfd(TExifFile& f, bool intel, std::int64_t base, TMakerResult& gps, std::int64_t position);

// WGS84 latitude, longitude (degrees) and height (metres) to the Tokyo datum.
void WgsToTokyo(double latitude, double longitude, double height, double& tokyoLatitude, double& tokyoLongitude,
                double& tokyoHeight);
// Geodetic (degrees, metres) to geocentric coordinates on the ellipsoid with semi-major axis A and
// eccentricity squared E2.
void GeodeticToGeocentric(double latitude, double longitude, double height, double a, double e2, double& x,
                          double& y, double& z);
// Geocentric to geodetic coordinates (Bowring's closed form); degrees and metres.
void GeocentricToGeodetic(double x, double y, double z, double a, double e2, double& latitude, double& longitude,
                          double& height);

// "d/mm/ss.sss [DMS]" of an angle in degrees, to the millisecond of arc.
QString DmsText(double degrees);
