#include "formats/IjlDecode.h"

#include "formats/JpegDecode.h"

std::atomic<bool> UseIjl {false};

namespace {

std::atomic<bool> g_loaded {false};

// The reduced decodes aim at about this many pixels.
constexpr std::uint64_t kIjlFitPixels = 40000;

// Decodes at the accurate transform, as the picture view wants it; full-size camera pictures pass
// the size limit. A reduced decode makes a thumbnail: it keeps to the thumbnail maker's memory
// limit, which also bounds libjpeg's working memory (all coefficients of a progressive picture).
TJpegBgrOptions IjlOptions(bool reduce, const std::atomic<bool>* abort)
{
    TJpegBgrOptions options;
    options.FitPixels = reduce ? kIjlFitPixels : 0;
    options.FastDct = false;
    options.MaxOutputBytes = reduce ? std::uint64_t(64) << 20 : std::uint64_t(1) << 30;
    options.MaxCoefficientBytes = reduce ? kMaxThumbnailCoefficientBytes : 0;
    options.Abort = abort;
    return options;
}

}  // namespace

void LoadIjlLibrary()
{
    g_loaded.store(true, std::memory_order_release);
}

bool IjlLibraryLoaded()
{
    return g_loaded.load(std::memory_order_acquire);
}

bool IjlPathOn()
{
    return IjlLibraryLoaded() && UseIjl.load(std::memory_order_relaxed);
}

bool IjlLoadJpeg(QImage& bitmap, const QString& fileName, bool preview, const std::atomic<bool>* abort)
{
    return !DecodeJpegFile(fileName, bitmap, IjlOptions(preview, abort));
}

int IjlLoadJpegMemoryFit(QImage& bitmap, const std::uint8_t* data, std::size_t size, bool fit)
{
    return DecodeJpegBgr(data, size, bitmap, IjlOptions(fit, nullptr)) ? -1 : 0;
}

int IjlLoadJpegMemory(QImage& bitmap, const std::uint8_t* data, std::size_t size)
{
    return IjlLoadJpegMemoryFit(bitmap, data, size, false);
}
