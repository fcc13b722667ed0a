#pragma once
// The thumbnail of an AVI film: its first Motion-JPEG frame.
#include <QImage>
#include <QString>
#include <atomic>

// Decodes the first video frame of the AVI file's 'movi' list when it is a JPEG (a '##dc' or
// '##db' chunk whose data starts FF D8; empty frames are passed over) and fits it into
// MaxWidth x MaxHeight by FitBox (a small frame is enlarged). False, with Bitmap untouched, when the file is not a
// readable AVI, its first frame is not a JPEG or cannot be decoded, or Abort is set.
bool ExtractAviThumbnail(const QString& fileName, QImage& bitmap, int maxWidth, int maxHeight,
                         const std::atomic<bool>* abort = nullptr);
