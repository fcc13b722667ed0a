#include "formats/Jpeg2000Decode.h"

#include "platform/UserFile.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <openjpeg.h>

namespace {

constexpr std::uint32_t kMaxDimension = 65535;
// The decoder keeps every sample of every component as a 32-bit value, a subsampled component at its
// own size. A picture may have as many samples as the largest RGB picture the caller's control
// allows (its MaxPixels in three components): what a JPEG of that size needs, held four bytes a
// sample.
constexpr std::uint64_t kSamplesPerPixel = 3;
// Samples a decode may make without regard to the file's size; a reduced picture (a thumbnail's) is
// never larger. A whole picture beyond that needs at least one byte of file for every
// kSamplesPerFileByte samples (a compression of more than 1024:1 on 8-bit samples is no photograph): a
// codestream of a hundred bytes that declares 8000 x 8000 pixels is refused before the decoder
// allocates its planes, and so is one without resolution levels to reduce for a thumbnail.
constexpr std::uint64_t kFreeSamples = std::uint64_t(16) << 20;
constexpr std::uint64_t kSamplesPerFileByte = 1024;
// The decoder keeps some 400 bytes for every code block of every resolution level, whether the file
// codes anything in it or not; codestreams of more code blocks than this, or than one for every
// kFileBytesPerCodeBlock bytes of the file, are refused. A picture of 8000 x 8000 in three colours
// with code blocks of 32 x 32 has about 190,000; one of 200 megapixels about 780,000, in a file of
// tens of megabytes.
constexpr std::uint64_t kMaxCodeBlocks = std::uint64_t(1) << 18;
constexpr std::uint64_t kFileBytesPerCodeBlock = 16;
// The decoder's packet iterator keeps a table of every precinct of every component and level for
// each quality layer and walks it: codestreams of more packets are refused. A picture of 8000 x
// 8000 in three colours with 20 layers and precincts of 256 x 256 has about 400,000.
constexpr std::uint64_t kMaxPackets = std::uint64_t(1) << 24;

void Quiet(const char*, void*) {}

struct TCodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

bool CodecOf(QFile& file, OPJ_CODEC_FORMAT& format)
{
    const QByteArray head = file.read(12);
    static const char jp2[] = "\x00\x00\x00\x0CjP  \r\n\x87\n";
    static const char j2k[] = "\xFF\x4F\xFF\x51";
    if (head.size() == 12 && std::equal(head.begin(), head.end(), jp2))
        format = OPJ_CODEC_JP2;
    else if (head.size() >= 4 && std::equal(head.begin(), head.begin() + 4, j2k))
        format = OPJ_CODEC_J2K;
    else
        return false;
    return file.seek(0);
}

// What the decoder reads: the file, from the descriptor that was checked on opening, and the
// caller's abort flag. Once the flag is set every read and skip fails, and the decoder stops at its
// next read (each tile's data, in pieces of a megabyte).
struct TSource {
    QFile& file;
    const TReadControl& control;
};

OPJ_SIZE_T StreamRead(void* buffer, OPJ_SIZE_T bytes, void* data)
{
    auto* source = static_cast<TSource*>(data);
    if (source->control.Aborted())
        return OPJ_SIZE_T(-1);
    const qint64 got = source->file.read(static_cast<char*>(buffer), qint64(bytes));
    return got > 0 ? OPJ_SIZE_T(got) : OPJ_SIZE_T(-1);
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T bytes, void* data)
{
    auto* source = static_cast<TSource*>(data);
    QFile& file = source->file;
    const qint64 to = std::clamp<qint64>(file.pos() + bytes, 0, file.size());
    const qint64 from = file.pos();
    return !source->control.Aborted() && file.seek(to) ? OPJ_OFF_T(to - from) : OPJ_OFF_T(-1);
}

OPJ_BOOL StreamSeek(OPJ_OFF_T to, void* data)
{
    auto* source = static_cast<TSource*>(data);
    QFile& file = source->file;
    return !source->control.Aborted() && to >= 0 && to <= file.size() && file.seek(to) ? OPJ_TRUE : OPJ_FALSE;
}

std::uint32_t Reduced(std::uint32_t size, unsigned level)
{
    return static_cast<std::uint32_t>((std::uint64_t(size) + (std::uint64_t(1) << level) - 1) >> level);
}

// One sample of a component as 0..255.
struct TSampler {
    const OPJ_INT32* data;
    int offset;
    int shift;
    int precision;

