#pragma once
// What a whole-picture reader is told by its caller: when to stop, where to report progress and how
// large a picture it may allocate. The readers run on worker threads; the control is read only.
#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>

struct TReadControl {
    // Read between rows: once it is true the reader stops and fails.
    const std::atomic<bool>* Abort = nullptr;
    // Called on the reading thread with the whole percent done; may be empty.
    std::function<void(int percent)> OnProgress;
    // A picture with more pixels than this is refused before its bitmap is allocated.
    std::uint64_t MaxPixels = 200'000'000;

    bool Aborted() const { return Abort != nullptr && Abort->load(std::memory_order_relaxed); }
    void Report(int percent) const
    {
        if (OnProgress)
            OnProgress(percent);
    }
    // True when a Width x Height bitmap of BytesPerPixel may be allocated: both sides 1 to 65535,
    // at most MaxPixels, at most 1 GiB.
    bool SizeAllowed(std::uint64_t width, std::uint64_t height, int bytesPerPixel = 3) const
    {
        constexpr std::uint64_t kMaxSide = 65535, kMaxBytes = std::uint64_t(1) << 30;
        if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
            return false;
        const std::uint64_t stride = (width * std::uint64_t(bytesPerPixel) + 3) & ~std::uint64_t(3);
        return width * height <= MaxPixels && stride * height <= kMaxBytes;
    }
};
