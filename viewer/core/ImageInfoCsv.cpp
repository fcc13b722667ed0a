/*
 * Builds the image-information CSV as bytes. ImageInfoCsvHeader and ImageInfoCsvRow each give a
 * field list with one column per row of the column set but its last, plus fields chosen by the
 * mode. CsvLine joins a list into one quoted, comma-separated line. ImageInfoCsv puts the header
 * first, then a row for each entry whose Marked is 1. Every line ends in CR LF, and the UTF-8
 * byte-order mark goes in front.
 */
#include "viewer/core/ImageInfoCsv.h"

#include "colour/HistogramExport.h"

#include <algorithm>
#include <mutex>

QString CsvLine(const QStringList& fields)
{
    QString line;
    // Commas go only between fields, so an empty list gives an empty line and a single field gives
    // no comma at all.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u',';
        line += CsvField(fields[i]);
    }
    return line;
}

namespace {
// The columns the CSV takes: every row of the set but its last.
int CsvColumnCount(const TListConfigs& columns) { return std::max(0, int(columns.Count) - 1); }
} // namespace

QStringList ImageInfoCsvHeader(const TListConfigs& columns, int mode)
{
    QStringList fields;
    // A set of 5 rows gives 4 titles; the max keeps a set of 0 rows at 0 columns instead of -1.
    const int n = CsvColumnCount(columns);
    for (int c = 0; c < n; ++c)
        fields << columns.Items[static_cast<size_t>(c)].Title;
    if (mode == cmModel)
        fields << QStringLiteral("機種名");
    else if (mode == cmGps)
        fields << QStringLiteral("緯度") << QStringLiteral("経度") << QString(); // the line ends in a comma
    return fields;
}

QStringList ImageInfoCsvRow(TImageCache& entry, const TListConfigs& columns, int mode)
{
    const std::array<QString, ColumnTextCount>& texts = ColumnTexts(entry, columns);
    // The cap keeps the index inside the texts array even when the column set has more rows than
    // ColumnTextCount.
    const int n = std::min(CsvColumnCount(columns), ColumnTextCount);
    QStringList fields;
    fields.reserve(n + 2);
    for (int c = 0; c < n; ++c)
        fields << texts[static_cast<size_t>(c)];
    // An entry without metadata gets no extra fields.
    const TExifData* exif = entry.Exif.get();
    // Without Exif data the row ends after the column texts, whatever the mode.
    if (!exif)
        return fields;
    if (mode == cmModel) {
        fields << GetExifText(272, *exif);
    } else if (mode == cmGps) {
        // Each GPS field joins two maker texts with no separator: tags 1 and 2 here, tags 3 and 4
        // on the next line.
        fields << GetMakerText(1, exif->GPS) + GetMakerText(2, exif->GPS);
        fields << GetMakerText(3, exif->GPS) + GetMakerText(4, exif->GPS);
    }
    return fields;
}

QByteArray ImageInfoCsv(TFileList& list, const TListConfigs& columns, int mode)
{
    static const QString kLineEnd = QStringLiteral("\r\n");
    QString text = CsvLine(ImageInfoCsvHeader(columns, mode)) + kLineEnd;
    {
        // The lock covers the whole loop, because building a row may compute and cache texts on
        // the entry itself.
        std::lock_guard lock(list.Lock);
        for (const auto& e : list.Items)
            if (e->Marked == 1)
                text += CsvLine(ImageInfoCsvRow(*e, columns, mode)) + kLineEnd;
    }
    // The UTF-8 byte-order mark goes in front of the encoded text.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}
