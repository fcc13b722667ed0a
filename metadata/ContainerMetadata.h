#pragma once
// The shooting data that CRW, X3F, QuickTime and AVI files keep outside any TIFF IFD.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

#include <QImage>

void ReadCrwMetadata(TExifFile& f, std::int64_t position, int& width, TMakerResult& result, int& rotation, int& height);
void ReadX3f(TExifFile& f, QImage& bitmap, bool& loaded, TMakerResult& result, int& height, int& width, int imageIndex);
void ReadQuickTime(TExifFile& f, bool intel, std::int64_t position, TMakerResult& result);
void ReadAvi(TExifFile& f, bool intel, std::int64_t position, TMakerResult& result);
