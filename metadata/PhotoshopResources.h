#pragma once
// Photoshop image resources and the fixed header of a PSD file.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

#include <QImage>

struct TPsdHeader {
    int Channels = 0;
    int Mode = 0;
    int Depth = 0;
    int Width = 0;
    int Height = 0;
    std::int64_t ResourceOffset = 0; // absolute; 0 when the section is empty
    std::int64_t ResourceLength = 0;
};

// All fields stay 0 unless the file starts with a valid header; raises on read errors.
void ReadPsdHeader(TExifFile& f, bool intel, std::int64_t position, TPsdHeader& header);
// True when Thumb received the block's thumbnail. Flag 0 stops at the first JPEG thumbnail.
bool ScanPhotoshopResources(TExifFile& f, bool intel, std::int64_t offset, std::int64_t& thumbLength,
                            std::int64_t& thumbOffset, int flag, std::int64_t& iccLength, std::int64_t& iccOffset,
                            std::int64_t& exifPos, QImage& thumb, std::int64_t length);
bool ReadPhotoshopThumbnail(TExifFile& f, bool intel, std::int64_t offset, std::int64_t& thumbLength,
                            std::int64_t& thumbOffset, QImage& thumb, std::int64_t length);
// Every "8BIM" resource of the block as an item (key = resource id; the thumbnail's details with key
// -1); Flag -1 for blocks in JPEG or TIFF files, 0 for a PSD file's resource section. Sets
// IptcOffset and IptcLength when an IPTC resource is met. Stops quietly at the first fault.
void ReadPhotoshopResources(TExifFile& f, bool intel, std::int64_t offset, TMakerResult& result, int flag,
                            std::int64_t length);
// The IPTC-IIM datasets of a block as items (key = record × 256 + dataset). Stops quietly at the
// first fault; the items before it stay.
void ReadIptcRecords(TExifFile& f, bool intel, std::int64_t offset, TMakerResult& result, std::int64_t length);
