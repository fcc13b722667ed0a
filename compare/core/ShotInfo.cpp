#include "compare/core/ShotInfo.h"

#include "metadata/ExifReader.h"

#include <initializer_list>

namespace {

QString FirstExifText(const TExifData& exif, std::initializer_list<int> keys)
{
    for (int key : keys) {
        QString text = GetExifText(key, exif);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

void Append(QString& text, const QString& prefix, const QString& value, const QString& suffix = {})
{
    if (!value.isEmpty())
        text += prefix + value + suffix;
}

} // namespace

TShotInfo ComposeShotInfo(const TExifData& exif)
{
    const QString two = QStringLiteral("  ");
    TShotInfo info;
    info.Camera = two + GetExifText(272, exif) + two + GetExifText(271, exif);

    QString& s = info.Settings;
    Append(s, two, FirstExifText(exif, {0x9201, 0x829A}));
    Append(s, two, FirstExifText(exif, {0x9202, 0x829D}));
    Append(s, two, GetExifText(0x9204, exif));
    Append(s, QStringLiteral("  W/B:"), GetWhiteBalanceText(exif));
    QString flash = GetExifText(0x9209, exif);
    if (flash.isEmpty())
        flash = GetMakerText(0x91001C, exif.Maker);
    Append(s, QStringLiteral("  Flash:"), flash);
    QString focal = GetExifText(0xA405, exif);
    if (!focal.isEmpty())
        focal += QStringLiteral("/35mm");
    else {
        focal = GetExifText(0x920A, exif);
        if (focal.isEmpty())
            focal = GetMakerText(0x221029, exif.Maker);
    }
    Append(s, two, focal);
    Append(s, QStringLiteral(" コ:"), GetExifText(0xA408, exif));
    Append(s, QStringLiteral(" 彩:"), GetExifText(0xA409, exif));
    Append(s, QStringLiteral(" シ:"), GetExifText(0xA40A, exif));

    QString& m = info.Mode;
    Append(m, QStringLiteral("   ["), FirstExifText(exif, {0x8822, 0x910014}), QStringLiteral("] "));
    QString iso = GetExifText(0x8827, exif);
    if (iso.isEmpty()) {
        // Maker notes that do not know the sensitivity say so; such a text is no value.
        for (int key : {0x1F0014, 0x60002, 0x910016}) {
            iso = GetExifText(key, exif);
            if (iso.contains(QStringLiteral("Unknown")))
                iso.clear();
            if (!iso.isEmpty())
                break;
        }
    }
    Append(m, QStringLiteral("  ISO"), iso);
    Append(m, QStringLiteral(" シーン:"), GetExifText(0xA406, exif));
    return info;
}

TShotInfo BuildShotInfo(const QString& fileName)
{
    TExifData exif;
    QImage thumb;
    TResourceBlock block;
    try {
        ReadExifData(fileName, thumb, block, exif);
    } catch (...) {
        // What was read before the failure still counts.
    }
    return ComposeShotInfo(exif);
}
