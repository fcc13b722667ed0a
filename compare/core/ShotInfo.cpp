/*
 * Builds a picture's shot texts from its metadata record. ComposeShotPieces fills twelve pieces,
 * each with its own lead-in, and leaves a piece empty when its value has no text. The pane and
 * sheet composers then join ranges of those pieces in enum order, so a missing value drops out
 * without leaving a stray separator. The camera text puts two spaces before model and make, while
 * the sheet header leaves them out. The Build functions read the file through ReadShotExif, which
 * discards any exception from the reader, so they always return texts, at worst made only of
 * spaces.
 */
#include "compare/core/ShotInfo.h"

#include "formats/ExifReader.h"

#include <initializer_list>

namespace {

// Keys are tried in the order given; for {a, b}, if a gives "" and b gives "1/60", the result is
// "1/60". The result is empty when no key gives text.
QString FirstExifText(const TExifData& exif, std::initializer_list<int> keys)
{
    for (int key : keys) {
        QString text = GetExifText(key, exif);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// Model + "  " + make, both pieces always there (the sheet's column header).
QString ModelAndMake(const TExifData& exif) { return GetExifText(272, exif) + QStringLiteral("  ") + GetExifText(271, exif); }

// The pane's camera text.
QString CameraText(const TExifData& exif) { return QStringLiteral("  ") + ModelAndMake(exif); }

// Pieces First..Last joined.
QString Joined(const TShotPieces& pieces, TShotPiece first, TShotPiece last)
{
    // The loop runs over enum values, so First must not come after Last; otherwise the result is
    // empty. Empty pieces add nothing.
    QString text;
    for (int k = first; k <= last; ++k)
        text += pieces[std::size_t(k)];
    return text;
}

// The file's metadata; a reader failure is ignored: what was read before it still counts.
TExifData ReadShotExif(const QString& fileName)
{
    // Thumb and Block are filled by the reader but then dropped; only the record is returned.
    TExifData exif;
    QImage thumb;
    TResourceBlock block;
    try {
        ReadExifData(fileName, thumb, block, exif);
    } catch (...) {
    }
    return exif;
}

} // namespace

TShotPieces ComposeShotPieces(const TExifData& exif)
{
    const QString two = QStringLiteral("  ");
    TShotPieces p;
    // A piece is written only for a non-empty value, so a prefix or suffix never appears alone and
    // unset pieces stay "".
    const auto set = [&p](TShotPiece piece, const QString& prefix, const QString& value, const QString& suffix = {}) {
        if (!value.isEmpty())
            p[piece] = prefix + value + suffix;
    };
    set(spShutter, two, FirstExifText(exif, {0x9201, 0x829A}));
    set(spAperture, two, FirstExifText(exif, {0x9202, 0x829D}));
    set(spExposureBias, two, GetExifText(0x9204, exif));
    set(spWhiteBalance, QStringLiteral("  W/B:"), GetWhiteBalanceText(exif));
    // When the standard key has no text, the flash falls back to the maker note.
    QString flash = GetExifText(0x9209, exif);
    if (flash.isEmpty())
        flash = GetMakerText(0x91001C, exif.Maker);
    set(spFlash, QStringLiteral("  Flash:"), flash);
    // A text from the first key is marked as 35 mm equivalent, e.g. "50" gives "  50/35mm". Only
    // without it are the second key and then the maker note tried, unmarked.
    QString focal = GetExifText(0xA405, exif);
    if (!focal.isEmpty())
        focal += QStringLiteral("/35mm");
    else {
        focal = GetExifText(0x920A, exif);
        if (focal.isEmpty())
            focal = GetMakerText(0x221029, exif.Maker);
    }
    set(spFocalLength, two, focal);
    set(spContrast, QStringLiteral(" コ:"), GetExifText(0xA408, exif));
    set(spSaturation, QStringLiteral(" 彩:"), GetExifText(0xA409, exif));
    set(spSharpness, QStringLiteral(" シ:"), GetExifText(0xA40A, exif));

    set(spProgram, QStringLiteral("   ["), FirstExifText(exif, {0x8822, 0x910014}), QStringLiteral("] "));
    // The fallback keys are used only when the first key gives nothing. If every key is empty or
    // "Unknown", the piece stays empty.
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
    set(spSensitivity, QStringLiteral("  ISO"), iso);
    set(spScene, QStringLiteral(" シーン:"), GetExifText(0xA406, exif));
    return p;
}

TShotInfo ComposeShotInfo(const TExifData& exif)
{
    const TShotPieces p = ComposeShotPieces(exif);
    TShotInfo info;
    info.Camera = CameraText(exif);
    // Settings takes shutter through sharpness and Mode takes program through scene, so all twelve
    // pieces appear once.
    info.Settings = Joined(p, spShutter, spSharpness);
    info.Mode = Joined(p, spProgram, spScene);
    return info;
}

TShotInfo BuildShotInfo(const QString& fileName) { return ComposeShotInfo(ReadShotExif(fileName)); }

TSheetShotInfo ComposeSheetShotInfo(const TExifData& exif)
{
    const TShotPieces p = ComposeShotPieces(exif);
    TSheetShotInfo info;
    // The sheet splits the pane's settings text into two lines at white balance and appends the
    // camera text to the first.
    info.A = Joined(p, spShutter, spExposureBias) + CameraText(exif);
    info.B = Joined(p, spWhiteBalance, spSharpness);
    info.C = Joined(p, spProgram, spScene);
    info.Header = ModelAndMake(exif);
    return info;
}

TSheetShotInfo BuildSheetShotInfo(const QString& fileName) { return ComposeSheetShotInfo(ReadShotExif(fileName)); }
