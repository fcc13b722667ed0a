#include "formats/PcxReader.h"

#include "formats/BitmapHelpers.h"
#include "platform/UserFile.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// PCX files are read whole; none this large holds a picture within the limits.
constexpr qint64 kMaxPcxFileBytes = qint64(1) << 30;


std::uint16_t Word(const uchar* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

}  // namespace

bool LoadPcxFile(const QString& fileName, QImage& bitmap, const TReadControl& control)
{
    QFile file;
    if (!OpenUserFile(file, fileName) || file.size() < 128 || file.size() > kMaxPcxFileBytes)
        return false;
    const QByteArray data = file.readAll();
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const auto size = std::size_t(data.size());
    if (size < 128 || bytes[0] != 0x0A || bytes[2] > 1 || bytes[3] != 8)
        return false;
    const int planes = bytes[65];
    const std::size_t lineBytes = Word(bytes + 66);
    const int xMin = Word(bytes + 4), yMin = Word(bytes + 6), xMax = Word(bytes + 8), yMax = Word(bytes + 10);
    if (xMax < xMin || yMax < yMin || (planes != 1 && planes != 3))
        return false;
    const int width = xMax - xMin + 1, height = yMax - yMin + 1;
    if (lineBytes < std::size_t(width) || !control.SizeAllowed(std::uint64_t(width), std::uint64_t(height)))
        return false;

    // One plane: a 256-colour palette after the byte 12 at the end, or grey levels without it.
    uchar palette[256][3];
    if (planes == 1) {
        const bool hasPalette = size >= 128 + 769 && bytes[size - 769] == 12;
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                palette[i][c] = hasPalette ? bytes[size - 768 + i * 3 + c] : uchar(i);
    }
    const std::size_t dataEnd = planes == 1 && size >= 128 + 769 && bytes[size - 769] == 12 ? size - 769 : size;
    // Two bytes give at most a run of 63: data shorter than that allows cannot fill the picture,
    // and is refused before its bitmap is allocated.
    const bool coded = bytes[2] == 1;  // else the rows are stored as they are
    const std::uint64_t needed = std::uint64_t(lineBytes) * std::uint64_t(planes) * std::uint64_t(height);
    if (needed > (coded ? (std::uint64_t(dataEnd - 128) / 2 + 1) * 63 : std::uint64_t(dataEnd - 128)))
        return false;

    QImage picture = NewBitmap(width, height, QImage::Format_BGR888);
    if (picture.isNull())
        return false;
    std::vector<uchar> line(lineBytes * std::size_t(planes));
    std::size_t pos = 128;
    // A run may go on into the next line.
    unsigned runLeft = 0;
    uchar runValue = 0;
    for (int y = 0; y < height; ++y) {
        if (control.Aborted())
            return false;
        std::size_t filled = 0;
        while (filled < line.size()) {
            if (runLeft == 0) {
                if (pos >= dataEnd)
                    return false;
                const uchar b = bytes[pos++];
                if (coded && (b & 0xC0) == 0xC0) {
                    if (pos >= dataEnd)
                        return false;
                    runLeft = b & 0x3F;  // may be 0: an empty run
                    runValue = bytes[pos++];
                } else {
                    runLeft = 1;
                    runValue = b;
                }
                continue;
            }
            const std::size_t n = std::min<std::size_t>(runLeft, line.size() - filled);
            std::memset(line.data() + filled, runValue, n);
            filled += n;
            runLeft -= unsigned(n);
        }
        uchar* dest = picture.scanLine(y);
        for (int x = 0; x < width; ++x, dest += 3) {
            if (planes == 1) {
                const uchar* rgb = palette[line[std::size_t(x)]];
                dest[0] = rgb[2];
                dest[1] = rgb[1];
                dest[2] = rgb[0];
            } else {
                dest[2] = line[std::size_t(x)];
                dest[1] = line[lineBytes + std::size_t(x)];
                dest[0] = line[2 * lineBytes + std::size_t(x)];
            }
        }
        const int percent = int(std::int64_t(y + 1) * 100 / height);
        if (percent < 100)
            control.Report(percent);
    }
    bitmap = std::move(picture);
    control.Report(100);
    return true;
}

