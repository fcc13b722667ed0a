#pragma once
// The thumbnail of a Photoshop resource block (a JPEG one decoded, an uncompressed one read), found
// by the walk over its records that also notes where the ICC profile and the Exif data lie.
#include "metadata/ExifFile.h"
#include "metadata/PhotoshopResources.h"

#include <QImage>
#include <cstdint>

// True when Thumb received the block's thumbnail. Flag 0 stops at the first JPEG thumbnail; any other
// flag scans the whole block. The out values are written only when their resource is met.
bool ScanPhotoshopResources(TExifFile& f, bool intel, std::int64_t offset, std::int64_t& thumbLength,
                            std::int64_t& thumbOffset, int flag, std::int64_t& iccLength, std::int64_t& iccOffset,
                            std::int64_t& exifPos, QImage& thumb, std::int64_t length, TResourceNames names);
// The first JPEG thumbnail of a block in a JPEG or TIFF file.
bool ReadPhotoshopThumbnail(TExifFile& f, bool intel, std::int64_t offset, std::int64_t& thumbLength,
                            std::int64_t& thumbOffset, QImage& thumb, std::int64_t length);
