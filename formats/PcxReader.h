#pragma once
// PCX pictures: 8-bit palette or grey, and 24-bit in three planes, run-length coded or stored.
#include "formats/ReadControl.h"

#include <QImage>
#include <QString>

// Reads FileName into Bitmap (Format_BGR888). False, with Bitmap untouched, when the file is not a
// PCX of those kinds, is damaged, holds a picture its bytes cannot fill or Control refuses its size,
// or the read was aborted.
bool LoadPcxFile(const QString& fileName, QImage& bitmap, const TReadControl& control = {});
