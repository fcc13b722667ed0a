#include "tests/tools/ExifRecordText.h"

#include "metadata/ExifReader.h"

#include <cstring>
#include <exception>

namespace {
// A fingerprint of the thumbnail's pixels, row by row, eight bytes at a step: enough to tell two
// decodes apart, and cheap beside the read itself.
quint64 pixelFingerprint(const QImage& thumb)
{
    quint64 h = 0xCBF29CE484222325ull;
    const auto mix = [&h](quint64 w) { h = ((h << 27 | h >> 37) ^ w) * 0x9E3779B97F4A7C15ull; };
    const qsizetype rowBytes = qsizetype(thumb.width()) * 3;
    for (int y = 0; y < thumb.height(); ++y) {
        const uchar* p = thumb.constScanLine(y);
        qsizetype i = 0;
        for (; i + 8 <= rowBytes; i += 8) {
            quint64 w;
            std::memcpy(&w, p + i, 8);
            mix(w);
        }
        for (; i < rowBytes; ++i)
            mix(p[i]);
    }
    return h;
}

void addNumber(QString& out, qint64 n) { out += QString::number(n); }

void addItems(QString& out, const char* heading, int count, const std::vector<TIFDItem>& items)
{
    out += QLatin1String(heading);
    out += QLatin1Char('\t');
    addNumber(out, count);
    out += QLatin1Char('\n');
    for (const TIFDItem& item : items) {
        out += QLatin1String("  ");
        addNumber(out, item.Key);
        out += QLatin1Char('\t');
        out += item.Name;
        out += QLatin1Char('\t');
        if (item.Value.contains(QLatin1Char('\n')) || item.Value.contains(QLatin1Char('\r'))) {
            QString value = item.Value;
            value.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
            out += value;
        } else
            out += item.Value;
        out += QLatin1Char('\n');
    }
}
} // namespace

QString ExifRecordText(const TExifData& x, const TResourceBlock& block, const QImage& thumb)
{
    QString out;
    out.reserve(4096);
    const auto field = [&out](const char* name) {
        out += QLatin1String(name);
        out += QLatin1Char('\t');
    };
    const auto number = [&out](qint64 n, char after) {
        addNumber(out, n);
        out += QLatin1Char(after);
    };
    field("file");
    out += x.FileName;
    out += QLatin1Char('\n');
    field("kind");
    number(x.FileKind, '\n');
    field("readerror");
    number(x.ReadError, '\n');
    field("size");
    number(x.Width, 'x');
    number(x.Height, '\n');
    field("icc");
    number(x.IccOffset, '\t');
    number(x.IccLength, '\t');
    number(qint64(x.IccChunks.size()), '\n');
    field("thumb");
    number(x.ThumbOffset, '\t');
    number(x.ThumbLength, '\t');
    number(x.HasThumbnail ? 1 : 0, '\t');
    number(x.HasThumbnail ? thumb.width() : 0, 'x');
    number(x.HasThumbnail ? thumb.height() : 0, '\t');
    if (x.HasThumbnail)
        out += QString::number(pixelFingerprint(thumb), 16).rightJustified(16, QLatin1Char('0'));
    out += QLatin1Char('\n');
    field("comment");
    number(x.HasComment ? 1 : 0, '\t');
    out += x.Comment;
    out += QLatin1Char('\n');
    field("block");
    number(block.Kind, '\t');
    number(block.Offset, '\t');
    number(block.Length, '\n');
    field("rotation");
    number(x.IFD0.RotationCode, '\t');
    number(x.IFD0.OrientationPos, '\n');
    field("version");
    out += x.IFD0.Version;
    out += QLatin1Char('\t');
    out += x.ExifIFD.Version;
    out += QLatin1Char('\n');
    field("makernote");
    number(x.ExifIFD.MakerNoteOffset, '\t');
    out += x.ExifIFD.MakerNoteText;
    out += QLatin1Char('\n');
    addItems(out, "ifd0", x.IFD0.Count, x.IFD0.Items);
    addItems(out, "exif", x.ExifIFD.Count, x.ExifIFD.Items);
    addItems(out, "maker", x.Maker.Count, x.Maker.Items);
    addItems(out, "gps", x.GPS.Count, x.GPS.Items);
    return out;
}

QString ExifRecordText(const QString& fileName)
{
    TExifData exif;
    TResourceBlock block;
    QImage thumb;
    QString error;
    try {
        ReadExifData(fileName, thumb, block, exif);
    } catch (const std::exception& e) {
        error = QStringLiteral("error\t%1\n").arg(QString::fromLocal8Bit(e.what()));
    }
    return ExifRecordText(exif, block, thumb) + error;
}
