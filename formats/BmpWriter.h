#pragma once
// Writing Windows bitmaps at the depths the save options offer, the paletted ones optionally
// run-length coded, all of which the BMP reader takes back.
#include <QByteArray>
#include <QImage>

#include <atomic>

// The BMP file (bottom-up, 40-byte information header) of Picture at BitsPerPixel: 1, 4 and 8 with
// a palette (the picture must be in Format_Mono or Format_Indexed8 with at most 2, 16 or 256
// colours), 16 (5 bits each for red, green and blue), 24, or 32 (blue, green, red and an unused
// byte). With Rle, 8 and 4 bits are written as RLE8 and RLE4; other depths have no such coding and
// are written plain. The resolution is the picture's own, 72 dpi where it has none. Empty when the
// picture does not fit the depth or the format, or Abort (read between rows) became true.
QByteArray EncodeBmp(const QImage& picture, int bitsPerPixel, bool rle, const std::atomic<bool>* abort = nullptr);
