#pragma once
// The shot information of a compare pane: the camera (title bar) and the exposure and camera settings
// (information bar), composed from a picture file's metadata.
#include "metadata/ExifData.h"

#include <QString>

struct TShotInfo {
    QString Camera;   // "  " + model + "  " + make, both pieces always present
    QString Settings; // shutter, aperture, bias, white balance, flash, focal length, contrast ...
    QString Mode;     // exposure program, sensitivity, scene
};

// The three texts for a metadata record.
TShotInfo ComposeShotInfo(const TExifData& exif);

// Reads the file's metadata and composes its texts. A reader failure is ignored: the texts then come
// from whatever was read (a file without metadata gives the camera text of four spaces).
TShotInfo BuildShotInfo(const QString& fileName);
