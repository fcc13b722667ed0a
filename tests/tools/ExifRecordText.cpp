#include "tests/tools/ExifRecordText.h"

#include "metadata/ExifReader.h"

#include <QCryptographicHash>

#include <exception>

namespace {
void addItems(QString& out, const char* heading, int count, const std::vector<TIFDItem>& items)
{
    out += QStringLiteral("%1\t%2\n").arg(QLatin1String(heading)).arg(count);
    for (const TIFDItem& item : items) {
        QString value = item.Value;
        value.replace(QLatin1Char('\n'), QLatin1String("\\n")).replace(QLatin1Char('\r'), QLatin1String("\\r"));
        out += QStringLiteral("  %1\t%2\t%3\n").arg(item.Key).arg(item.Name, value);
    }
}
} // namespace

QString ExifRecordText(const TExifData& x, const TResourceBlock& block, const QImage& thumb)
{
    QString out;
    out += QStringLiteral("file\t%1\n").arg(x.FileName);
    out += QStringLiteral("kind\t%1\nreaderror\t%2\n").arg(x.FileKind).arg(x.ReadError);
    out += QStringLiteral("size\t%1x%2\n").arg(x.Width).arg(x.Height);
    out += QStringLiteral("icc\t%1\t%2\t%3\n").arg(x.IccOffset).arg(x.IccLength).arg(x.IccChunks.size());
    QByteArray pixels;
    if (x.HasThumbnail)
        for (int y = 0; y < thumb.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(thumb.constScanLine(y)), thumb.width() * 3);
    out += QStringLiteral("thumb\t%1\t%2\t%3\t%4x%5\t%6\n")
               .arg(x.ThumbOffset)
               .arg(x.ThumbLength)
               .arg(x.HasThumbnail ? 1 : 0)
               .arg(x.HasThumbnail ? thumb.width() : 0)
               .arg(x.HasThumbnail ? thumb.height() : 0)
               .arg(x.HasThumbnail ? QString::fromLatin1(QCryptographicHash::hash(pixels, QCryptographicHash::Sha1).toHex().left(12))
                                   : QString());
    out += QStringLiteral("comment\t%1\t%2\n").arg(x.HasComment ? 1 : 0).arg(x.Comment);
    out += QStringLiteral("block\t%1\t%2\t%3\n").arg(block.Kind).arg(block.Offset).arg(block.Length);
    out += QStringLiteral("rotation\t%1\t%2\n").arg(x.IFD0.RotationCode).arg(x.IFD0.OrientationPos);
    out += QStringLiteral("version\t%1\t%2\n").arg(x.IFD0.Version, x.ExifIFD.Version);
    out += QStringLiteral("makernote\t%1\t%2\n").arg(x.ExifIFD.MakerNoteOffset).arg(x.ExifIFD.MakerNoteText);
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