    explicit TSampler(const opj_image_comp_t& c)
        : data(c.data), offset(c.sgnd ? 1 << (c.prec - 1) : 0), shift(c.prec > 8 ? int(c.prec) - 8 : 0),
          precision(int(c.prec))
    {
    }
    int operator()(std::size_t i) const
    {
        const int v = std::clamp(data[i] + offset, 0, (1 << precision) - 1);
        return precision >= 8 ? v >> shift : v * 255 / ((1 << precision) - 1);
    }
};

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// Code blocks along one side of a tile of Size samples at resolution level Res of Levels, with code
// blocks of 2^CodeBlock and precincts of 2^Precinct samples along that side (a code block never
// crosses its precinct; above the lowest level a band is half the resolution and a precinct's share
// of it is half the precinct).
std::uint64_t BlocksAlong(std::uint64_t size, unsigned res, unsigned levels, unsigned codeBlock, unsigned precinct)
{
    const std::uint64_t resolution = CeilDiv(size, std::uint64_t(1) << std::min(levels - 1 - res, 40u));
    const std::uint64_t band = res == 0 ? resolution : CeilDiv(resolution, 2);
    unsigned side = codeBlock;
    if (res > 0 && precinct > 0)
        side = std::min(side, precinct - 1);
    else if (res == 0)
        side = std::min(side, precinct);
    return std::max<std::uint64_t>(1, CeilDiv(band, std::uint64_t(1) << std::min(side, 40u)));
}

// What a COD or COC marker sets for one component: its resolution levels, and the sides of its code
// blocks and of its precincts at each level, as powers of two.
struct TComponentStyle {
    unsigned levels = 1;
    unsigned codeBlockWidth = 6, codeBlockHeight = 6;
    unsigned precinctWidth[OPJ_J2K_MAXRLVLS] = {}, precinctHeight[OPJ_J2K_MAXRLVLS] = {};
};

// The coding style of a tile: its quality layers and each component's style.
struct TTileStyle {
    unsigned layers = 1;
    std::vector<TComponentStyle> components;
};

// What the decoder keeps for the tiles of one span of tile columns (or rows) with one style: code
// blocks, and the precincts of each component and level, each once per quality layer and once more
// (the packet iterator's table of which layers a precinct has had).
struct TTileCost {
    std::uint64_t codeBlocks = 0;
    std::uint64_t packets = 0;
};

// The cost of the tiles with columns First..Last and rows Top..Bottom (inclusive) in Style; more than
// Limit in either count counts as Limit + 1.
TTileCost TilesCost(const opj_codestream_info_v2_t& info, const opj_image_t& image, const TTileStyle& style,
                    std::uint64_t first, std::uint64_t last, std::uint64_t top, std::uint64_t bottom, std::uint64_t limit)
{
    TTileCost cost;
    for (std::size_t c = 0; c < style.components.size(); ++c) {
        const TComponentStyle& t = style.components[c];
        const std::uint64_t dx = std::max<OPJ_UINT32>(image.comps[c].dx, 1), dy = std::max<OPJ_UINT32>(image.comps[c].dy, 1);
        for (unsigned r = 0; r < t.levels; ++r) {
            // Code blocks and precincts of the tiles along one side, each as wide and high as the
            // picture leaves it.
            const auto along = [&](std::uint64_t origin, std::uint64_t step, std::uint64_t from, std::uint64_t to,
                                   std::uint64_t sub, std::uint64_t i0, std::uint64_t i1, unsigned codeBlock,
                                   unsigned precinct) {
                std::uint64_t blocks = 0, precincts = 0;
                for (std::uint64_t i = i0; i <= i1 && blocks <= limit && precincts <= limit; ++i) {
                    const std::uint64_t start = std::max(from, origin + i * step);
                    const std::uint64_t end = std::min(to, origin + (i + 1) * step);
                    if (end <= start)
                        continue;
                    const std::uint64_t size = CeilDiv(end - start, sub);
                    blocks += BlocksAlong(size, r, t.levels, codeBlock, precinct);
                    const std::uint64_t resolution = CeilDiv(size, std::uint64_t(1) << std::min(t.levels - 1 - r, 40u));
                    precincts += std::max<std::uint64_t>(1, CeilDiv(resolution, std::uint64_t(1) << std::min(precinct, 40u)));
                }
                return std::pair(std::min(blocks, limit + 1), std::min(precincts, limit + 1));
            };
            const auto [blocksAcross, precinctsAcross] = along(info.tx0, info.tdx, image.x0, image.x1, dx, first, last,
                                                               t.codeBlockWidth, t.precinctWidth[r]);
            const auto [blocksDown, precinctsDown] = along(info.ty0, info.tdy, image.y0, image.y1, dy, top, bottom,
                                                           t.codeBlockHeight, t.precinctHeight[r]);
            cost.codeBlocks += blocksAcross * blocksDown * (r == 0 ? 1 : 3);
            cost.packets += std::min(precinctsAcross * precinctsDown, limit + 1) * (std::uint64_t(style.layers) + 1);
            if (cost.codeBlocks > limit || cost.packets > limit)
                return {std::min(cost.codeBlocks, limit + 1), std::min(cost.packets, limit + 1)};
        }
    }
    return cost;
}

// A component's part of a COD or COC marker at P (Left bytes): its levels, code-block sides and,
// when Precincts, one byte of precinct sides for each level (without them a level is one precinct
// of 2^15).
void ComponentPart(const uchar* p, qsizetype left, bool precincts, TComponentStyle& c)
{
    if (left < 5)
        return;
    c.levels = std::clamp<unsigned>(p[0] + 1u, 1, OPJ_J2K_MAXRLVLS);
    c.codeBlockWidth = (p[1] & 15) + 2u;
    c.codeBlockHeight = (p[2] & 15) + 2u;
    for (unsigned r = 0; r < OPJ_J2K_MAXRLVLS; ++r) {
        const bool given = precincts && 5 + qsizetype(r) < left;
        c.precinctWidth[r] = given ? p[5 + r] & 15u : 15u;
        c.precinctHeight[r] = given ? p[5 + r] >> 4 : 15u;
    }
}

// Walks the markers of one header of the codestream in File from At up to the marker End (the first
// SOT after the main header, SOD in a tile part) and applies its COD and COC markers to Style, a COC
// over a COD whatever their order (a COD sets the components no COC of the header set). Before the
// first of them, Style is made from Base. Counts the markers in Markers and stops at Limit. Returns
// where End is, or -1 at anything it does not understand (the decoder fails there too); Set tells
// whether the header held a COD or COC, Coded whether it held a COD.
qint64 ReadStyleMarkers(QFile& file, qint64 at, uchar end, bool wideIndex, const TTileStyle& base, TTileStyle& style,
                        bool& set, bool& coded, std::size_t& markers, std::size_t limit)
{
    set = coded = false;
    std::vector<bool> byComponent;
    uchar head[4];
    for (;; ++markers) {
        if (markers >= limit || !file.seek(at) || file.read(reinterpret_cast<char*>(head), 4) != 4 || head[0] != 0xFF)
            return -1;
        if (head[1] == end)
            return at;
        const unsigned size = unsigned(head[2]) << 8 | head[3];
        if (size < 2)
            return -1;
        if (head[1] == 0x52 || head[1] == 0x53) {
            // No more of a marker is read than its fields: 2 bytes of component, 1 of style, 5 of
            // the component's part and 33 of precincts.
            const QByteArray body = file.read(std::min<qint64>(size - 2, 64));
            const auto* b = reinterpret_cast<const uchar*>(body.constData());
            if (!set) {
                style = base;
                byComponent.assign(style.components.size(), false);
                set = true;
            }
            if (head[1] == 0x52 && body.size() >= 5) {
                // COD: style, progression (1), layers (2), colour transform (1), the components' part.
                coded = true;
                style.layers = std::max(unsigned(b[2]) << 8 | b[3], 1u);
                TComponentStyle c;
                ComponentPart(b + 5, body.size() - 5, b[0] & 1, c);
                for (std::size_t i = 0; i < style.components.size(); ++i)
                    if (!byComponent[i])
                        style.components[i] = c;
            } else if (head[1] == 0x53) {
                // COC: the component (one byte, two with more than 256 components), style, its part.
                const int skip = wideIndex ? 2 : 1;
                const unsigned index = body.size() < skip + 1 ? ~0u : wideIndex ? unsigned(b[0]) << 8 | b[1] : b[0];
                if (index < style.components.size()) {
                    ComponentPart(b + skip + 1, body.size() - skip - 1, b[skip] & 1, style.components[index]);
                    byComponent[index] = true;
                }
            }
        }
        at += 2 + qint64(size);
    }
}

// The code blocks and packets of every tile, component and resolution level, as the main header and
// the tile-part headers of the codestream that starts at Start of File declare them; more than Limit
// in either counts as Limit + 1. The precinct sizes are read from the markers themselves: what the
// decoder reports of them holds the first levels only. FewestLevels receives the fewest resolution
// levels of any component in any of those headers: a reduced decode may not remove more.
TTileCost CodestreamCost(QFile& file, qint64 start, const opj_codestream_info_v2_t& info, const opj_image_t& image,
                         std::uint64_t limit, unsigned& fewestLevels)
{
    const auto noteLevels = [&fewestLevels](const TTileStyle& style) {
        for (const TComponentStyle& c : style.components)
            fewestLevels = std::min(fewestLevels, c.levels);
    };
    const TTileCost refused {limit + 1, limit + 1};
    if (info.tdx == 0 || info.tdy == 0 || info.tw == 0 || info.th == 0)
        return refused;
    const bool wideIndex = image.numcomps > 256;
    // At most this many tile parts and markers are walked; a codestream of more is refused (a tile
    // may come in up to 255 parts, a codestream has at most 65535 tiles, but pictures have far
    // fewer, and what lies past the walk could cost anything).
    const std::size_t walk = std::size_t(1) << 17;
    std::size_t markers = 0;
    TTileStyle defaults;
    defaults.components.resize(image.numcomps);
    TTileStyle main;
    bool set = false, coded = false;
    qint64 at = ReadStyleMarkers(file, start + 2, 0x90, wideIndex, defaults, main, set, coded, markers, walk);
    if (at < 0 || !coded)
        return refused;
    noteLevels(main);
    TTileCost cost = TilesCost(info, image, main, 0, info.tw - 1, 0, info.th - 1, limit);
    // A tile whose own header sets another style counts again in that style (its main-header count
    // stays: an overestimate by at most one style's worth). Each tile part's Psot says where the
    // next one starts.
    const std::uint64_t tiles = std::uint64_t(info.tw) * info.th;
    TTileStyle style;
    std::size_t part = 0;
    for (; part < walk && markers < walk; ++part) {
        if (cost.codeBlocks > limit || cost.packets > limit)
            break;
        uchar sot[12];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(sot), 12) != 12 || sot[0] != 0xFF || sot[1] != 0x90)
            break;
        const std::uint32_t index = unsigned(sot[4]) << 8 | sot[5];
        const std::uint64_t length = std::uint64_t(sot[6]) << 24 | std::uint64_t(sot[7]) << 16 | sot[8] << 8 | sot[9];
        if (index >= tiles)
            break;
        ReadStyleMarkers(file, at + 12, 0x93, wideIndex, main, style, set, coded, markers, walk);
        if (set) {
            noteLevels(style);
            const std::uint64_t column = index % info.tw, row = index / info.tw;
            const TTileCost more = TilesCost(info, image, style, column, column, row, row, limit);
            cost.codeBlocks += more.codeBlocks;
            cost.packets += more.packets;
        }
        if (length == 0)
            break;
        at += qint64(length);
    }
    return part >= walk || markers >= walk ? refused : cost;
}

