#include "colour/ColourManagement.h"

#include "colour/IccProfileInfo.h"
#include "platform/KernelLevel.h"
#include "platform/ParallelChunks.h"
#include "platform/UserFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <vector>

#include <lcms2.h>
#include <sys/mman.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// No profile is this large; a larger file is not read.
constexpr qint64 kMaxProfileBytes = qint64(64) << 20;
// Rows a thread converts at least.
constexpr std::size_t kMinRowsPerThread = 64;
// Pictures of fewer pixels are converted without the colour table: touching its pages costs more
// than the colours it could save.
constexpr std::uint64_t kMinPixelsForTable = 256 * 1024;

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

// The results of one transform, by colour, shared by the threads that convert and kept for the next
// pictures: a photograph, even a noisy one, has far fewer colours than pixels (a 24-megapixel one
// some hundreds of thousands, many of them met again in the next picture of a series), and a colour
// converted once costs a look-up after. The colours are split into cubes of 8 x 8 x 8; a cube gets a
// slab of 512 results when the first of its colours is converted, so the memory used follows the
// colours the picture has (about 16 MiB for a noisy photograph), not all 16.7 million of them. The
// memory is one reserved mapping whose pages are made only when touched, in huge pages where the
// system gives them; it starts zeroed, so zero means "not converted yet". A result is
// 1 << 24 | B | G << 8 | R << 16; the result of a colour never changes, so threads racing to store
// it store the same value.
class TColourTable {
public:
    TColourTable()
    {
        void* map = mmap(nullptr, kMapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED)
            return;
        m_map = map;
        // The slabs start on a huge-page boundary, so that the first slabs share one page.
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(map) + kDirectoryBytes;
        const std::uintptr_t aligned = (base + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
        madvise(reinterpret_cast<void*>(aligned), kMapBytes - (aligned - reinterpret_cast<std::uintptr_t>(map)),
                MADV_HUGEPAGE);
        m_directory = static_cast<std::atomic<std::uint32_t>*>(map);
        m_slabs = reinterpret_cast<std::atomic<std::uint32_t>*>(aligned);
    }
    ~TColourTable()
    {
        if (m_map != nullptr)
            munmap(m_map, kMapBytes);
    }
    TColourTable(const TColourTable&) = delete;
    TColourTable& operator=(const TColourTable&) = delete;

    bool Usable() const { return m_map != nullptr; }

    // The result for the colour at P (B, G, R), or 0 when not converted yet.
    std::uint32_t Find(const std::uint8_t* p) const
    {
        const std::uint32_t slab = m_directory[Cube(p)].load(std::memory_order_acquire);
        return slab == 0 ? 0 : m_slabs[std::size_t(slab - 1) * kSlab + Within(p)].load(std::memory_order_relaxed);
    }

    // Asks for the memory of the result for the colour at P, when the colour's cube has a slab.
    void Prefetch(const std::uint8_t* p) const
    {
        if (const std::uint32_t slab = m_directory[Cube(p)].load(std::memory_order_relaxed))
            __builtin_prefetch(&m_slabs[std::size_t(slab - 1) * kSlab + Within(p)]);
    }

    // Keeps Result (B, G, R) for the colour at P.
    void Store(const std::uint8_t* p, const std::uint8_t* result)
    {
        std::atomic<std::uint32_t>& entry = m_directory[Cube(p)];
        std::uint32_t slab = entry.load(std::memory_order_acquire);
        if (slab == 0) {
            // A fresh slab is already zero; the thread that loses the race leaves its slab unused
            // (and untouched).
            const std::uint32_t mine = m_nextSlab.fetch_add(1, std::memory_order_relaxed) + 1;
            if (mine > kSlabCount)
                return; // only after thousands of lost races: the colour stays out of the table
            slab = entry.compare_exchange_strong(slab, mine, std::memory_order_acq_rel) ? mine : slab;
        }
        m_slabs[std::size_t(slab - 1) * kSlab + Within(p)].store(
            kKnown | std::uint32_t(result[0]) | std::uint32_t(result[1]) << 8 | std::uint32_t(result[2]) << 16,
            std::memory_order_relaxed);
    }

#if defined(__x86_64__)
    // Sixteen pixels from P (48 bytes) looked up at once into Dest; false, with nothing written,
    // when one of their colours is not in the table yet.
    bool Find16(const std::uint8_t* p, std::uint8_t* dest) const;
#endif

private:
    static constexpr std::uint32_t kKnown = std::uint32_t(1) << 24;
    static constexpr std::size_t kCubes = std::size_t(1) << 15, kSlab = 512;
    // One slab per cube and some for the lost races.
    static constexpr std::size_t kSlabCount = kCubes + 4096;
    static constexpr std::size_t kHugePage = std::size_t(2) << 20;
    static constexpr std::size_t kDirectoryBytes = kCubes * sizeof(std::uint32_t);
    static constexpr std::size_t kMapBytes = kDirectoryBytes + kHugePage + kSlabCount * kSlab * sizeof(std::uint32_t);

    static std::uint32_t Cube(const std::uint8_t* p)
    {
        return std::uint32_t(p[0] >> 3) | std::uint32_t(p[1] >> 3) << 5 | std::uint32_t(p[2] >> 3) << 10;
    }
    static std::uint32_t Within(const std::uint8_t* p)
    {
        return std::uint32_t(p[0] & 7) | std::uint32_t(p[1] & 7) << 3 | std::uint32_t(p[2] & 7) << 6;
    }

    void* m_map = nullptr;
    std::atomic<std::uint32_t>* m_directory = nullptr;
    std::atomic<std::uint32_t>* m_slabs = nullptr;
    std::atomic<std::uint32_t> m_nextSlab{0};
};

#if defined(__x86_64__)
// The same look-up as Find, for sixteen pixels in the vector unit: the colours spread into 32-bit
// lanes (B | G << 8 | R << 16), their cubes' directory entries gathered, then their results; the
// results' low three bytes put together again as the row's 48 bytes. The table's words are read as
// plain words, as the processor reads any aligned word whole: a colour being stored meanwhile reads
// as not converted yet, as it does through Find.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool TColourTable::Find16(const std::uint8_t* p,
                                                                               std::uint8_t* dest) const
{
    // Byte 4 i + k of a lane takes byte 3 i + k of the pixels (k < 3), and back.
    static constexpr auto kSpread = [] {
        std::array<std::uint8_t, 64> index {};
        for (int i = 0; i < 64; ++i)
            index[std::size_t(i)] = std::uint8_t(i % 4 == 3 ? 0 : 3 * (i / 4) + i % 4);
        return index;
    }();
    static constexpr auto kGather = [] {
        std::array<std::uint8_t, 64> index {};
        for (int i = 0; i < 48; ++i)
            index[std::size_t(i)] = std::uint8_t(4 * (i / 3) + i % 3);
        return index;
    }();
    const __m512i spread = _mm512_loadu_si512(kSpread.data()), gather = _mm512_loadu_si512(kGather.data());
    constexpr __mmask64 k48 = (__mmask64(1) << 48) - 1;
    const __m512i colours = _mm512_and_si512(_mm512_permutexvar_epi8(spread, _mm512_maskz_loadu_epi8(k48, p)),
                                             _mm512_set1_epi32(0xFFFFFF));
    // The cube (B >> 3 | G >> 3 << 5 | R >> 3 << 10) and the place in it (B & 7 | G & 7 << 3 | R & 7 << 6).
    const __m512i cube = _mm512_ternarylogic_epi32(
        _mm512_and_si512(_mm512_srli_epi32(colours, 3), _mm512_set1_epi32(0x1F)),
        _mm512_and_si512(_mm512_srli_epi32(colours, 6), _mm512_set1_epi32(0x3E0)),
        _mm512_and_si512(_mm512_srli_epi32(colours, 9), _mm512_set1_epi32(0x7C00)), 0xFE);
    const __m512i within = _mm512_ternarylogic_epi32(
        _mm512_and_si512(colours, _mm512_set1_epi32(7)),
        _mm512_and_si512(_mm512_srli_epi32(colours, 5), _mm512_set1_epi32(0x38)),
        _mm512_and_si512(_mm512_srli_epi32(colours, 10), _mm512_set1_epi32(0x1C0)), 0xFE);
    const __m512i slab = _mm512_i32gather_epi32(cube, reinterpret_cast<const int*>(m_directory), 4);
    const __mmask16 haveSlab = _mm512_test_epi32_mask(slab, slab);
    if (haveSlab != 0xFFFF)
        return false;
    const __m512i at = _mm512_add_epi32(_mm512_slli_epi32(_mm512_sub_epi32(slab, _mm512_set1_epi32(1)), 9), within);
    const __m512i results = _mm512_i32gather_epi32(at, reinterpret_cast<const int*>(m_slabs), 4);
    if (_mm512_test_epi32_mask(results, _mm512_set1_epi32(kKnown)) != 0xFFFF)
        return false;
    _mm512_mask_storeu_epi8(dest, k48, _mm512_permutexvar_epi8(gather, results));
    return true;
}
#endif

