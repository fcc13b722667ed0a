#pragma once
// Small decodes of JPEG 2000 pictures for thumbnails.
#include <QImage>
#include <QSize>
#include <QString>

// Decodes the JPEG 2000 file (a JP2 file or a bare codestream) at the coarsest resolution level
// whose picture is still at least MinWidth x MinHeight (a picture smaller than that is decoded
// whole) into Bitmap (Format_BGR888). Grey, RGB and sYCC pictures; PictureSize receives the full
// size. False when the file cannot be decoded; Bitmap is then untouched. Also false, before the
// decoder allocates anything of the picture, for a codestream beyond the decode's budget: more than
// 256 Ki code blocks over all tiles, components and levels; a reduced picture of more than 16 Mi
// samples (one without levels to reduce); a whole picture of more than 16 Mi samples whose file
// holds less than a byte for every 1024 of them.
bool LoadJpeg2000Reduced(const QString& fileName, QImage& bitmap, QSize& pictureSize, int minWidth, int minHeight);
