#pragma once
// An uncompressed RGB thumbnail strip of a TIFF-structured file.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

#include <QImage>

// The thumbnail IFD's size and strip, the offset absolute.
struct TRgbStrip {
    std::int64_t Width = 0;
    std::int64_t Height = 0;
    std::int64_t Offset = 0;
    std::int64_t ByteCount = 0;
};

// Reads the strip (R, G, B bytes a pixel, rows top to bottom), fits it into 160 x 160 in Thumb and
// sets Exif.HasThumbnail. Bytes missing at the end of the file leave black pixels. Raises when the
// strip's start lies past the end of the file or its size is absurd.
void LoadRgbThumbnail(TExifFile& f, QImage& thumb, TExifData& exif, const TRgbStrip& strip);
