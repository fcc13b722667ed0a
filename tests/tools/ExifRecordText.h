#pragma once
// A metadata record as text, one line a field or item, for the dump program and the checks that
// compare records.
#include "metadata/ExifData.h"

#include <QImage>
#include <QString>
#include <string>

// Reads FileName and returns its record as text; a read that raised ends with an "error" line.
QString ExifRecordText(const QString& fileName);
QString ExifRecordText(const TExifData& exif, const TResourceBlock& block, const QImage& thumb);
// The same text in UTF-8, made without a detour through a QString (the dump program prints it).
std::string ExifRecordUtf8(const QString& fileName);
