#pragma once
// Thumbnails of at most 160 x 120 for the file list, the fit rule every thumbnail path shares, and
// the decoding of JPEGs held in memory (embedded thumbnails and previews).
#include "metadata/ExifData.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <cstddef>
#include <cstdint>

// The size Width x Height takes when fitted into MaxWidth x MaxHeight keeping its proportions (a
// smaller picture is enlarged), as QRect(0, 0, fitted width, fitted height). An empty rectangle
// when any of the four is 0 or less.
QRect FitBox(int width, int height, int maxWidth, int maxHeight);

// Decodes the JPEG in Data at full size into Bitmap. True when decoding FAILED.
bool DecodeJpegMemory(const std::uint8_t* data, std::size_t size, QImage& bitmap);
// Decodes the JPEG in Data at the DCT scale nearest 32000 pixels into Bitmap. True when decoding FAILED.
bool DecodeJpegMemoryFit(const std::uint8_t* data, std::size_t size, QImage& bitmap);

// A thumbnail of FileName of the given kind into Thumb; true when Thumb holds one. Width and
// Height receive the picture's size for the kinds whose loader reports it.
bool MakeThumbnail(const QString& fileName, QImage& thumb, int& width, int& height, TFileKind kind);
