#pragma once
// The image-information CSV: one line per marked entry with the texts of the detail list's
// columns, optionally followed by the camera model or the GPS position. Fields holding a comma, a
// double quote or a line break are quoted (RFC 4180: quotes inside doubled); the file is UTF-8 with a
// byte-order mark so that spreadsheet programs read it, each line ended by CR LF.
#include "viewer/core/ImageCache.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The three output modes of the CSV dialog.
enum TCsvMode : int {
    cmColumns = 0, // the detail list's columns
    cmModel = 1,   // and the camera model
    cmGps = 2,     // and the GPS latitude and longitude
};

// The fields quoted as the histogram's CSV quotes them (CsvField: in double quotes, with quotes
// doubled, when a field holds a comma, a double quote or a line break) and joined by commas, without
// a line end.
QString CsvLine(const QStringList& fields);

// The header's fields: the titles of the column set without its last row, then "機種名" in the
// model mode, "緯度" and "経度" in the GPS mode.
QStringList ImageInfoCsvHeader(const TListConfigs& columns, int mode);
// One entry's fields for the same columns (its column texts, computed and cached when needed);
// an entry with metadata then gets the Exif model in the model mode, or the GPS latitude and
// longitude, each its reference letter followed by its value, in the GPS mode. An entry without
// metadata gets those fields empty, so that every row has the header's columns.
QStringList ImageInfoCsvRow(TImageCache& entry, const TListConfigs& columns, int mode);

// The whole file: the byte-order mark, the header and a line for each marked entry in list order,
// every line ended by CR LF. Holds the list's lock while it reads the entries.
QByteArray ImageInfoCsv(TFileList& list, const TListConfigs& columns, int mode);
