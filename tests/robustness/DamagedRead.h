#pragma once
// The robustness runs' common steps: put an input's bytes in a file, and read that file with the
// metadata reader as the thumbnail pass does (a damaged TIFF structure's exception is the reader's
// failure path, not a fault).
#include "metadata/ExifReader.h"

#include <QFile>
#include <QImage>
#include <exception>

namespace robustness {

inline bool WriteInput(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline void ReadMetadata(const QString& path, TExifData& exif, QImage& thumb)
{
    TResourceBlock block;
    try {
        ReadExifData(path, thumb, block, exif);
    } catch (const std::exception&) {
    }
}

} // namespace robustness
