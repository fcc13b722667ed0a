#pragma once
// Two JPEG decoders that call libjpeg directly: one that keeps the stored Y, Cb and Cr values for
// measurements, one fast reduced decode for embedded thumbnails and previews; and the progress
// record that the picture readers and writers pass around.
#include <QImage>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

class QIODevice;
class QObject;

// Progress of one decode or encode, filled by the caller and updated by the coder.
struct TDecodeProgress {
    // Called after each row with Sender and the whole percent done; may be empty.
    std::function<void(QObject* sender, int percent)> OnProgress;
    QObject* Sender = nullptr;
    // Rows done so far; the coder sets it to 0 before the first row.
    int Value = 0;
    // Percent per row (100 / picture height), set by the coder.
    double PerRow = 0;
    // The caller's abort flag. The coder sets it on every failure; the caller (or the progress
    // handler, or another thread) sets it to stop the coder after the current row.
    std::atomic<bool>* Aborting = nullptr;
};

// Decodes the JPEG that starts at Stream's current position into Bitmap (Format_BGR888) without
// colour conversion: Y, Cb, Cr land in bytes 0, 1, 2 of each pixel. CMYK and YCCK files give RGB
// (byte 2 = C x K / 255, byte 1 = M x K / 255, byte 0 = Y x K / 255); grey and RGB files are
// refused. Failure shows only as *Progress.Aborting == true; when it happens before the first row,
// Bitmap is untouched, later the rows decoded so far stay.
void LoadJpegYCbCr(QIODevice& stream, QImage& bitmap, TDecodeProgress& progress);

// Decodes the JPEG in Data with the fast integer transform into Bitmap (Format_BGR888). With Fit
// the DCT scale 1/1, 1/2, 1/4 or 1/8 whose pixel count lies nearest 32000 is used. Grey, RGB and
// YCbCr files only. Returns true when decoding FAILED; a file that is refused before decoding
// leaves Bitmap as it was.
bool LoadJpegFast(const std::uint8_t* data, std::size_t size, QImage& bitmap, bool fit);
