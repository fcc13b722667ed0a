#pragma once
// An uncompressed Photoshop file in Lab colour mode: the header, the image resources, no layers,
// then the L, a and b planes, each all rows top to bottom with 8-bit samples or big-endian 16-bit
// ones. TLabPsd holds the whole file in memory with room for the planes, which the converter fills
// in place; WriteLabPsd writes it through the safe file layer.
#include "platform/SafeFile.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>

class TLabPsd {
public:
    // The header for a Width x Height picture (with Resources as its image-resource section, none
    // when empty) followed by uninitialised room for the three planes. Throws std::bad_alloc when
    // that much memory cannot be had, std::invalid_argument for a width or height below 1.
    TLabPsd(int width, int height, bool bits16, const QByteArray& resources = {});

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Bits16() const { return m_bits16; }
    // Bytes of one plane: Width x Height samples of 1 or 2 bytes.
    qsizetype PlaneSize() const { return m_planeSize; }
    // The L plane; the a plane follows it at PlaneSize(), the b plane at 2 x PlaneSize().
    uchar* Planes() { return reinterpret_cast<uchar*>(m_bytes.data()) + m_planesOffset; }
    // The whole file.
    const QByteArray& Bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    qsizetype m_planesOffset = 0;
    qsizetype m_planeSize = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_bits16 = false;
};

// Creates or (with Replace) replaces FileName with the file: through a temporary file beside it, so
// that a failure leaves no part of it and whatever was there as it was. Abort is read between
// blocks.
TSafeResult WriteLabPsd(const QString& fileName, const TLabPsd& psd, bool replace,
                        const std::atomic<bool>* abort = nullptr);
