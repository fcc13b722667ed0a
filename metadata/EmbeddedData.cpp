/*
 * Each function opens the file with TExifFile and checks the byte range against the file size
 * before reading. ReadEmbeddedBytes reads the range in one piece, and OpenEmbeddedProfile builds
 * on it. CopyFileRange streams the range into a QSaveFile in 1 MiB pieces. A bad range raises
 * EExifRead before any read or write.
 */
#include "metadata/EmbeddedData.h"

#include "metadata/ExifFile.h"

#include <QSaveFile>

#include <algorithm>

namespace {

// Ranges are copied in pieces of this size.
constexpr std::int64_t kCopyChunk = std::int64_t(1) << 20;

void CheckRange(const TExifFile& f, std::int64_t offset, std::int64_t length)
{
    // Comparing length with Size - offset instead of offset + length with Size cannot overflow.
    // For example, with Size 100 and offset 90, length 10 passes and length 11 raises.
    if (offset < 0 || length < 0 || offset > f.Size() || length > f.Size() - offset)
        throw EExifRead("the range lies outside the file");
}

}  // namespace

QByteArray ReadEmbeddedBytes(const QString& fileName, std::int64_t offset, std::int64_t length, bool& done)
{
    TExifFile f;
    if (!f.Open(fileName))
        return {};
    CheckRange(f, offset, length);
    f.Seek(offset);
    QByteArray bytes = f.ReadBytes(length);
    f.Close();
    done = true;
    return bytes;
}

cmsHPROFILE OpenEmbeddedProfile(const QString& fileName, std::int64_t offset, std::int64_t length, bool& done)
{
    bool read = false;
    const QByteArray bytes = ReadEmbeddedBytes(fileName, offset, length, read);
    // Read stays false only when the file could not be opened, so Done is left untouched in that
    // case alone.
    if (!read)
        return nullptr;
    done = true;
    // The upper bound keeps the size within cmsUInt32Number for the cast. A range of length 0
    // gives null, with Done already true.
    if (bytes.isEmpty() || bytes.size() > INT32_MAX)
        return nullptr;
    return cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size()));
}

bool CopyFileRange(const QString& source, const QString& dest, std::int64_t offset, std::int64_t length)
{
    TExifFile f;
    if (!f.Open(source))
        return false;
    CheckRange(f, offset, length);
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    f.Seek(offset);
    // For a length of 2.5 MiB, the loop writes 1 MiB, then 1 MiB, then 0.5 MiB.
    for (std::int64_t left = length; left > 0;) {
        const QByteArray piece = f.ReadBytes(std::min(left, kCopyChunk));
        if (out.write(piece) != piece.size())
            return false;  // the temporary file is removed; Dest stays as it was
        left -= piece.size();
    }
    return out.commit();
}
