#pragma once
// Reading one picture file's metadata: its kind and size, where its ICC profile, comment, Photoshop
// or IPTC block and thumbnail lie, the items of IFD0, the Exif IFD, the maker note and the GPS IFD,
// and its embedded thumbnail. Safe to run on several threads at once; keeps no state between calls.
#include "metadata/ExifData.h"

#include <QByteArray>
#include <QImage>
#include <atomic>

// Whether ReadExifData walks maker notes; on by default. A benchmark and diagnostic switch only (it lets
// a run measure what the notes cost); the viewer never turns it off.
extern std::atomic<bool> ReadMakerNotes;

// Fills Exif (a fresh record) and, when the file carries one, Thumb (Exif.HasThumbnail tells).
// Block receives the Photoshop-resource or IPTC block. A file without a readable TIFF structure gives
// ReadError 1. A read error inside the TIFF structure leaves as EExifRead after the file is closed,
// with what was read so far in the record; callers catch it.
void ReadExifData(const QString& fileName, QImage& thumb, TResourceBlock& block, TExifData& exif);

// The ICC profile that the record points at, whole (chunks of several JPEG segments joined in
// sequence order); empty when there is none or it cannot be read.
QByteArray ReadIccProfile(const QString& fileName, const TExifData& exif);
