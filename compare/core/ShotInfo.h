#pragma once
// The shot information of a compare pane: the camera (title bar) and the exposure and camera settings
// (information bar), composed from a picture file's metadata; and the same pieces arranged for a
// comparison-sheet cell's three text lines and its column header.
#include "metadata/ExifData.h"

#include <QString>

#include <array>

struct TShotInfo {
    QString Camera;   // "  " + model + "  " + make, both pieces always present
    QString Settings; // shutter, aperture, bias, white balance, flash, focal length, contrast ...
    QString Mode;     // exposure program, sensitivity, scene
};

// The pieces both arrangements are made of, in the order the pane's texts join them.
enum TShotPiece {
    spShutter, spAperture, spExposureBias, spWhiteBalance, spFlash, spFocalLength, spContrast, spSaturation,
    spSharpness,                            // the settings text
    spProgram, spSensitivity, spScene,      // the mode text
    kShotPieceCount
};
// Every piece as it is appended, its lead-in included ("  W/B:" + the white balance ...); "" when
// the record has no text for it.
using TShotPieces = std::array<QString, kShotPieceCount>;
TShotPieces ComposeShotPieces(const TExifData& exif);

// The three texts for a metadata record.
TShotInfo ComposeShotInfo(const TExifData& exif);

// Reads the file's metadata and composes its texts. A reader failure is ignored: the texts then come
// from whatever was read (a file without metadata gives the camera text of four spaces).
TShotInfo BuildShotInfo(const QString& fileName);

struct TSheetShotInfo {
    QString A;      // shutter, aperture, bias, then "  " + model + "  " + make
    QString B;      // white balance, flash, focal length, contrast, saturation, sharpness
    QString C;      // the mode text
    QString Header; // model + "  " + make
};

TSheetShotInfo ComposeSheetShotInfo(const TExifData& exif);
// Reads the file's metadata as BuildShotInfo does and composes the sheet's texts.
TSheetShotInfo BuildSheetShotInfo(const QString& fileName);
