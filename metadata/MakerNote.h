#pragma once
// The maker-note reader: the notes that cameras write into the Exif MakerNote entry.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

// Whether notes of this maker kind are walked as IFDs.
bool IsDecodedMakerKind(int kind);
// Walks the note whose entry count lies at Position; Base is where the note's offsets count from.
// Raises when the entry count, the entry table or an entry's value cannot be read, or a value cannot
// be formed (a ratio over zero): the items walked before stay in Result. Only the Nikon lens entry
// keeps its failures to itself (its text is then empty). Sets the preview position and length only
// when the note has them: callers clear them first.
void ReadMakerNote(TExifFile& f, bool intel, std::int64_t base, std::int64_t position, int kind, TMakerResult& result);
