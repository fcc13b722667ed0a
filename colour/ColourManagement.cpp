#include "colour/ColourManagement.h"

#include "colour/IccProfileInfo.h"
#include "platform/ParallelChunks.h"
#include "platform/UserFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <lcms2.h>

namespace {

// No profile is this large; a larger file is not read.
constexpr qint64 kMaxProfileBytes = qint64(64) << 20;
// Rows a thread converts at least.
constexpr std::size_t kMinRowsPerThread = 64;

TCmsProfile Own(cmsHPROFILE handle)
{
    if (handle == nullptr)
        return {};
    return TCmsProfile(handle, [](void* h) { cmsCloseProfile(static_cast<cmsHPROFILE>(h)); });
}

cmsHPROFILE Handle(const TCmsProfile& profile) { return static_cast<cmsHPROFILE>(profile.get()); }

// An RGB profile with a gamma of 2.2 on all three channels.
TCmsProfile GammaRgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    if (curve == nullptr)
        return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    TCmsProfile profile = Own(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return profile;
}

QByteArray ReadProfileBytes(const QString& path)
{
    QFile file;
    if (!OpenUserFile(file, path) || file.size() > kMaxProfileBytes)
        return {};
    return file.read(kMaxProfileBytes);
}

} // namespace

bool DeviceClassMatches(std::uint32_t deviceClass, std::uint8_t mask)
{
    static const struct {
        std::uint32_t Class;
        std::uint8_t Bit;
    } kClasses[] = {{cmsSigInputClass, dcInput},
                    {cmsSigDisplayClass, dcDisplay},
                    {cmsSigColorSpaceClass, dcColourSpace},
                    {cmsSigOutputClass, dcOutput},
                    {cmsSigAbstractClass, dcAbstract}};
    for (const auto& c : kClasses)
        if (c.Class == deviceClass)
            return (mask & c.Bit) != 0;
    return false;
}

QStringList SystemColourFolders()
{
    QStringList folders;
    const QString home = QDir::homePath();
    for (const QString& f : {QStringLiteral("/usr/share/color/icc"), home + QStringLiteral("/.local/share/icc"),
                             home + QStringLiteral("/.color/icc")})
        if (QFileInfo(f).isDir())
            folders << f;
    return folders;
}

std::vector<TProfileEntry> ListProfiles(std::uint8_t mask, const QStringList& folders)
{
    std::vector<TProfileEntry> list;
    QStringList seen;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.icc"), QStringLiteral("*.icm")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString canonical = QFileInfo(path).canonicalFilePath();
            if (seen.contains(canonical))
                continue;
            seen << canonical;
            TIccProfileInfo info;
            if (!ReadIccProfileInfo(ReadProfileBytes(path), info) || info.ColorSpace != cmsSigRgbData
                || !DeviceClassMatches(info.DeviceClass, mask))
                continue;
            list.push_back({path, info.ProductDesc});
        }
    }
    std::sort(list.begin(), list.end(), [](const TProfileEntry& a, const TProfileEntry& b) {
        const int c = QString::localeAwareCompare(a.Description, b.Description);
        return c != 0 ? c < 0 : a.Path < b.Path;
    });
    return list;
}

TCmsProfile BuiltInProfile(const QString& name)
{
    if (name.isEmpty())
        return Own(cmsCreate_sRGBProfile());
    if (name == QLatin1String("NTSC"))
        return GammaRgbProfile({0.31, 0.316, 1.0}, {{0.67, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.14, 0.08, 1.0}});
    if (name == QLatin1String("AdobeRGB")) {
        cmsCIExyY white;
        if (!cmsWhitePointFromTemp(&white, 6504))
            return {};
        white.Y = 1.0;
        return GammaRgbProfile(white, {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}});
    }
    return {};
}

TCmsProfile ProfileFromBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    return Own(cmsOpenProfileFromMem(bytes.constData(), static_cast<cmsUInt32Number>(bytes.size())));
}

TCmsProfile ProfileFromFile(const QString& path) { return ProfileFromBytes(ReadProfileBytes(path)); }

std::uint32_t ProfileColourSpace(const TCmsProfile& profile)
{
    return profile ? std::uint32_t(cmsGetColorSpace(Handle(profile))) : 0;
}

