/*
 * Turns a GPS IFD into display items: ReadGpsIfd reads each 12-byte entry, finds its value inline
 * or at Base plus the entry's offset, and lets valueText format it by type and tag. Latitude,
 * longitude and the datum text are gathered in a TWalkState during the walk. When the datum reads
 * WGS84 or WGS-84 and a coordinate was seen, two more items give the position converted to the
 * Tokyo datum. The conversion goes from geodetic to geocentric coordinates on one ellipsoid, adds
 * a fixed shift and goes back on the other. A value that cannot be read or has a zero denominator
 * leaves its item's text empty rather than ending the walk.
 */
#include "metadata/GpsIfd.h"

#include "metadata/IfdTagText.h"
#include "metadata/JConvert.h"
#include "metadata/NumText.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

namespace {
// π / 180.
constexpr double DegreesToRadians = 0.017453292519943295;
constexpr double WgsA = 6378137.0;
constexpr double WgsE2 = 0.006694380002756626;
constexpr double BesselA = 6377397.155;
constexpr double BesselE2 = 0.006674372227347433;
// Datum shift from WGS84 to Tokyo in geocentric coordinates, metres.
constexpr double ShiftX = 148.0;
constexpr double ShiftY = -507.0;
constexpr double ShiftZ = -681.0;

// Entries kept from the walk; the two Tokyo items may follow at most 99 of them.
constexpr int MaxGpsEntries = 100;

// A rational with a zero denominator has no value; its entry shows an empty text.
class EZeroDenominator : public std::runtime_error {
public:
    EZeroDenominator() : std::runtime_error("zero denominator") {}
};

// Raising rather than returning infinity or NaN lets ReadGpsIfd turn the whole entry into an empty
// text.
double quotient(double numerator, double denominator)
{
    if (denominator == 0)
        throw EZeroDenominator();
    return numerator / denominator;
}

struct TRational {
    std::uint32_t n = 0;
    std::uint32_t d = 0;
    // Both parts are unsigned, so a rational read this way is never negative.
    double Value() const { return quotient(n, d); }
};

TRational readRational(TExifFile& f, bool intel)
{
    TRational r;
    r.n = ReadUInt(f, intel, 4);
    r.d = ReadUInt(f, intel, 4);
    return r;
}

// The raw numerator and denominator, as 12/5, not their quotient.
QString rationalText(std::int64_t n, std::int64_t d) { return QString::number(n) + u'/' + QString::number(d); }

QString tagName(int tag)
{
    static const char16_t* const names[] = {
        u"GPSタグバージョン",
        u"緯度(N/S)",
        u"緯度(数値)",
        u"経度(E/W)",
        u"経度(数値)",
        u"高度基準",
        u"高度(数値)",
        u"GPS時間(UTC)",
        u"測位につかった衛星情報",
        u"GPS受信機の状態",
        u"GPSの測位方法",
        u"測位の信頼性",
        u"速度の単位",
        u"速度(数値)",
        u"進行方向基準",
        u"進行方向(数値)",
        u"撮影した画像の方向基準",
        u"撮影した画像の方向",
        u"測地系",
        u"目的地の緯度(N/S)",
        u"目的地の緯度(数値)",
        u"目的地の経度(E/W)",
        u"目的地の経度(数値)",
        u"目的地の方角基準",
        u"目的地の方角",
        u"目的地までの距離の単位",
        u"目的地までの距離",
        u"GPS処理方法",
        u"GPS地域情報",
        u"タイムスタンプ",
        u"GPS補正情報",
    };
    // Indexed by tag number 0 to 30; any other tag gets "Unknown (n)".
    if (tag >= 0 && tag < static_cast<int>(std::size(names)))
        return QString::fromUtf16(names[tag]);
    return UnknownValueText(tag);
}

// What the walk remembers for the Tokyo-datum items.
struct TWalkState {
    double latitude = 0;
    double longitude = 0;
    // Set only when a coordinate was shown with seconds or with fractional minutes; the Tokyo
    // items need it.
    bool coordinatesSeen = false;
    QString datum;
};

// Latitude (tag 2) or longitude (tag 4): degrees, minutes, seconds. Seconds of 0 mean the minutes
// carry the fraction; that form also shows the minutes split into minutes and seconds.
QString coordinateText(TExifFile& f, bool intel, int tag, TWalkState& state)
{
    double& coordinate = tag == 2 ? state.latitude : state.longitude;
    // A zero denominator in the degrees raises at once, emptying the entry.
    const double degrees = readRational(f, intel).Value();
    QString text = FloatToStr(degrees);
    coordinate = degrees;
    const QString withDegrees = text + QStringLiteral("ﾟ ");

    const TRational minutes = readRational(f, intel);
    if (minutes.d != 0) {
        text = withDegrees + FloatToStr(minutes.Value());
        coordinate += minutes.Value() / 60;
    } else {
        state.latitude = 0;
        state.longitude = 0;
    }

    const TRational seconds = readRational(f, intel);
    // Example: 35/1, 39/1 and 18/1 give 35 + 39/60 + 18/3600 = 35.655 degrees and a text ending in
    // 18 [DMS]. Seconds under ten get a leading 0.
    if (seconds.n != 0) {
        const double s = seconds.Value();
        text += QStringLiteral("' ");
        if (s < 10)
            text += u'0';
        text += FloatToStr(s) + QStringLiteral(" [DMS]");
        coordinate += s / 3600;
        state.coordinatesSeen = true;
    } else if (minutes.d != 0) {
        const double m = minutes.Value();
        const QString dms = withDegrees + QString::number(TruncToInt(m)) + QStringLiteral("' ")
                            + FormatFixed((m - std::trunc(m)) * 60, 2) + QStringLiteral("\" [DMS]");
        text += QStringLiteral(" [DM]   ") + dms;
        state.coordinatesSeen = true;
    }
    return text;
}

QString rationalValueText(TExifFile& f, bool intel, int tag, std::uint32_t count, TWalkState& state)
{
    switch (tag) {
    case 2:
    case 4:
        return coordinateText(f, intel, tag, state);
    case 6: {
        const TRational r = readRational(f, intel);
        return rationalText(r.n, r.d) + QStringLiteral(" メートル");
    }
    case 7: {
        QString text;
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                text += u':';
            // Hours, minutes and seconds are each rounded to a whole number and shown with two
            // digits. For example, 9/1, 5/1 and 61/2 give 09:05:30, since 30.5 rounds half to
            // even.
            text += DelphiFormat(u"%.2u", {RoundHalfEven(readRational(f, intel).Value())});
        }
        return text;
    }
    case 15:
    case 17:
    case 24:
        // Tags 15, 17 and 24 hold one bearing, shown with two decimals.
        return FormatFixed(readRational(f, intel).Value(), 2) + QStringLiteral("°");
    default: {
        // Checked for all Count values before any is read, so a count the file cannot hold raises
        // at once.
        if (static_cast<std::int64_t>(count) * 8 > f.Remaining())
            throw EExifRead("read past the end of the file");
        // At least four characters a value: no more values are read than the item can show.
        const std::uint32_t shown = std::min<std::uint32_t>(count, MaxValueChars / 4 + 1);
        QString text;
        for (std::uint32_t i = 0; i < shown; ++i) {
            if (i > 0)
                text += u',';
            const TRational r = readRational(f, intel);
            text += rationalText(r.n, r.d);
        }
        // At most 16385 values are read; "..." marks the rest.
        return shown < count ? text + QStringLiteral("...") : text;
    }
    }
}