namespace {

// How many pixels ahead a row's look-up asks for the table's memory.
constexpr int kLookAhead = 16;

#if defined(__x86_64__)
bool WideLookUp() { return KernelsHave(kKernelVbmi); }
#endif

// Converts a row through Table: colours met before come from it, the others go to Little CMS in one
// call and into the table.
void TableRow(cmsHTRANSFORM handle, TColourTable& table, const std::uint8_t* source, std::uint8_t* dest, int width)
{
    thread_local std::vector<std::uint8_t> in, out;
    thread_local std::vector<int> missed;
    in.resize(std::size_t(width) * 3);
    out.resize(std::size_t(width) * 3);
    missed.clear();
    std::uint8_t* q = in.data();
    auto one = [&](int x) {
        const std::uint8_t* p = source + 3 * x;
        // A noisy photograph's colours spread over megabytes of table: the result a few pixels ahead
        // is asked for from memory while this one is looked up.
        if (x + kLookAhead < width)
            table.Prefetch(p + 3 * kLookAhead);
        if (const std::uint32_t known = table.Find(p)) {
            std::uint8_t* d = dest + 3 * x;
            d[0] = std::uint8_t(known);
            d[1] = std::uint8_t(known >> 8);
            d[2] = std::uint8_t(known >> 16);
            return;
        }
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        q += 3;
        missed.push_back(x);
    };
    int x = 0;
#if defined(__x86_64__)
    // Sixteen at a time while their colours are all known; a group with a new colour goes one by one,
    // and so do the next ones for a while: new colours come in runs while the table fills.
    if (WideLookUp())
        for (int wait = 0, skip = 0; x + 16 <= width; x += 16) {
            if (skip == 0 && table.Find16(source + 3 * x, dest + 3 * x)) {
                wait = 0;
                continue;
            }
            if (skip > 0)
                --skip;
            else
                skip = wait = std::min(2 * wait + 1, 15);
            for (int i = x; i < x + 16; ++i)
                one(i);
        }
#endif
    for (; x < width; ++x)
        one(x);
    if (missed.empty())
        return;
    cmsDoTransform(handle, in.data(), out.data(), cmsUInt32Number(missed.size()));
    for (std::size_t i = 0; i < missed.size(); ++i) {
        const std::uint8_t* o = out.data() + 3 * i;
        std::uint8_t* d = dest + 3 * missed[i];
        d[0] = o[0];
        d[1] = o[1];
        d[2] = o[2];
        table.Store(in.data() + 3 * i, o);
    }
}

} // namespace

