#pragma once
// Reading one TIFF or Exif IFD into display items, capturing on the way where the next structures
// lie, and recognising whose maker note the file carries.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

// Base: absolute position of the TIFF header; Position: absolute position of the IFD. MakerKind is
// the caller's and keeps its value from IFD0 to the Exif IFD. An unreadable entry count gives Count
// -1; a truncated entry block raises. On return the file stands at the IFD's link word.
void ReadIFD(TExifFile& f, bool intel, std::int64_t base, TSubIFDResult& ifd, TTempData& temp, int& makerKind,
             std::int64_t position);

// The short reader of the thumbnail IFD: only the size, strip and thumbnail offsets.
void ReadThumbnailIfd(TExifFile& f, bool intel, std::int64_t base, TTempData& temp, std::int64_t& thumbOffset,
                      std::int64_t& thumbLength, std::int64_t position);

// The maker kind that a Make text and a Model text give (the IFD reader's first two tests).
void MakerKindFromMake(const QString& make, int& makerKind);
void MakerKindFromModel(const QString& model, int& makerKind);
