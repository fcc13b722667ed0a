#pragma once
// The shooting data that CRW, X3F, QuickTime and AVI files keep outside any TIFF IFD.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

#include <QImage>

void ReadCrwMetadata(TExifFile& f, std::int64_t position, int& width, TMakerResult& result, int& rotation, int& height);
// The preview JPEG of one CIFF heap, from its record table alone (no names, no items, no
// sub-heaps): a 0x2007 record sets Offset := HeapStart + its offset and Length := its size; a 0x2008
// record does so only while Offset is still 0. Offset must be 0 on entry and stays 0 when there is
// none. Returns the number of records.
int FindCrwPreview(TExifFile& f, bool intel, std::int64_t heapStart, std::int64_t& length, std::int64_t& offset,
                   std::int64_t heapLength);
void ReadX3f(TExifFile& f, QImage& bitmap, bool& loaded, TMakerResult& result, int& height, int& width, int imageIndex);
void ReadQuickTime(TExifFile& f, bool intel, std::int64_t position, TMakerResult& result);
void ReadAvi(TExifFile& f, bool intel, std::int64_t position, TMakerResult& result);
