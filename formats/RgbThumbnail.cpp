/*
 * Reads an uncompressed RGB thumbnail strip from its absolute offset into a BGR bitmap, swapping
 * each pixel's first and third bytes, then resamples it to fit 160 x 160 and marks the Exif data
 * as having a thumbnail.
 */
#include "formats/RgbThumbnail.h"

#include "formats/BitmapHelpers.h"
#include "formats/MakeThumbnail.h"

namespace {
// A thumbnail strip is small; anything larger than this is not one.
constexpr std::int64_t MaxStripPixels = 16 * 1024 * 1024;
} // namespace

void LoadRgbThumbnail(TExifFile& f, QImage& thumb, TExifData& exif, const TRgbStrip& strip)
{
    const std::int64_t w = strip.Width, h = strip.Height;
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || w * h > MaxStripPixels)
        throw EExifRead("no thumbnail strip");
    f.Seek(strip.Offset);
    // Reads at least the full w * h * 3 pixel bytes even when ByteCount claims fewer, but never
    // past the file's end; a 160 x 120 strip asks for 57600 bytes.
    const std::int64_t want = std::max(strip.ByteCount, w * h * 3);
    const QByteArray bytes = f.ReadBytes(std::min(want, f.Remaining()));
    QImage picture(static_cast<int>(w), static_cast<int>(h), QImage::Format_BGR888);
    // Pixels that the short read cannot fill keep this black.
    picture.fill(Qt::black);
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.constData());
    std::int64_t at = 0;
    for (int y = 0; y < h; ++y) {
        unsigned char* row = picture.scanLine(y);
        // Stops once fewer than three bytes remain, so a truncated strip never reads past the
        // buffer.
        for (int x = 0; x < w && at + 3 <= bytes.size(); ++x, at += 3) {
            row[3 * x] = src[at + 2];
            row[3 * x + 1] = src[at + 1];
            row[3 * x + 2] = src[at];
        }
    }
    const QRect r = FitBox(static_cast<int>(w), static_cast<int>(h), 160, 160);
    ResampleBitmap(r.width(), r.height(), picture, thumb);
    exif.HasThumbnail = true;
}
