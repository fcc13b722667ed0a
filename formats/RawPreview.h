#pragma once
// The embedded previews of camera RAW files: each loader walks its format's own structure to the
// preview and decodes it. They keep no state, never raise, and read only inside the file.
#include "formats/ReadControl.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// How a loader decodes the JPEG preview it finds: at full size for the picture view, or reduced
// (the DCT scale nearest 32000 pixels) for thumbnails.
enum class TPreviewSize { Full, Reduced };

// Each gives true when Bitmap (Format_BGR888) holds the file's preview; Bitmap is untouched otherwise.
bool LoadCrwPreview(const QString& fileName, QImage& bitmap, TPreviewSize size = TPreviewSize::Full);
bool LoadRafPreview(const QString& fileName, QImage& bitmap, TPreviewSize size = TPreviewSize::Full);
bool LoadNefPreview(const QString& fileName, QImage& bitmap, TPreviewSize size = TPreviewSize::Full);
bool LoadPefPreview(const QString& fileName, QImage& bitmap, TPreviewSize size = TPreviewSize::Full);
bool LoadSrfPreview(const QString& fileName, QImage& bitmap, TPreviewSize size = TPreviewSize::Full);
bool LoadErfPreview(const QString& fileName, QImage& bitmap, TPreviewSize size = TPreviewSize::Full);
bool LoadMrwPreview(const QString& fileName, QImage& bitmap, TPreviewSize size = TPreviewSize::Full);
bool LoadX3fPreview(const QString& fileName, QImage& bitmap, TPreviewSize size = TPreviewSize::Full);

// The JPEG preview's bytes of a CRW, RAF, NEF, PEF, SRF, ERF or MRW file (by its extension), found
// by the same walk the loader makes and not decoded; false when the file has none (X3F files have
// no JPEG preview). The bytes are as the file holds them: the loaders put the start-of-image marker
// over the first two bytes of an ERF preview and 0xFF over the first byte of an MRW one before
// decoding. An ERF preview runs to the end of the file (its first 48 MiB); a preview that claims
// more than 48 MiB, or bytes beyond the end of the file, is refused by the loaders as well.
bool ReadRawPreviewBytes(const QString& fileName, QByteArray& jpeg);

using TRawPreviewLoader = bool (*)(const QString& fileName, QImage& bitmap, TPreviewSize size);
// The loader for a lower-cased extension without its dot ("nef"); null for any other extension.
TRawPreviewLoader RawPreviewLoader(const QString& ext);