// The entry's text; the file stands at the value. Raises when the value cannot be read.
QString valueText(TExifFile& f, bool intel, int tag, int type, std::uint32_t count, TWalkState& state)
{
    switch (type) {
    case tByte: {
        // Tag 5 is one byte: 0 has its own text, and any other value is shown with its number.
        if (tag == 5) {
            const int v = ReadByte(f);
            return v == 0 ? QStringLiteral("海抜基準") : QStringLiteral("予約(%1)").arg(v);
        }
        // At least two characters a value: no more values are read than the item can show.
        bool cut = false;
        const QByteArray bytes = f.ReadBytes(BoundedTextLength(f, count, cut, MaxValueChars / 2 + 1));
        QString text;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (i > 0)
                text += u',';
            text += QString::number(static_cast<unsigned char>(bytes[i]));
        }
        return MarkCut(text, cut);
    }
    case tAscii: {
        bool cut = false;
        QString text = MarkCut(SjisToQString(ReadTextSkipNul(f, BoundedTextLength(f, count, cut))), cut);
        // The reference tags 14, 16 and 23 become a fixed word when their text holds T or M; other
        // texts stay as read.
        if (tag == 14 || tag == 16 || tag == 23) {
            if (text.contains(u'T'))
                text = QStringLiteral("真方位");
            else if (text.contains(u'M'))
                text = QStringLiteral("磁方位");
        }
        // Remembered for the Tokyo conversion after the walk.
        if (tag == 18)
            state.datum = text;
        return text;
    }
    case tShort:
        return QString::number(ReadWord(f, intel));
    case tLong:
        return QString::number(ReadUInt(f, intel, 4));
    case tSRational: {
        const std::int32_t n = ReadLong(f, intel);
        const std::int32_t d = ReadLong(f, intel);
        return rationalText(n, d);
    }
    case tUndefined:
        // The processing method: JIS bytes as they are, Unicode in the file's byte order.
        if (tag == 27 && count > 8)
            return CharacterCodeText(f, static_cast<std::int64_t>(count) - 8, intel, false, true);
        // Other undefined-type values show only their byte count.
        return QString::number(count) + QStringLiteral("Bytes");
    case tRational:
        return rationalValueText(f, intel, tag, count, state);
    // Signed bytes, signed shorts and longs, floats and doubles get an empty text.
    default:
        return {};
    }
}
} // namespace

