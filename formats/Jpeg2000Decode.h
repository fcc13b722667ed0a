#pragma once
// Decodes of JPEG 2000 pictures, whole or reduced for thumbnails.
#include "formats/ReadControl.h"

#include <QImage>
#include <QSize>
#include <QString>

// Decodes the JPEG 2000 file (a JP2 file or a bare codestream) at the coarsest resolution level
// whose picture is still at least MinWidth x MinHeight (a picture smaller than that is decoded
// whole) into Bitmap (Format_BGR888). Grey, RGB and sYCC pictures, chroma sampled more coarsely
// than luma among them (each sample standing for the pixels it covers); PictureSize receives the
// full size. False when the file cannot be decoded or Control's abort flag was set (the decode
// stops at its next read of the file); Bitmap is then untouched. Also false, before the decoder
// allocates anything of the picture, for a codestream beyond the decode's budget: more than 256 Ki
// code blocks over all tiles, components and levels (or one for every 16 bytes of the file, where
// that is more); more tile parts or header markers than a walk of 128 Ki of them reaches; a picture
// whose bitmap Control does not allow, or whose samples (every component at its own size) are more
// than three for each of Control's MaxPixels; a reduced picture of more than 16 Mi samples (one
// without levels to reduce); a whole picture of more than 16 Mi samples whose file holds less than a
// byte for every 1024 of them.
bool LoadJpeg2000Reduced(const QString& fileName, QImage& bitmap, QSize& pictureSize, int minWidth, int minHeight,
                         const TReadControl& control = {});
