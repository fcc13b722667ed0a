#include "metadata/ExifData.h"

QString GetExifText(const TExifData&, int) { return {}; }
QString GetMakerText(const TExifData&, int) { return {}; }
QString GetWhiteBalanceText(const TExifData&) { return {}; }
