/*
 * Turns a histogram block into CSV bytes and draws histograms or colour charts into fresh images.
 * HistogramCsv builds the whole text in one QString, ending each line with CR LF, and encodes it
 * to UTF-8 only once at the end. CsvField quotes only the horizontal layout's file-name column.
 * Both render functions allocate an ARGB32 image of the requested size, clear it and pass it to
 * the drawing routines.
 */
#include "colour/HistogramExport.h"

#include "colour/CIEChart.h"

namespace {

const char* const kCrLf = "\r\n";

// Appends ",<count>" for bins First..Last of Array.
void AppendCounts(QString& line, const std::uint32_t* array, int first, int last)
{
    for (int i = first; i <= last; ++i) {
        line += QLatin1Char(',');
        line += QString::number(array[i]);
    }
}

} // namespace

QString CsvField(const QString& text)
{
    // Only these four characters force quoting, so "a,b.jpg" becomes "\"a,b.jpg\"" and a plain
    // name is returned unchanged.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r'))
        && !text.contains(QLatin1Char('\n')))
        return text;
    QString out = text;
    // Quotes are doubled before the field is wrapped, so a"b comes out as "a""b".
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QByteArray HistogramCsv(const THistogramData& data, THistogramCsvLayout layout, const QString& name)
{
    QString text;
    switch (layout) {
    case THistogramCsvLayout::Vertical: {
        text += QLatin1String("Data,R,G,B,Bright,S,V") + QLatin1String(kCrLf);
        // Arrays 0..5: red, green, blue, brightness, saturation, value.
        for (int i = 0; i < 256; ++i) {
            QString line = QString::number(i);
            // Each level's line takes one count from each of arrays 0..5 in index order, e.g.
            // "0,r,g,b,bright,s,v" for level 0.
            for (int a = 0; a < 6; ++a)
                AppendCounts(line, data.Array(a), i, i);
            text += line + QLatin1String(kCrLf);
        }
        break;
    }
    case THistogramCsvLayout::Hue:
        text += QLatin1String("Data,H") + QLatin1String(kCrLf);
        for (int i = 0; i < 360; ++i) {
            QString line = QString::number(i);
            AppendCounts(line, data.Array(haHue), i, i);
            text += line + QLatin1String(kCrLf);
        }
        break;
    case THistogramCsvLayout::Horizontal: {
        QString header = QStringLiteral("Filename,Item");
        for (int i = 0; i <= 360; ++i)
            header += QLatin1Char(',') + QString::number(i);
        text += header + QLatin1String(kCrLf);
        struct TItem {
            const char* Name;
            int Array;
        };
        // Lines follow this table's order rather than the array indices, so H comes between Bright
        // and S.
        static const TItem kItems[] = {{"R", 0}, {"G", 1}, {"B", 2}, {"Bright", 3}, {"H", haHue}, {"S", 4}, {"V", 5}};
        const QString first = CsvField(name);
        for (const TItem& item : kItems) {
            QString line = first + QLatin1Char(',') + QLatin1String(item.Name);
            AppendCounts(line, data.Array(item.Array), 0, item.Array == haHue ? 359 : 255);
            text += line + QLatin1String(kCrLf);
        }
        break;
    }
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QImage RenderHistogramImage(const QSize& size, const THistogramLayout& layout, const THistogramData* data)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32);
    // Zero is also a zero alpha in ARGB32, so pixels the drawing leaves untouched stay fully
    // transparent.
    image.fill(0);
    DrawHistogramBitmap(image, image.rect(), layout, data);
    return image;
}

QImage RenderChartImage(const QSize& size, int kind, const QImage& source, int space, int mode)
{
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_ARGB32);
    image.fill(0);
    // Any kind other than 0 draws the u'v' chart, not only 1.
    if (kind == 0)
        DrawLabChart(source, size.width(), size.height(), image, space, mode);
    else
        DrawUVChart(source, size.width(), size.height(), image, space, mode);
    return image;
}
