/*
 * Builds a Lab-mode Photoshop file in memory. The constructor writes the header and image
 * resources big-endian into a buffer sized for the whole file, leaving the three planes
 * uninitialised for the caller to fill through Planes(). WriteLabPsd then hands the bytes to
 * WriteFileSafely.
 */
#include "viewer/core/LabPsd.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace {
// Appends the low Bytes bytes of Value, most significant first: PutBig(out, 9, 2) appends 00 09.
void PutBig(QByteArray& out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}
} // namespace

TLabPsd::TLabPsd(int width, int height, bool bits16, const QByteArray& resources)
    : m_width(width), m_height(height), m_bits16(bits16)
{
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("a Lab picture needs at least one pixel");
    // For one plane, 100 x 50 at 16 bits is 10000 bytes; the 64-bit arithmetic keeps large sizes
    // from overflowing int.
    const std::uint64_t plane = std::uint64_t(width) * std::uint64_t(height) * (bits16 ? 2 : 1);
    QByteArray header;
    header += "8BPS";
    PutBig(header, 1, 2);           // version
    PutBig(header, 0, 6);           // reserved
    PutBig(header, 3, 2);           // channels
    PutBig(header, std::uint32_t(height), 4);
    PutBig(header, std::uint32_t(width), 4);
    PutBig(header, bits16 ? 16 : 8, 2);
    PutBig(header, 9, 2);           // Lab colour mode
    PutBig(header, 0, 4);           // no colour-mode data
    PutBig(header, std::uint32_t(resources.size()), 4);
    header += resources;
    PutBig(header, 0, 4);           // no layer and mask information
    PutBig(header, 0, 2);           // raw samples
    const std::uint64_t total = std::uint64_t(header.size()) + 3 * plane;
    // Sizes beyond half the largest qsizetype are refused before any allocation is tried.
    if (total > std::uint64_t(std::numeric_limits<qsizetype>::max() / 2))
        throw std::bad_alloc();
    m_planeSize = qsizetype(plane);
    m_planesOffset = header.size();
    m_bytes = QByteArray(qsizetype(total), Qt::Uninitialized);
    if (m_bytes.size() != qsizetype(total))
        throw std::bad_alloc();
    std::copy(header.cbegin(), header.cend(), m_bytes.begin());
}

TSafeResult WriteLabPsd(const QString& fileName, const TLabPsd& psd, bool replace, const std::atomic<bool>* abort)
{
    return WriteFileSafely(fileName, psd.Bytes(), replace, abort);
}
