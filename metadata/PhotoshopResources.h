#pragma once
// Photoshop image resources ("8BIM" records in a JPEG APP13 segment, TIFF tag 34377 or a PSD file's
// image-resource section), the IPTC-IIM records they carry, and the fixed header of a PSD file.
// The walks never read past their block: a record whose size runs past it ends the walk.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

#include <QByteArray>
#include <QImage>

struct TPsdHeader {
    int Channels = 0;
    int Mode = 0;
    int Depth = 0;
    int Width = 0;
    int Height = 0;
    std::int64_t ResourceOffset = 0; // absolute; 0 when the section is empty
    std::int64_t ResourceLength = 0; // no more than the file holds behind ResourceOffset
};

// How the names of a block's resources are stored.
enum class TResourceNames {
    // JPEG and TIFF blocks: a block that starts with a NUL byte holds length-prefixed names from the
    // next byte on; any other block holds names that end with two NUL bytes.
    ByFirstByte,
    // A PSD file's image-resource section: every name is length-prefixed and padded to even length.
    Pascal,
};

// All fields stay 0 unless the file starts with a valid header; raises on read errors (also when
// the colour-mode data runs past the end of the file).
void ReadPsdHeader(TExifFile& f, bool intel, std::int64_t position, TPsdHeader& header);
// Every "8BIM" resource of the block as an item (key = resource id; the thumbnail's details with key
// -1); Flag -1 for blocks in JPEG or TIFF files, 0 for a PSD file's resource section. Sets
// IptcOffset and IptcLength when an IPTC resource is met. Stops quietly at the first fault.
void ReadPhotoshopResources(TExifFile& f, bool intel, std::int64_t offset, TMakerResult& result, int flag,
                            std::int64_t length);
// The IPTC-IIM datasets of a block as items (key = record × 256 + dataset). Texts are Shift_JIS with
// JIS runs, or UTF-8 once dataset 1:90 declares it. Stops quietly at the first fault; the items
// before it stay.
void ReadIptcRecords(TExifFile& f, bool intel, std::int64_t offset, TMakerResult& result, std::int64_t length);

// Count bytes of an IPTC text as Shift_JIS: byte 14 starts two-byte JIS X 0208 pairs, byte 15 ends
// them, NUL bytes are dropped. A pair cut short by the end of the text is dropped; nothing behind
// the Count bytes is read.
QByteArray ReadIptcText(TExifFile& f, std::int64_t count);
// The bytes up to two NUL bytes in a row, without the second one. False, with the position
// undefined, when End (absolute) comes first.
bool ReadDoubleNulText(TExifFile& f, std::int64_t end, QByteArray& text);
