#pragma once
// The maker-note reader: the notes that cameras write into the Exif MakerNote entry.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

// Whether notes of this maker kind are walked as IFDs.
bool IsDecodedMakerKind(int kind);
// Walks the note whose entry count lies at Position; Base is where the note's offsets count from.
// Raises on read errors; the items read before stay in Result.
void ReadMakerNote(TExifFile& f, bool intel, std::int64_t base, std::int64_t position, int kind, TMakerResult& result);
// Turns the hexadecimal text kept for a Toshiba note into items.
void DecodeToshibaNote(const QString& noteText, TMakerResult& result);
