#pragma once
// The picture view's processing of the shown picture in memory: noise removal with a dark frame,
// the centred crop at a fixed aspect (with the small preview of it), and resampling to a new size
// with a choice of filters. No widgets: the window runs these on a worker with a copy of the shown
// picture and shows the result only when it is complete.
#include "viewer/core/Resampler.h" // the filters

#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>

// Progress and stop for one processing call. OnProgress gets the whole percent done and may be
// called from any of the call's threads (never two at once); Abort is read between rows.
struct TProcessControl {
    std::function<void(int percent)> OnProgress;
    const std::atomic<bool>* Abort = nullptr;
    bool Aborted() const { return Abort && Abort->load(std::memory_order_relaxed); }
};

// Hot pixels of a long exposure hidden with a dark frame of the same camera and size. Every pixel
// whose dark-frame pixel has a channel above Threshold is first taken from its upper and left
// neighbours (rows top down, columns left to right, x and y at least 3; the mean rounded halves to
// even, so a correction carries on right and down), then in a second pass bottom up, right to
// left (x up to width - 3, y up to height - 3) averaged with its lower and right neighbours.
// Picture and Dark are Format_BGR888. False (Picture partly changed) when aborted or when the two
// differ in size or format; the caller works on a copy.
bool RemoveDarkFrameNoise(QImage& picture, const QImage& dark, int threshold, const TProcessControl& control = {});

// The aspects of the fixed-aspect crop by list index: 1:1, 5:4, 4:3, 3:2 (portrait: the sides
// exchanged). Index outside 0..3 gives 3:2.
QSize CropAspect(int index, bool portrait);

// The largest rectangle of Aspect inside a Width x Height picture, centred (edges rounded halves
// to even).
QRect FixedAspectCrop(int width, int height, QSize aspect);

// " (3:2)", " (4:3)", " (5:4)" or " (1:1)" when the picture has one of those aspects either way
// round (by the whole percent of width over height), else empty.
QString AspectSuffix(int width, int height);

// The crop preview of a Width x Height picture in a PreviewWidth x PreviewHeight image: the
// picture's outline scaled to a little under the preview's size and centred, and the crop of
// Aspect centred in it.
struct TAspectPreview {
    QRect Outline;
    QRect Crop;
};
TAspectPreview AspectPreview(int width, int height, int previewWidth, int previewHeight, QSize aspect);

// Source (Format_BGR888) resampled to Width x Height with Filter into Dest (Format_BGR888), the
// filter widened by the reduction when the picture gets smaller, the work shared out over the
// usable CPUs. False (Dest untouched) when aborted, for a size below 1 x 1, another format or when
// memory runs out.
bool ResamplePicture(const QImage& source, QImage& dest, int width, int height, int filter,
                     const TProcessControl& control = {});
