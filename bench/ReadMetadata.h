#pragma once
// One file's metadata as the viewer reads it for its list: a damaged TIFF structure raises, which
// the list takes as "nothing more known", so the benchmarks do the same.
#include "formats/ExifReader.h"

#include <QImage>
#include <QString>

inline TExifData ReadMetadata(const QString& file, QImage& thumb)
{
    TExifData exif;
    TResourceBlock block;
    try {
        ReadExifData(file, thumb, block, exif);
    } catch (const std::exception&) {
    }
    return exif;
}

inline TExifData ReadMetadata(const QString& file)
{
    QImage thumb;
    return ReadMetadata(file, thumb);
}
