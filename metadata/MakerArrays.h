#pragma once
// Maker-note entries that hold whole arrays or blocks of settings, expanded into one item per
// meaningful element and appended to the same result (at most MaxItems items in all). Read errors
// raise EExifRead and leave the items appended so far; counts from the file are never trusted beyond
// the bytes the file holds.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

#include <QString>
#include <cstdint>

// Canon arrays 8:0x0001 (camera settings, also sets MinFocal and MaxFocal), 8:0x0004 (shot
// information) and 8:0x00A0 (processing information): Count 16-bit words at Position, read as one
// block, so an array the file cannot hold raises before anything is allocated or appended.
void DecodeCanonSettings(TExifFile& f, bool intel, std::int64_t base, TMakerResult& result, int count,
                         std::int32_t key, std::int64_t position);
// Canon custom functions 8:0x000F; ModelText is the note's image type with its NUL and blank bytes
// removed ("EOSD30"). Elements behind the end of the file are not read.
void DecodeCanonCustomFunctions(TExifFile& f, bool intel, std::int64_t base, const QString& modelText,
                                TMakerResult& result, int count, std::int32_t key, std::int64_t position);
// The Olympus special mode (1:0x0200): up to three LONGs, as many as the file holds; the Epson one
// (2:0x0200) adds nothing.
void DecodeSpecialMode(TExifFile& f, bool intel, std::int64_t base, TMakerResult& result, int count,
                       std::int32_t key, std::int64_t position);
// Minolta camera settings 18:0x0001 and 18:0x0003: ByteCount bytes of big-endian 32-bit elements,
// as many of them as the file holds.
void DecodeMinoltaSettings(TExifFile& f, bool intel, std::int64_t position, TMakerResult& result, int byteCount,
                           std::int32_t key);
// The blocks of the SX552 and SX553 models.
void DecodeSX552Block(TExifFile& f, bool intel, std::int64_t position, TMakerResult& result, int typeSize);
void DecodeSX553Block(TExifFile& f, bool intel, std::int64_t position, TMakerResult& result, int typeSize);
// A Toshiba note kept as hexadecimal text (two upper-case digits per byte) turned into items.
void DecodeToshibaNote(const QString& noteText, TMakerResult& result);
