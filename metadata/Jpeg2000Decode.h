#pragma once
// Small decodes of JPEG 2000 pictures for thumbnails.
#include <QImage>
#include <QSize>
#include <QString>

// Decodes the JPEG 2000 file (a JP2 file or a bare codestream) at the coarsest resolution level
// whose picture is still at least MinWidth x MinHeight (a picture smaller than that is decoded
// whole) into Bitmap (Format_BGR888). Grey, RGB and sYCC pictures; PictureSize receives the full
// size. False when the file cannot be decoded; Bitmap is then untouched.
bool LoadJpeg2000Reduced(const QString& fileName, QImage& bitmap, QSize& pictureSize, int minWidth, int minHeight);
