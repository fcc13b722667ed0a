#pragma once
// The composite picture of a Photoshop file (the merged picture stored after the layers): bitmap,
// grey, duotone (as grey), indexed, RGB and CMYK at 8 bits a channel, and grey, duotone, RGB and CMYK
// at 16 (by each sample's high byte), raw or RLE coded, read at a reduced size on request.
#include "formats/ReadControl.h"

#include <QImage>
#include <QString>

// Reads FileName's composite into Bitmap (Format_BGR888). Subsampling 1 is full size; 255 chooses s
// from 1, 2, 4 and 8 so that (width div s) x (height div s) lies nearest 25600 pixels (the first s
// wins a tie); any other value divides width and height by itself (0 counts as 1). False, with
// Bitmap untouched, when the file is not such a PSD, its header lies about what its bytes hold, the
// reduction leaves no pixel, Control refuses the reduced size, or the read was aborted.
bool LoadPsdFile(const QString& fileName, QImage& bitmap, int subsampling, const TReadControl& control = {});
// The factor LoadPsdFile uses for Subsampling on a Width x Height composite.
int PsdSubsampling(int width, int height, int subsampling);