std::uint32_t ProfileDeviceClass(const TCmsProfile& profile)
{
    return profile ? std::uint32_t(cmsGetDeviceClass(Handle(profile))) : 0;
}

bool ProfileTitleAndDescription(const QString& path, QString& title, QString& description)
{
    TIccProfileInfo info;
    if (!ReadIccProfileInfo(ReadProfileBytes(path), info))
        return false;
    title = info.ProductName;
    description = info.ProductDesc;
    return true;
}

bool MakerSaysAdobeRgb(const TExifData& exif)
{
    static const struct {
        int Key;
        bool Mode2;  // "MODE2" counts too
    } kHints[] = {{(mkMinolta << 16) | 0x0101, false},
                  {(mkCasio2 << 16) | 0x0037, false},
                  {(mkNikon << 16) | 0x008D, true},
                  {(0x92 << 16) | 0x000A, false},
                  {(mkCanon << 16) | 0x00B4, false}};
    for (const auto& h : kHints) {
        const QString text = GetExifText(h.Key, exif);
        if (text.contains(QLatin1String("AdobeRGB")) || (h.Mode2 && text.contains(QLatin1String("MODE2"))))
            return true;
    }
    return false;
}

bool TInputProfile::Usable() const { return Profile && ProfileColourSpace(Profile) == cmsSigRgbData; }

TInputProfile ChooseInputProfile(const TCmsSettings& settings, const TExifData* exif,
                                 const std::function<QByteArray()>& embedded)
{
    TInputProfile input;
    input.Label = QStringLiteral("ICM");
    QString name = settings.InputProfileName;
    if (settings.UseMaker && exif != nullptr && MakerSaysAdobeRgb(*exif)) {
        name = QStringLiteral("AdobeRGB");
        input.Label = QStringLiteral("ICM(AdobeRGB)");
    }
    if (settings.UseICC && embedded) {
        const QByteArray bytes = embedded();
        if (TCmsProfile profile = ProfileFromBytes(bytes)) {
            input.Profile = std::move(profile);
            input.Label = QStringLiteral("ICM(内蔵)");
            input.Key = QStringLiteral("embedded:")
                + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
            return input;
        }
    }
    if (name.isEmpty() || name == QLatin1String("NTSC") || name == QLatin1String("AdobeRGB")) {
        input.Profile = BuiltInProfile(name);
        input.Key = QStringLiteral("builtin:") + name;
    } else {
        const QByteArray bytes = ReadProfileBytes(name);
        input.Profile = ProfileFromBytes(bytes);
        input.Key = QStringLiteral("file:")
            + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    }
    return input;
}

namespace {

// The colours a thread converted last, by colour: a photograph repeats its colours, and a hit costs a
// fraction of the transform. Each slot holds a valid bit, the source colour and the result.
constexpr int kCacheBits = 16;

struct TColourCache {
    std::uint64_t Owner = 0; // the transform the slots belong to
    std::vector<std::uint64_t> Slots;
};

TColourCache& ThreadCache(std::uint64_t owner)
{
    thread_local TColourCache cache;
    if (cache.Owner != owner || cache.Slots.empty()) {
        cache.Owner = owner;
        cache.Slots.assign(std::size_t(1) << kCacheBits, 0);
    }
    return cache;
}

std::atomic<std::uint64_t> g_transformSerial{0};

} // namespace

std::shared_ptr<const TColourTransform> TColourTransform::Make(const TCmsProfile& input, const TCmsProfile& output,
                                                                int intent, bool blackPointCompensation)
{
    if (!input || !output || intent < 0 || intent > 3)
        return {};
    const cmsHTRANSFORM handle =
        cmsCreateTransform(Handle(input), TYPE_BGR_16, Handle(output), TYPE_BGR_16, cmsUInt32Number(intent),
                           blackPointCompensation ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
    if (handle == nullptr)
        return {};
    return std::shared_ptr<const TColourTransform>(new TColourTransform(handle, ++g_transformSerial));
}

TColourTransform::~TColourTransform() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_handle)); }