std::shared_ptr<const TColourTransform> TColourTransform::Make(const TCmsProfile& input, const TCmsProfile& output,
                                                                int intent, bool blackPointCompensation)
{
    if (!input || !output || intent < 0 || intent > 3)
        return {};
    // Little CMS's optimisations replace the profiles' steps by tables, which near the gamut's edges
    // and in the shadows put a colour up to twenty levels off; the unoptimised transform works every
    // step out for each colour. It costs some hundred times more a colour, which the colour table
    // of a big picture pays once for each colour.
    const cmsHTRANSFORM handle =
        cmsCreateTransform(Handle(input), TYPE_BGR_8, Handle(output), TYPE_BGR_8, cmsUInt32Number(intent),
                           cmsFLAGS_NOOPTIMIZE | (blackPointCompensation ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0));
    if (handle == nullptr)
        return {};
    return std::shared_ptr<const TColourTransform>(new TColourTransform(handle));
}

// The table only reserves its memory here: pages are made as colours are stored.
TColourTransform::TColourTransform(void* handle) : m_handle(handle), m_table(std::make_unique<TColourTable>()) {}

TColourTransform::~TColourTransform() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_handle)); }

void TColourTransform::Row(const std::uint8_t* source, std::uint8_t* dest, int width) const
{
    if (width > 0)
        cmsDoTransform(static_cast<cmsHTRANSFORM>(m_handle), source, dest, cmsUInt32Number(width));
}

bool TColourTransform::Picture(const QImage& source, QImage& dest, const std::atomic<bool>* abort,
                               const std::function<void(int rowsDone)>& progress) const
{
    if (source.format() != QImage::Format_BGR888 || dest.format() != QImage::Format_BGR888
        || source.size() != dest.size())
        return false;
    const int height = source.height(), width = source.width();
    // A picture smaller than a table's worth of colours goes to Little CMS whole.
    TColourTable* const table =
        m_table->Usable() && std::uint64_t(width) * std::uint64_t(height) >= kMinPixelsForTable ? m_table.get() : nullptr;
    const cmsHTRANSFORM handle = static_cast<cmsHTRANSFORM>(m_handle);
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
            if (table != nullptr)
                TableRow(handle, *table, source.constScanLine(int(y)), dest.scanLine(int(y)), width);
            else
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
