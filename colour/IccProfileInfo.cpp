/*
 * Reads an ICC profile held in memory with Little CMS and fills a TIccProfileInfo with a display
 * name, a description, header signatures, white and black points, the illuminant and the
 * colorants. Two more helpers turn colour-space and device-class signatures into short names.
 * ReadIccProfileInfo opens the profile once, hands that handle to infoText and readXYZ, and reads
 * the illuminant straight from the raw header bytes.
 */
#include "colour/IccProfileInfo.h"

#include <lcms2.h>

#include <memory>
#include <vector>

namespace {

// The ASCII form of a text tag; "" when the profile lacks it.
QString infoText(cmsHPROFILE h, cmsInfoType type)
{
    // With a null buffer and length 0 the call only reports the size the text needs, so it runs
    // twice: once to size the buffer and once to fill it.
    const cmsUInt32Number size = cmsGetProfileInfoASCII(h, type, "en", "US", nullptr, 0);
    if (size == 0)
        return {};
    // The extra zeroed byte keeps the buffer terminated for fromLatin1 even if the library fills
    // all size bytes.
    std::vector<char> buffer(size + 1, '\0');
    cmsGetProfileInfoASCII(h, type, "en", "US", buffer.data(), size);
    return QString::fromLatin1(buffer.data());
}

bool readXYZ(cmsHPROFILE h, cmsTagSignature tag, TIccXYZ& out)
{
    if (!cmsIsTag(h, tag))
        return false;
    // The tag data belongs to the profile, so its values are copied into Out before the profile is
    // closed.
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(h, tag));
    if (!xyz)
        return false;
    out = {xyz->X, xyz->Y, xyz->Z};
    return true;
}

// A big-endian s15Fixed16Number.
double fixed16(const unsigned char* p)
{
    // The unsigned bytes are cast to int32 so the top bit gives the sign: bytes 00 01 80 00 give
    // 98304 / 65536 = 1.5, and FF FF 00 00 give -1.0.
    const std::int32_t v = static_cast<std::int32_t>((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16)
                                                     | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]));
    return v / 65536.0;
}

struct TProfileCloser {
    void operator()(void* h) const { cmsCloseProfile(h); }
};

} // namespace

bool ReadIccProfileInfo(const QByteArray& bytes, TIccProfileInfo& info)
{
    // Info is reset first, so on a false return it holds only defaults.
    info = TIccProfileInfo();
    // The header needs 128 bytes, which keeps the illuminant reads at offsets 68 to 79 in bounds;
    // the upper limit keeps the size cast exact.
    if (bytes.size() < 128 || bytes.size() > INT32_MAX)
        return false;
    const std::unique_ptr<void, TProfileCloser> h(
        cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size())));
    if (!h)
        return false;

    // The product name puts model and manufacturer together, unless the model already starts like the
    // manufacturer or is long; a profile that names neither is called by its description.
    const QString manufacturer = infoText(h.get(), cmsInfoManufacturer);
    const QString model = infoText(h.get(), cmsInfoModel);
    const QString description = infoText(h.get(), cmsInfoDescription);
    if (manufacturer.isEmpty() && model.isEmpty())
        info.ProductName = description;
    else if (manufacturer.isEmpty() || model.left(8) == manufacturer.left(8) || model.size() > 30)
        info.ProductName = model;
    else
        info.ProductName = model + QStringLiteral(" - ") + manufacturer;
    info.ProductDesc = description.isEmpty() ? info.ProductName : description;

    info.ColorSpace = cmsGetColorSpace(h.get());
    info.DeviceClass = cmsGetDeviceClass(h.get());
    info.Pcs = cmsGetPCS(h.get());
    info.HasWhitePoint = readXYZ(h.get(), cmsSigMediaWhitePointTag, info.WhitePoint);
    info.HasBlackPoint = readXYZ(h.get(), cmsSigMediaBlackPointTag, info.BlackPoint);
    const auto* header = reinterpret_cast<const unsigned char*>(bytes.constData());
    info.Illuminant = {fixed16(header + 68), fixed16(header + 72), fixed16(header + 76)};
    // && stops at the first missing colorant, so Colorants may be partly filled while HasColorants
    // is false.
    info.HasColorants = readXYZ(h.get(), cmsSigRedColorantTag, info.Colorants[0])
        && readXYZ(h.get(), cmsSigGreenColorantTag, info.Colorants[1])
        && readXYZ(h.get(), cmsSigBlueColorantTag, info.Colorants[2]);
    return true;
}

QString IccColorSpaceName(std::uint32_t signature)
{
    switch (signature) {
    case cmsSigCmyData: return QStringLiteral("CMY");
    case cmsSigCmykData: return QStringLiteral("CMYK");
    case cmsSigGrayData: return QStringLiteral("Gray");
    case cmsSigHlsData: return QStringLiteral("HLS");
    case cmsSigHsvData: return QStringLiteral("HSV");
    case cmsSigLabData: return QStringLiteral("Lab");
    case cmsSigLuvData: return QStringLiteral("Luv");
    case cmsSigRgbData: return QStringLiteral("RGB");
    case cmsSigXYZData: return QStringLiteral("XYZ");
    case cmsSigYCbCrData: return QStringLiteral("YCbCr");
    case cmsSigYxyData: return QStringLiteral("Yxy");
    // Any signature not listed here, including 0, gives "unknown".
    default: return QStringLiteral("unknown");
    }
}

QString IccDeviceClassName(std::uint32_t signature)
{
    switch (signature) {
    case cmsSigAbstractClass: return QStringLiteral("Abstract");
    case cmsSigLinkClass: return QStringLiteral("Link");
    case cmsSigDisplayClass: return QStringLiteral("Display");
    case cmsSigNamedColorClass: return QStringLiteral("Named");
    case cmsSigOutputClass: return QStringLiteral("Output");
    case cmsSigInputClass: return QStringLiteral("Input");
    case cmsSigColorSpaceClass: return QStringLiteral("ColorSpace");
    default: return QStringLiteral("unknown");
    }
}
