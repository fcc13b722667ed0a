#pragma once
// One page of a TIFF file into a bitmap: RGB, palette, grey and bilevel pages, 16-bit RGB and grey,
// CMYK, CIELab and YCbCr; uncompressed, PackBits, Deflate (with the horizontal predictor), the CCITT
// fax codings and single-strip old-style JPEG. Tiled and LZW pages are refused. A preview mode reads
// one row and column in 16 of camera-style pages, for thumbnails.
#include "metadata/ExifFile.h"
#include "formats/JpegDecode.h"  // TDecodeProgress
#include "formats/ReadControl.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

// What the caller asks of ReadTiffStream, and what it reports of the page it read.
struct TTiffParams {
    // In: the page to read, 0 = first.
    int PageIndex = 0;
    // In: a page with more pixels than this is refused (the abort flag) before its bitmap is allocated.
    std::uint64_t MaxPixels = 200'000'000;
    // In: the resolution a page without one is given.
    int ScreenDpi = 96;

    // Out.
    int BitsPerSample = 0;
    int SamplesPerPixel = 0;
    int Width = 0;
    int Height = 0;
    int DpiX = 0;
    int DpiY = 0;
    int Compression = 0;  // the reader's code: 0 none, 1 modified Huffman, 2 G3 1-D, 3 G3 2-D, 4 G4, ...
    int Photometric = 0;
    int PlanarConfiguration = 0;
    QByteArray ImageDescription;
    QByteArray DocumentName;
    int PageNumber[2] = {0, 0};
    // The palette, 3 bytes an entry (blue, green, red); empty when the page has none.
    QByteArray ColorMap;
    // True when the page's pixels were decoded: false for a page that is only sized (a sample layout
    // or compression the reader does not decode, old-style JPEG in several strips), with ParamsOnly,
    // and after any failure.
    bool Decoded = false;
};

// Reads page Params.PageIndex of the TIFF whose header starts at Start in Stream into Bitmap:
// Format_Mono (colour table black, white) for bilevel pages, else Format_BGR888. PageCount receives
// the number of IFDs in the chain. Failure shows only as *Progress.Aborting == true (Aborting must
// be set by the caller); a page beyond the last one leaves Bitmap untouched and sets no flag. With
// ParamsOnly only Params are filled. Preview reads camera-style pages (8-bit RGB, one row a strip)
// at one sixteenth in each direction. Never reads outside the file: offsets, counts and sizes from
// the file are checked before anything is allocated.
void ReadTiffStream(QImage& bitmap, TExifFile& stream, std::int64_t start, int& pageCount, TTiffParams& params,
                    TDecodeProgress& progress, bool paramsOnly, bool preview);

// The first page of FileName as Format_BGR888 (bilevel pages become black and white; a large one
// only when the file is not far too small for it, see kBilevelPixelsPerFileByte). False, with
// Bitmap untouched, when the file cannot be read, the page is refused, empty or not decoded (see
// TTiffParams::Decoded), or Control's abort flag was set. Control's MaxPixels caps the page's size.
bool LoadTiffFile(const QString& fileName, QImage& bitmap, bool preview, const TReadControl& control = {});

// As LoadTiffFile with preview, but a bilevel page stays Format_Mono: a thumbnail needs no 24-bit
// page of full size.
bool LoadTiffThumbnailPage(const QString& fileName, QImage& bitmap, const TReadControl& control = {});
