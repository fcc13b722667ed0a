#pragma once
// One bitmap as one page of a little-endian TIFF file: bilevel (1 bit, uncompressed, PackBits or a
// CCITT fax coding) or 24-bit RGB or CMYK (uncompressed or PackBits), always in one strip. A new
// file, or a further page inserted into the chain of an existing file.
#include "formats/JpegDecode.h"   // TDecodeProgress
#include "formats/TiffReader.h"   // TTiffParams, shared with the reader
#include "platform/SafeFile.h"

#include <QImage>
#include <QIODevice>
#include <QString>

// Writes Bitmap as one page into Stream, whose position 0 is the start of the file. Without Append
// Stream gets a new file; with Append Stream holds an existing little-endian TIFF, and the page is
// linked into its chain at Params.PageIndex (0 = first; beyond the last page: after it) and its data
// added at the end. Returns the number of pages in the file after writing (1 for a new file).
//
// Params (the reader's codes): BitsPerSample and SamplesPerPixel both 1 ask for a bilevel page (a
// bitmap of other than one bit is made one bit as Qt's conversion does: pure black and white stay,
// other colours are dithered);
// Photometric 5 gives a CMYK page, any other an RGB page (a bilevel page is black-is-zero);
// Compression 1 modified Huffman, 2 Group 3, 3 Group 3 two-dimensional, 4 Group 4 (bilevel pages
// only; other pages are then uncompressed), 8 PackBits, any other none; DpiX, DpiY,
// ImageDescription, DocumentName and PageNumber are stored. The caller's bitmap is not changed.
//
// Before each row Progress.OnProgress, when set, gets the percent done; after each row the abort
// flag is looked at. On failure (a Motorola or damaged file to append to, a page chain that runs in
// a loop, an empty bitmap, a file that would pass 4 GiB, a failed write) or abort the flag is set,
// the result is 0, and the new page is not reachable from the file's header: Stream's content is
// then to be thrown away (SaveTiffFile does so).
int WriteTiffStream(QIODevice& stream, bool append, const QImage& bitmap, TTiffParams& params,
                    TDecodeProgress& progress);

// WriteTiffStream into the temporary file Temp (made by CreateTempBeside, open, holding the file to
// append to or nothing), each block of coded rows written as soon as it is full: the file's bytes
// are never held whole. When a write failed, WriteError gets the safe layer's failure; Temp is then,
// as after any other failure, to be thrown away.
int WriteTiffIntoTemp(const TTempFile& temp, bool append, const QImage& bitmap, TTiffParams& params,
                      TDecodeProgress& progress, TSafeResult& writeError);

// Saves Bitmap as a TIFF file FileName through a temporary file beside it, which takes FileName's
// place only when complete. Without Append a new file: an existing FileName is replaced only when
// Replace is set (else Exists). With Append the page goes into a copy of the existing FileName (see
// WriteTiffStream), which then replaces it. On any failure or abort FileName is as it was and no
// temporary file is left; an abort or a file that cannot take the page gives Failed with its
// message. PageCount, when given, receives WriteTiffStream's result.
TSafeResult SaveTiffFile(const QString& fileName, const QImage& bitmap, bool append, bool replace,
                         TTiffParams& params, TDecodeProgress& progress, int* pageCount = nullptr);
