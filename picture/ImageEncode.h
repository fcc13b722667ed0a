#pragma once
// Pictures encoded in memory for saving: JPEG, PNG and BMP through Qt's writers, baseline TIFF
// (uncompressed RGB, one strip) and 24-bit PCX (three planes, run-length coded) by hand, since no
// writer for those is at hand. The caller writes the bytes (through the safe file layer).
#include <QByteArray>
#include <QImage>
#include <QString>

// The picture in the format of Ext (lower case, no dot: "jpg"/"jpeg", "tif"/"tiff", "pcx", "png",
// "bmp"); its resolution is the bitmap's own (dots per metre). False for any other extension, a null
// bitmap or a failed encoding; Out is then empty.
bool EncodeImage(const QImage& bitmap, const QString& ext, QByteArray& out, int jpegQuality = 90);