// Where the codestream starts: at 0 in a bare one, after the header of the jp2c box in a JP2 file;
// -1 when it is not found.
qint64 CodestreamStart(QFile& file, OPJ_CODEC_FORMAT format)
{
    if (format == OPJ_CODEC_J2K)
        return 0;
    qint64 at = 0;
    for (int boxes = 0; boxes < 1024; ++boxes) {
        uchar box[16];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(box), 8) != 8)
            return -1;
        std::uint64_t length = std::uint64_t(box[0]) << 24 | std::uint64_t(box[1]) << 16 | box[2] << 8 | box[3];
        qint64 header = 8;
        if (length == 1) {
            if (file.read(reinterpret_cast<char*>(box + 8), 8) != 8)
                return -1;
            length = 0;
            for (int i = 8; i < 16; ++i)
                length = length << 8 | box[i];
            header = 16;
        }
        if (std::equal(box + 4, box + 8, "jp2c"))
            return at + header;
        if (length == 0 || length < std::uint64_t(header))
            return -1;
        at += qint64(length);
    }
    return -1;
}

// The samples of an X0..X1 x Y0..Y1 picture's component sampled every DX x DY, reduced by Reduce
// levels, as the decoder sizes it.
std::uint64_t ComponentSamples(const opj_image_t& image, const opj_image_comp_t& c, unsigned reduce)
{
    const auto side = [reduce](std::uint64_t from, std::uint64_t to, std::uint64_t step) {
        const std::uint64_t a = CeilDiv(from, step), b = CeilDiv(to, step);
        return b > a ? CeilDiv(b, std::uint64_t(1) << reduce) - CeilDiv(a, std::uint64_t(1) << reduce) : 0;
    };
    return side(image.x0, image.x1, std::max<OPJ_UINT32>(c.dx, 1)) * side(image.y0, image.y1, std::max<OPJ_UINT32>(c.dy, 1));
}