void ReadGpsIfd(TExifFile& f, bool intel, std::int64_t base, TMakerResult& gps, std::int64_t position)
{
    gps.Count = 0;
    gps.Items.clear();
    f.Seek(position);
    // The entry count and each entry's four header fields are read outside the per-entry catch, so
    // an IFD that cannot be reached raises to the caller.
    const int entries = ReadWord(f, intel);
    TWalkState state;
    for (int i = 0; i < entries; ++i) {
        // Each entry is located from Position, not from where the last value read left the file,
        // so a value read that stops part way does not shift the next entry.
        const std::int64_t entryPos = position + 2 + 12 * static_cast<std::int64_t>(i);
        f.Seek(entryPos);
        const int tag = ReadWord(f, intel);
        const int type = ReadWord(f, intel);
        const std::uint32_t count = ReadUInt(f, intel, 4);
        const std::uint32_t field = ReadUInt(f, intel, 4);

        const std::int64_t size = static_cast<std::int64_t>(count) * TiffTypeSize(type);
        // Values of up to four bytes lie in the entry's own offset field. For example, type 5 with
        // count 3 is 24 bytes and lies at Base + Field.
        const std::int64_t valuePos = size <= 4 ? entryPos + 8 : base + field;
        QString text;
        try {
            f.Seek(valuePos);
            text = valueText(f, intel, tag, type, count, state);
        } catch (const std::exception&) {
            text.clear();
        }
        AddItem(gps.Items, gps.Count, tag, tagName(tag), text);
        // Reaching 100 items ends the walk before the Tokyo items, so those are added only when
        // fewer entries were kept.
        if (gps.Count >= MaxGpsEntries)
            return;
    }

    // The datum text must match one of the two spellings exactly.
    if ((state.datum == u"WGS84" || state.datum == u"WGS-84") && state.coordinatesSeen) {
        double latitude, longitude, height;
        // Height 0 goes in, and the converted height is not shown.
        WgsToTokyo(state.latitude, state.longitude, 0, latitude, longitude, height);
        AddItem(gps.Items, gps.Count, 0, QStringLiteral("TOKYO測地系換算緯度"), DmsText(latitude));
        AddItem(gps.Items, gps.Count, 0, QStringLiteral("TOKYO測地系換算経度"), DmsText(longitude));
    }
}

void WgsToTokyo(double latitude, double longitude, double height, double& tokyoLatitude, double& tokyoLongitude,
                double& tokyoHeight)
{
    double x, y, z;
    GeodeticToGeocentric(latitude, longitude, height, WgsA, WgsE2, x, y, z);
    // The shift is added in geocentric metres between the two ellipsoid conversions.
    GeocentricToGeodetic(x + ShiftX, y + ShiftY, z + ShiftZ, BesselA, BesselE2, tokyoLatitude, tokyoLongitude,
                         tokyoHeight);
}

void GeodeticToGeocentric(double latitude, double longitude, double height, double a, double e2, double& x,
                          double& y, double& z)
{
    const double phi = latitude * DegreesToRadians;
    const double lambda = longitude * DegreesToRadians;
    const double sinPhi = std::sin(phi);
    // n is the radius of curvature in the prime vertical. For example, latitude 0, longitude 0 and
    // height 0 give n = a, so x = a, y = 0 and z = 0.
    const double n = a / std::sqrt(1 - e2 * sinPhi * sinPhi);
    x = (n + height) * std::cos(phi) * std::cos(lambda);
    y = (n + height) * std::cos(phi) * std::sin(lambda);
    z = (n * (1 - e2) + height) * sinPhi;
}

void GeocentricToGeodetic(double x, double y, double z, double a, double e2, double& latitude, double& longitude,
                          double& height)
{
    const double p = std::sqrt(x * x + y * y);
    // A closed form with no iteration: theta is an auxiliary angle from which the latitude is
    // corrected in one step.
    const double theta = std::atan2(z, p * std::sqrt(1 - e2));
    const double sinTheta = std::sin(theta);
    const double cosTheta = std::cos(theta);
    const double phi = std::atan2(z + e2 * a / std::sqrt(1 - e2) * sinTheta * sinTheta * sinTheta,
                                  p - e2 * a * cosTheta * cosTheta * cosTheta);
    const double lambda = std::atan2(y, x);
    const double sinPhi = std::sin(phi);
    const double n = a / std::sqrt(1 - e2 * sinPhi * sinPhi);
    height = p / std::cos(phi) - n;
    latitude = phi / DegreesToRadians;
    longitude = lambda / DegreesToRadians;
}

QString DmsText(double degrees)
{
    // Milliseconds of arc; the parts keep the sign of a negative angle.
    const std::int64_t t = RoundHalfEven(degrees * 3600000);
    // Example: 35.655 degrees is 128358000 milliseconds of arc, which splits into 35, 39, 18 and 0
    // and reads 35/39/18.000 [DMS].
    return DelphiFormat(u"%d/%.02d/%.02d.%.3d [DMS]", {t / 3600000, (t / 60000) % 60, (t / 1000) % 60, t % 1000});
}
