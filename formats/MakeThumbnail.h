#pragma once
// Thumbnails of at most 160 x 120 for the file list, the fit rule every thumbnail path shares, and
// the decoding of JPEGs held in memory (embedded thumbnails and previews).
#include "metadata/ExifData.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>

// The size Width x Height takes when fitted into MaxWidth x MaxHeight keeping its proportions (a
// smaller picture is enlarged), as QRect(0, 0, fitted width, fitted height). An empty rectangle
// when any of the four is 0 or less.
QRect FitBox(int width, int height, int maxWidth, int maxHeight);

// Decodes the JPEG in Data at full size into Bitmap. True when decoding FAILED. Goes through the
// IJL layer when its path is on.
bool DecodeJpegMemory(const std::uint8_t* data, std::size_t size, QImage& bitmap);
// Decodes the JPEG in Data reduced into Bitmap: at the DCT scale nearest 32000 pixels, or nearest
// 40000 when the IJL path is on. True when decoding FAILED.
bool DecodeJpegMemoryFit(const std::uint8_t* data, std::size_t size, QImage& bitmap);

// A thumbnail of FileName of the given kind into Thumb (24-bit, at most 160 x 120; a picture
// below 200 x 200 is kept at its size); true when Thumb holds one. Width and Height receive the
// picture's size for BMP, PNG, PCX and JPEG 2000 files and keep the caller's values otherwise.
// Abort, when given, is the caller's stop flag: once set the work stops and the result is false.
// JPEGs go through the IJL layer when its path is on. BMP and PNG pictures are read row by row
// straight into the thumbnail (the same pixels as fitting the whole picture), so that a picture of
// any size costs little more memory than its thumbnail. TIFF-structured files are read in the TIFF
// reader's preview mode, falling back to the RAW preview of their extension; CRW, RAF, X3F, ERF and
// DCR files give their reduced RAW preview; PSD composites are read subsampled to about 25600
// pixels. Kinds without a loader give false.
bool MakeThumbnail(const QString& fileName, QImage& thumb, int& width, int& height, TFileKind kind,
                   const std::atomic<bool>* abort = nullptr);
