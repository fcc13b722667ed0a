#pragma once
// The optional "Intel JPEG library" decoding path. That library does not exist on this platform: its
// three decoders are a layer over libjpeg that keeps their scale rule (the DCT scale nearest 40000
// pixels, sizes rounded up) and their results. The layer counts as loaded once LoadIjlLibrary has
// run; the path is on when it is loaded and UseIjl is set.
#include <QImage>
#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>

// The viewer's option "use the Intel JPEG library"; off at start.
extern std::atomic<bool> UseIjl;

// Marks the layer loaded; later calls change nothing. Safe from any thread.
void LoadIjlLibrary();
bool IjlLibraryLoaded();
// True when the layer is loaded and UseIjl is set.
bool IjlPathOn();

// Decodes the JPEG file into Bitmap (24-bit). With Preview the scale 1, 1/2, 1/4 or 1/8 whose pixel
// count ((width div s) x (height div s)) lies nearest 40000 is used, the first of equals; the
// output is ceil(width / s) x ceil(height / s). True on success. Abort, when given, is read between
// rows and stops the decode with failure.
bool IjlLoadJpeg(QImage& bitmap, const QString& fileName, bool preview, const std::atomic<bool>* abort = nullptr);
// The JPEG in Data, reduced as IjlLoadJpeg's preview when Fit. 0 on success, -1 on failure.
int IjlLoadJpegMemoryFit(QImage& bitmap, const std::uint8_t* data, std::size_t size, bool fit);
// The JPEG in Data at full size. 0 on success, -1 on failure.
int IjlLoadJpegMemory(QImage& bitmap, const std::uint8_t* data, std::size_t size);
