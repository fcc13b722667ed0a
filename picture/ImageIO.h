#pragma once
// Reading and writing whole pictures for the picture view. The loader keeps no state and touches no
// widget, so it runs on a worker thread; the caller stops it through the abort flag.
#include "formats/BitmapHelpers.h"  // NewBitmap
#include "platform/SafeFile.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

// How LoadImageFile reads.
struct TLoadOptions {
    // Called on the decoding thread with the whole percent done; it reaches 100 when the picture is
    // complete. May be empty.
    std::function<void(int percent)> OnProgress;
    // Read between rows: once it is true the load stops and fails.
    const std::atomic<bool>* Abort = nullptr;
    // A picture with more pixels than this is refused before its bitmap is allocated.
    std::uint64_t MaxPixels = 200'000'000;
    // For showing a picture while it loads. Called at most once, on the decoding thread, with the
    // bitmap being filled as soon as it is allocated, before any of its rows is written; from then
    // on the rows are written top to bottom, and once OnProgress(p) has been called, rows
    // 0 .. p * height / 100 - 1 hold their final pixels and are not written again. The callee may
    // keep a shallow copy to read those rows from any thread (it must not write to it, nor call a
    // non-const QImage function on it, which would detach it from the rows being filled); when the
    // load succeeds its result shares that copy's pixels. When the load fails afterwards the copy
    // keeps whatever rows were written. Only baseline and progressive JPEG (grey, RGB and YCbCr) and
    // non-interlaced PNG call it; other pictures appear whole at the end. May be empty.
    std::function<void(const QImage& bitmap)> OnRowsTarget;
    // For reading a picture's rows without keeping the picture (a histogram count). When RowAt is
    // set, a grey, RGB or YCbCr JPEG is decoded into the places RowAt gives instead of a bitmap of
    // its own: OnSize is told the picture's size first, RowAt(y) is asked for row y's place (Width x
    // 3 bytes, blue, green, red) just before the row is written, and OnRowsDone(n) says that rows
    // 0 .. n - 1 are written; RowAt may wait until a place is free again. LoadImageFile then leaves
    // Bitmap null and returns true once every row is written. Other pictures are read whole as
    // without it. OnRowsTarget is not called for such a JPEG. All run on the decoding thread.
    std::function<void(int width, int height)> OnSize;
    std::function<uchar*(int y)> RowAt;
    std::function<void(int rows)> OnRowsDone;
};

// Reads the picture in FileName into Bitmap (Format_BGR888) by the lower-cased extension: JPEG
// (".jpg", ".jpeg", ".jpe", ".jfif"; grey, RGB, YCbCr and CMYK), PNG (transparency laid on white),
// BMP (".bmp", ".dib", ".rle"), PCX (8-bit palette or grey, 24-bit or 32-bit planar), JPEG 2000
// (".jp2", ".j2k"), TIFF (".tif", ".tiff", ".nsk", ".cr2", ".dng", ".orf", ".dcr": the first page),
// PSD composites, camera RAW files through their embedded previews (".crw", ".raf", ".nef", ".pef",
// ".srf", ".erf", ".mrw", ".x3f") and TGA (".tga", ".targa", ".vda", ".icb", ".vst", ".win":
// formats/TgaReader.h); any other extension is tried with Qt's image readers. Only regular files
// are opened, and never by waiting (a named pipe under a picture's name is refused at once). A file
// that declares a picture its bytes cannot fill (a Huffman-coded JPEG, a PNG, an uncompressed BMP,
// a PCX or a TGA shorter than its picture needs at the best ratio its coding allows) is refused
// before the bitmap is allocated. False when the file cannot be read, is too large, or the load was
// aborted; Bitmap is then untouched. (With TLoadOptions::RowAt a JPEG's rows go to the caller and
// Bitmap stays null on success.)
bool LoadImageFile(const QString& fileName, QImage& bitmap, const TLoadOptions& options = {});

// True for the extensions LoadImageFile reads as JPEG (".jpg", ".jpeg", ".jpe", ".jfif", any case).
bool IsJpegFileName(const QString& fileName);

// A smaller picture to show in place of a JPEG while the whole one is read: libjpeg's reduced
// decoding at 1 / Denominator(the picture's size) of each side, which must be 2, 4 or 8 (the
// accurate transform taken over fewer coefficients of each block; the sides are rounded up), so no
// pixel of the whole picture is made; 32-bit (Format_RGB32) as the picture view draws its reduced
// copies. Size becomes the whole picture's size. False, with Bitmap and Size untouched, for any
// other file than a sequential grey, RGB or YCbCr JPEG (a progressive one costs all its scans
// however small the output), a denominator of another value, a picture too large for Options or
// an abort.
bool LoadJpegStandIn(const QString& fileName, const std::function<int(QSize size)>& denominator, QImage& bitmap,
                     QSize& size, const TLoadOptions& options = {});

// Writes Bitmap to FileName in the format of its extension with the default options (JPEG at
// JpegQuality 1..100) through the save layer (picture/PictureSave.h), replacing an existing file.
// False when the extension is not one it writes or writing failed; FileName is then as it was.
bool SaveImageFile(const QString& fileName, const QImage& bitmap, int jpegQuality = 90);