// Where each pixel of the first component's grid finds its sample in a component sampled Ratio
// times as coarsely whose first sample lies Offset pixels in: each sample stands for Ratio pixels
// (the first for the Offset before it too), the last for the rest, as OpenJPEG's own tools upsample.
std::vector<std::uint32_t> SampleIndex(std::uint32_t pixels, std::uint32_t samples, std::uint32_t ratio, std::int64_t offset)
{
    std::vector<std::uint32_t> index(pixels);
    for (std::uint32_t x = 0; x < pixels; ++x) {
        const std::int64_t i = (std::int64_t(x) - std::max<std::int64_t>(offset, 0)) / std::int64_t(ratio);
        index[x] = std::uint32_t(std::clamp<std::int64_t>(i, 0, std::int64_t(samples) - 1));
    }
    return index;
}

// sYCC to RGB at the samples' precision, as OpenJPEG's own tools convert it (their coefficients,
// truncation toward zero).
void YccToRgb(int y, int cb, int cr, int half, int top, int& r, int& g, int& b)
{
    cb -= half;
    cr -= half;
    r = std::clamp(y + int(1.402 * float(cr)), 0, top);
    g = std::clamp(y - int(0.344 * float(cb) + 0.714 * float(cr)), 0, top);
    b = std::clamp(y + int(1.772 * float(cb)), 0, top);
}

}  // namespace

