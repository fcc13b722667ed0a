#pragma once
// The walk over the "8BIM" records of a Photoshop resource block, which the resource readers here
// and the thumbnail reader of formats/PhotoshopThumbnail share.
#include "metadata/ExifFile.h"
#include "metadata/PhotoshopResources.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>

// A thumbnail resource holds a 28-byte header (format, width, height, row length, sizes, bit depth,
// planes) before its pixels or its JPEG.
constexpr std::int64_t ThumbHeaderSize = 28;

constexpr std::uint16_t IdIptc = 1028, IdJpegQuality = 1030, IdThumbnail4 = 1033, IdThumbnail = 1036,
                        IdIcc = 1039, IdExif = 1058;

// One record of a resource block. Size is the data size rounded up to even, but never beyond the
// block's end.
struct TResourceRecord {
    QByteArray Signature;
    std::uint16_t Id = 0;
    QByteArray Name;
    std::int64_t Data = 0;
    std::int64_t Size = 0;
};

// A walk over the records of one block, never reading past End.
class TResourceWalk {
public:
    TResourceWalk(TExifFile& f, bool intel, std::int64_t offset, std::int64_t length, bool pascalNames)
        : m_file(f), m_intel(intel), m_pascal(pascalNames)
    {
        m_end = offset + std::max<std::int64_t>(length, 0);
        if (m_end > f.Size() || m_end < offset)
            m_end = f.Size();
        m_next = offset;
    }

    // Where the records start and how their names are stored follows from the block's first byte.
    static TResourceWalk ByFirstByte(TExifFile& f, bool intel, std::int64_t offset, std::int64_t length)
    {
        f.Seek(offset);
        if (ReadByte(f) != 0)
            return TResourceWalk(f, intel, offset, length, false);
        TResourceWalk walk(f, intel, offset, length, true);
        walk.m_next = offset + 1;
        return walk;
    }

    // The next record; false at the block's end or when the record runs past it.
    bool Next(TResourceRecord& r)
    {
        if (m_next >= m_end)
            return false;
        m_file.Seek(m_next);
        if (left() < 6)
            return false;
        r.Signature = ReadRawText(m_file, 4);
        r.Id = ReadWord(m_file, m_intel);
        if (!readName(r.Name))
            return false;
        if (left() < 4)
            return false;
        const std::int64_t size = ReadUInt(m_file, m_intel, 4);
        r.Data = m_file.Position();
        if (size > left())
            return false;
        // The padding byte of an odd size may be missing at the very end of the block.
        r.Size = std::min(size + (size & 1), left());
        m_next = r.Data + r.Size;
        return true;
    }

private:
    std::int64_t left() const { return m_end - m_file.Position(); }

    bool readName(QByteArray& name)
    {
        if (!m_pascal)
            return ReadDoubleNulText(m_file, m_end, name);
        if (left() < 1)
            return false;
        const int n = ReadByte(m_file);
        // The name field (length byte included) has an even length; the padding byte is read with it.
        const int count = n % 2 == 1 ? n : n + 1;
        if (count > left())
            return false;
        name = ReadRawText(m_file, count);
        return true;
    }

    TExifFile& m_file;
    bool m_intel;
    bool m_pascal;
    std::int64_t m_end = 0;
    std::int64_t m_next = 0;
};