void TColourTransform::Row(const std::uint8_t* source, std::uint8_t* dest, int width) const
{
    if (width <= 0)
        return;
    // The transform works on 16-bit samples: Little CMS's own 8-bit shortcuts are off by up to two
    // levels in the shadows, the 16-bit ones stay within one. Colours met before come from the cache.
    TColourCache& cache = ThreadCache(m_serial);
    thread_local std::vector<std::uint16_t> in, out;
    thread_local std::vector<int> missed;
    in.resize(std::size_t(width) * 3);
    out.resize(std::size_t(width) * 3);
    missed.clear();
    constexpr std::uint64_t kValid = std::uint64_t(1) << 48;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = source + 3 * x;
        const std::uint32_t colour = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        const std::uint64_t slot = cache.Slots[(colour * 0x9E3779B1u) >> (32 - kCacheBits)];
        if ((slot >> 24) == (kValid >> 24 | colour)) {
            dest[3 * x] = std::uint8_t(slot);
            dest[3 * x + 1] = std::uint8_t(slot >> 8);
            dest[3 * x + 2] = std::uint8_t(slot >> 16);
            continue;
        }
        std::uint16_t* q = in.data() + 3 * missed.size();
        q[0] = std::uint16_t(p[0] * 257);
        q[1] = std::uint16_t(p[1] * 257);
        q[2] = std::uint16_t(p[2] * 257);
        missed.push_back(x);
    }
    if (missed.empty())
        return;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_handle), in.data(), out.data(), cmsUInt32Number(missed.size()));
    for (std::size_t i = 0; i < missed.size(); ++i) {
        const std::uint16_t* q = in.data() + 3 * i;
        const std::uint16_t* o = out.data() + 3 * i;
        std::uint8_t* d = dest + 3 * missed[i];
        for (int k = 0; k < 3; ++k)
            d[k] = std::uint8_t((std::uint32_t(o[k]) * 255 + 32895) >> 16);
        const std::uint32_t colour = std::uint32_t(q[0] / 257) | std::uint32_t(q[1] / 257) << 8 | std::uint32_t(q[2] / 257) << 16;
        cache.Slots[(colour * 0x9E3779B1u) >> (32 - kCacheBits)] =
            kValid | std::uint64_t(colour) << 24 | std::uint64_t(d[0]) | std::uint64_t(d[1]) << 8 | std::uint64_t(d[2]) << 16;
    }
}

bool TColourTransform::Picture(const QImage& source, QImage& dest, const std::atomic<bool>* abort,
                               const std::function<void(int rowsDone)>& progress) const
{
    if (source.format() != QImage::Format_BGR888 || dest.format() != QImage::Format_BGR888
        || source.size() != dest.size())
        return false;
    const int height = source.height(), width = source.width();
    std::atomic<int> done{0};
    std::atomic<bool> stopped{false};
    // Every thread counts its rows; the first one reports the count about ten times.
    ParallelChunks(std::size_t(height), kMinRowsPerThread, [&](std::size_t part, std::size_t begin, std::size_t end) {
        const std::size_t step = std::max<std::size_t>(1, (end - begin) / 10);
        for (std::size_t y = begin; y < end; ++y) {
            if (abort != nullptr && abort->load(std::memory_order_relaxed)) {
                stopped.store(true);
                return;
            }
            Row(source.constScanLine(int(y)), dest.scanLine(int(y)), width);
            const int n = done.fetch_add(1, std::memory_order_relaxed) + 1;
            if (part == 0 && progress && (y - begin + 1) % step == 0)
                progress(n);
        }
    });
    return !stopped.load();
}

std::shared_ptr<const TColourTransform> TTransformCache::Get(const TInputProfile& input, const TCmsSettings& settings)
{
    if (!input.Usable())
        return {};
    const QByteArray output = settings.OutputProfileName.isEmpty() ? QByteArray() : ReadProfileBytes(settings.OutputProfileName);
    const QString key = input.Key + QLatin1Char('|') + settings.OutputProfileName + QLatin1Char('|')
        + QString::fromLatin1(QCryptographicHash::hash(output, QCryptographicHash::Sha1).toHex()) + QLatin1Char('|')
        + QString::number(settings.ICCMatch) + QLatin1Char('|') + QString::number(settings.UseWB);
    if (m_transform && key == m_key)
        return m_transform;
    m_transform.reset();
    m_key.clear();
    const TCmsProfile out = settings.OutputProfileName.isEmpty() ? BuiltInProfile(QString()) : ProfileFromBytes(output);
    m_transform = TColourTransform::Make(input.Profile, out, settings.ICCMatch, settings.UseWB);
    if (m_transform)
        m_key = key;
    return m_transform;
}
