#pragma once
// The shooting data that CRW, X3F, QuickTime and AVI files keep outside any TIFF IFD: each reader
// walks its container and appends display items to a TMakerResult (at most MaxItems), and reports the
// few values the metadata reader needs besides (picture size, rotation, preview JPEG, Exif block).
// Read errors raise EExifRead and leave the items appended so far. Every offset and length from the
// file is checked against the file before it is followed, and every walk is bounded.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

#include <QImage>
#include <QString>
#include <cstdint>

// ---- CRW (CIFF heaps) ----

// The CIFF header at Position and the heaps behind it. Width, Height and Rotation (degrees) come from
// the picture-size record; the preview JPEG goes to PreviewOffset and PreviewLength, a 0x2007 record
// winning over a 0x2008 one in the same heap only by coming later.
void ReadCrwMetadata(TExifFile& f, std::int64_t position, int& width, TMakerResult& result, int& rotation, int& height);
// The preview JPEG of one CIFF heap, from its record table alone (no names, no items, no
// sub-heaps): a 0x2007 record sets Offset := HeapStart + its offset and Length := its size; a 0x2008
// record does so only while Offset is still 0. Offset must be 0 on entry and stays 0 when there is
// none. Returns the number of records.
int FindCrwPreview(TExifFile& f, bool intel, std::int64_t heapStart, std::int64_t& length, std::int64_t& offset,
                   std::int64_t heapLength);

// Sub-heaps nest at most this deep below the root heap.
constexpr int MaxCiffDepth = 8;
// One CRW walk reads at most this many records over all its heaps.
constexpr int MaxCiffRecords = 4096;
// A record of plain numbers shows at most this many of them.
constexpr int MaxCiffValues = 256;

// The records of the heap of HeapLength bytes at HeapStart (Depth 0 for the root heap), and those of
// the sub-heaps inside it. A heap that does not lie in the file, a sub-heap that does not lie in its
// parent's bytes or lies deeper than MaxCiffDepth is not read. RecordsLeft is the walk's allowance of
// records, shared by all its heaps. Returns the number of records of the heap.
int ReadCiffHeap(TExifFile& f, bool intel, std::int64_t heapStart, int& rotation, int& height, int& width,
                 TMakerResult& result, int depth, std::int64_t heapLength, int& recordsLeft);

// Date-time values count days since 1899-12-30, with the time of day as the fraction.
double CiffTimeToDateTime(std::uint32_t seconds);
// The stored time moved on by nine hours.
double X3fTimeToDateTime(std::uint32_t seconds);
// "yyyy:mm:dd hh:nn:ss"
QString CiffDateTimeText(double dateTime);
// The short date and long time the program shows everywhere: "yyyy/mm/dd h:nn:ss", the time left out
// at midnight.
QString DateTimeText(double dateTime);

// ---- X3F ----

// The directory at the end of the file, the first image entry's size, the image entry ImageIndex
// (0 to 2) decoded into Bitmap when it is an uncompressed 8-bit picture (Loaded), and the property
// list. Width and Height always describe the first image entry.
void ReadX3f(TExifFile& f, QImage& bitmap, bool& loaded, TMakerResult& result, int& height, int& width, int imageIndex);
// An uncompressed X3F picture has at most this many pixels.
constexpr std::int64_t MaxX3fPixels = 16 * 1024 * 1024;
// One property as shown: the known names in Japanese, some values dressed. Raises EExifRead when the
// value of "TIME" is not a decimal number.
void X3fPropertyText(QString& name, QString& value);
// Appends Name and Value (key 0) while the result holds at most 100 items.
void AddContainerItem(TMakerResult& result, const QString& name, const QString& value);

// ---- QuickTime ----

// Each atom walk reads at most this many atoms.
constexpr int MaxAtoms = 100;
// The atoms from Position: a "PICT" preview JPEG and the "moov" atom. QuickTime numbers are big-endian
// (Intel is not used), except inside the maker's "TAGS" atom.
void ReadQuickTime(TExifFile& f, bool intel, std::int64_t position, TMakerResult& result);
// The atoms from the file position to the end of the file (the walk does not stop at the end of the
// movie atom): "mvhd" and "udta".
void ReadQuickTimeMovie(TExifFile& f, bool intel, TMakerResult& result);
// The atoms from the file position to the end of the file: those of the user-data atom, and the
// ones behind it, each without a meaning of its own listed as "Offset:<start>  <size>bytes".
void ReadQuickTimeUserData(TExifFile& f, bool intel, TMakerResult& result);
// Whole minutes and seconds of Ms; returns the milliseconds left.
std::int64_t SplitMilliseconds(std::int64_t ms, std::int64_t& minutes, std::int64_t& seconds);

// ---- AVI ----

// Each chunk walk reads at most this many chunks; lists nest at most MaxAviDepth deep.
constexpr int MaxChunks = 100;
constexpr int MaxAviDepth = 8;
// The RIFF chunks from the start of the file (Position and Intel are not used): the "hdrl" and
// "INFO" lists, and the position of an Exif block (ExifPos).
void ReadAvi(TExifFile& f, bool intel, std::int64_t position, TMakerResult& result);
// The list whose type lies at the file position, ListSize bytes from there on.
void ReadAviList(TExifFile& f, bool intel, TMakerResult& result, std::int64_t listSize, int depth = 0);