bool LoadJpeg2000Reduced(const QString& fileName, QImage& bitmap, QSize& pictureSize, int minWidth, int minHeight,
                         const TReadControl& control)
{
    QFile file;
    OPJ_CODEC_FORMAT format;
    if (control.Aborted() || !OpenUserFile(file, fileName) || !CodecOf(file, format))
        return false;
    TSource source {file, control};
    std::unique_ptr<opj_stream_t, TStreamDeleter> stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    std::unique_ptr<opj_codec_t, TCodecDeleter> codec(opj_create_decompress(format));
    if (!stream || !codec)
        return false;
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), OPJ_UINT64(file.size()));
    opj_stream_set_read_function(stream.get(), StreamRead);
    opj_stream_set_skip_function(stream.get(), StreamSkip);
    opj_stream_set_seek_function(stream.get(), StreamSeek);
    opj_set_info_handler(codec.get(), Quiet, nullptr);
    opj_set_warning_handler(codec.get(), Quiet, nullptr);
    opj_set_error_handler(codec.get(), Quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return false;
    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header)) {
        opj_image_destroy(header);
        return false;
    }
    std::unique_ptr<opj_image_t, TImageDeleter> image(header);
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0)
        return false;
    const std::uint32_t width = image->x1 - image->x0;
    const std::uint32_t height = image->y1 - image->y0;
    if (width > kMaxDimension || height > kMaxDimension)
        return false;

    // The fewest resolution levels any component has in the main header or a tile's, and the code
    // blocks and packets they make in the main header's style and in those of the tile-part headers
    // (the decoder reads these only as it comes to each tile, and builds each tile's structures as
    // they say).
    unsigned levels = OPJ_J2K_MAXRLVLS;
    const std::uint64_t maxCodeBlocks = std::max(kMaxCodeBlocks, std::uint64_t(file.size()) / kFileBytesPerCodeBlock);
    TTileCost cost {maxCodeBlocks + 1, kMaxPackets + 1};
    const qint64 position = file.pos();
    const qint64 start = CodestreamStart(file, format);
    if (opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get())) {
        if (start >= 0)
            cost = CodestreamCost(file, start, *info, *image, std::max(maxCodeBlocks, kMaxPackets), levels);
        opj_destroy_cstr_info(&info);
    }
    if (cost.codeBlocks > maxCodeBlocks || cost.packets > kMaxPackets || !file.seek(position))
        return false;
    levels = std::max(levels, 1u);
    const std::uint32_t wantWidth = std::min<std::uint32_t>(width, std::uint32_t(std::max(minWidth, 1)));
    const std::uint32_t wantHeight = std::min<std::uint32_t>(height, std::uint32_t(std::max(minHeight, 1)));
    unsigned reduce = 0;
    while (reduce + 1 < levels && Reduced(width, reduce + 1) >= wantWidth && Reduced(height, reduce + 1) >= wantHeight)
        ++reduce;
    // The samples the decoder will keep, every component at its own size; and the bitmap.
    std::uint64_t samples = 0;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
        samples += ComponentSamples(*image, image->comps[c], reduce);
    const bool whole = wantWidth == width && wantHeight == height;
    const std::uint64_t allowed =
        whole ? std::max(kFreeSamples, std::uint64_t(file.size()) * kSamplesPerFileByte) : kFreeSamples;
    if (samples > allowed || samples > control.MaxPixels * kSamplesPerPixel
        || !control.SizeAllowed(Reduced(width, reduce), Reduced(height, reduce)))
        return false;
    if (reduce > 0 && !opj_set_decoded_resolution_factor(codec.get(), reduce))
        return false;
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get())
        || control.Aborted())
        return false;

    const opj_image_comp_t& first = image->comps[0];
    if (image->color_space == OPJ_CLRSPC_CMYK || image->color_space == OPJ_CLRSPC_EYCC)
        return false;
    const bool colour = image->numcomps >= 3 && image->color_space != OPJ_CLRSPC_GRAY;
    const unsigned used = colour ? 3 : 1;
    // Three components whose second is sampled more coarsely than the first are luma and chroma,
    // whatever the file says (as OpenJPEG's own tools take them).
    const bool ycc = colour
        && (image->color_space == OPJ_CLRSPC_SYCC
            || (image->numcomps == 3 && first.dx == first.dy && image->comps[1].dx != 1));
    if (first.w == 0 || first.h == 0 || first.w > kMaxDimension || first.h > kMaxDimension)
        return false;
    // Each component's column and row for each pixel of the first one's grid.
    std::vector<std::uint32_t> columns[3], rows[3];
    for (unsigned c = 0; c < used; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.data == nullptr || comp.w == 0 || comp.h == 0 || comp.prec < 1 || comp.prec > 16
            || (ycc && comp.prec != first.prec) || first.dx == 0 || first.dy == 0 || comp.dx % first.dx != 0
            || comp.dy % first.dy != 0)
            return false;
        const std::uint32_t rx = comp.dx / first.dx, ry = comp.dy / first.dy;
        columns[c] = SampleIndex(first.w, comp.w, rx, std::int64_t(rx) * comp.x0 - first.x0);
        rows[c] = SampleIndex(first.h, comp.h, ry, std::int64_t(ry) * comp.y0 - first.y0);
    }
    QImage picture(int(first.w), int(first.h), QImage::Format_BGR888);
    if (picture.isNull())
        return false;
    const unsigned c1 = colour ? 1 : 0, c2 = colour ? 2 : 0;
    const TSampler s0(image->comps[0]), s1(image->comps[c1]), s2(image->comps[c2]);
    const int half = 1 << (first.prec - 1), top = (1 << first.prec) - 1;
    const int shift = first.prec > 8 ? int(first.prec) - 8 : 0;
    for (int y = 0; y < picture.height(); ++y) {
        if (control.Aborted())
            return false;
        std::uint8_t* line = picture.scanLine(y);
        const std::size_t row0 = std::size_t(rows[0][std::size_t(y)]) * image->comps[0].w;
        const std::size_t row1 = std::size_t(rows[c1][std::size_t(y)]) * image->comps[c1].w;
        const std::size_t row2 = std::size_t(rows[c2][std::size_t(y)]) * image->comps[c2].w;
        for (int x = 0; x < picture.width(); ++x, line += 3) {
            const std::size_t i0 = row0 + columns[0][std::size_t(x)];
            const std::size_t i1 = row1 + columns[c1][std::size_t(x)];
            const std::size_t i2 = row2 + columns[c2][std::size_t(x)];
            if (ycc) {
                int r, g, b;
                YccToRgb(image->comps[0].data[i0], image->comps[1].data[i1], image->comps[2].data[i2], half, top, r, g, b);
                line[2] = std::uint8_t(first.prec >= 8 ? r >> shift : r * 255 / top);
                line[1] = std::uint8_t(first.prec >= 8 ? g >> shift : g * 255 / top);
                line[0] = std::uint8_t(first.prec >= 8 ? b >> shift : b * 255 / top);
            } else {
                line[2] = std::uint8_t(s0(i0));
                line[1] = std::uint8_t(s1(i1));
                line[0] = std::uint8_t(s2(i2));
            }
        }
    }
    bitmap = std::move(picture);
    pictureSize = QSize(int(width), int(height));
    return true;
}
