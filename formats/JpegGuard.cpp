#include "formats/JpegGuard.h"

#include <QIODevice>

#include <algorithm>
#include <type_traits>

#include <jerror.h>

namespace {

[[noreturn]] void ErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegErrorManager*>(info->err)->jump, 1);
}

void OutputMessage(j_common_ptr) {}

void EmitMessage(j_common_ptr, int) {}

static_assert(std::is_standard_layout_v<TJpegScanMonitor>);
static_assert(offsetof(TJpegScanMonitor, pub) == 0);

std::uint64_t ComponentBlocks(const jpeg_component_info& component)
{
    return std::uint64_t(component.width_in_blocks) * component.height_in_blocks;
}

std::uint64_t FrameBlocks(const jpeg_decompress_struct& info)
{
    std::uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c)
        blocks += ComponentBlocks(info.comp_info[c]);
    return blocks;
}

// Called by the library as it reads each row of coefficient blocks: fails the file once it has more
// scans than kJpegMaxScans or its scans pass over more blocks than the budget allows.
void CheckScans(j_common_ptr common)
{
    if (!common->is_decompressor)
        return;
    const auto info = reinterpret_cast<j_decompress_ptr>(common);
    auto* monitor = reinterpret_cast<TJpegScanMonitor*>(info->progress);
    if (info->input_scan_number > kJpegMaxScans)
        ERREXIT(info, JERR_NOT_COMPILED);
    if (info->input_scan_number == monitor->scan)
        return;
    monitor->scan = info->input_scan_number;
    const std::uint64_t frame = FrameBlocks(*info);
    for (int c = 0; c < info->comps_in_scan && c < MAX_COMPS_IN_SCAN; ++c)
        if (info->cur_comp_info[c] != nullptr)
            monitor->blocks += ComponentBlocks(*info->cur_comp_info[c]);
    if (monitor->blocks > std::max(frame * kJpegScanBudget, kJpegMinScanBlocks))
        ERREXIT(info, JERR_NOT_COMPILED);
}

// True when Bytes of file can hold the blocks of the frame whose header was read (see
// kJpegFreeArithmeticBlocks); any size is taken when Bytes is not known.
bool HoldsItsBlocks(const jpeg_decompress_struct& info, std::uint64_t bytes)
{
    if (bytes == 0)
        return true;
    const std::uint64_t blocks = FrameBlocks(info);
    if (!info.arith_code)
        return bytes >= blocks / 8;
    return blocks <= kJpegFreeArithmeticBlocks || bytes >= blocks / kJpegArithmeticBlocksPerByte;
}

// The bytes of a data source from the start of the JPEG, one at a time, and skips over them.
class TSourceBytes {
public:
    explicit TSourceBytes(const TJpegDecompressor& d) : m_data(d.sourceData), m_device(d.sourceDevice), m_size(d.sourceBytes)
    {
        if (m_device)
            m_restore = m_device->pos();
    }
    ~TSourceBytes()
    {
        if (m_device)
            m_device->seek(m_restore);
    }
    TSourceBytes(const TSourceBytes&) = delete;
    TSourceBytes& operator=(const TSourceBytes&) = delete;

    bool Known() const { return m_size > 0 && (m_data != nullptr || m_device != nullptr); }
    // The next byte, or -1 at the end.
    int Next()
    {
        if (m_at >= m_size)
            return -1;
        if (m_data)
            return m_data[m_at++];
        if (m_chunkAt >= m_chunk.size()) {
            m_chunk.resize(64 * 1024);
            const qint64 got = m_device->read(reinterpret_cast<char*>(m_chunk.data()), qint64(m_chunk.size()));
            if (got <= 0)
                return m_at = m_size, -1;
            m_chunk.resize(std::size_t(got));
            m_chunkAt = 0;
        }
        ++m_at;
        return m_chunk[m_chunkAt++];
    }
    void Skip(std::uint64_t count)
    {
        const std::uint64_t buffered = m_device ? m_chunk.size() - m_chunkAt : 0;
        if (count <= buffered) {
            m_chunkAt += count;
        } else if (m_device) {
            m_chunk.clear();
            m_chunkAt = 0;
            if (!m_device->seek(m_start + qint64(std::min(m_at + count, m_size))))
                count = m_size;
        }
        m_at = std::min(m_at + count, m_size);
    }
    void Begin(std::int64_t start)
    {
        m_start = start;
        if (m_device)
            m_device->seek(start);
    }

private:
    const unsigned char* m_data;
    QIODevice* m_device;
    std::uint64_t m_size;
    std::uint64_t m_at = 0;
    std::int64_t m_start = 0;
    qint64 m_restore = 0;
    std::vector<unsigned char> m_chunk;
    std::size_t m_chunkAt = 0;
};

// True when the scans of the progressive file whose header was read stay within the budget that
// CheckScans holds the decode to: its markers are walked (segments by their lengths, the coded data
// of each scan to the next marker) and each scan's components counted. Any file whose bytes are not
// known passes; the decode's own check still holds.
bool ScansWithinBudget(const TJpegDecompressor& decompressor)
{
    const jpeg_decompress_struct& info = decompressor.info;
    TSourceBytes bytes(decompressor);
    if (!info.progressive_mode || !bytes.Known())
        return true;
    bytes.Begin(decompressor.sourceStart);
    const std::uint64_t budget = std::max(FrameBlocks(info) * kJpegScanBudget, kJpegMinScanBlocks);
    std::uint64_t blocks = 0;
    int scans = 0;
    int c = bytes.Next();
    while (c >= 0) {
        if (c != 0xFF) {
            c = bytes.Next();
            continue;
        }
        int marker = bytes.Next();
        while (marker == 0xFF)
            marker = bytes.Next();
        if (marker < 0 || marker == JPEG_EOI)
            break;
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7)) {
            c = bytes.Next();  // coded data, or a marker without a length
            continue;
        }
        const int high = bytes.Next(), low = bytes.Next();
        if (high < 0 || low < 0)
            break;
        const int length = high << 8 | low;
        if (length < 2)
            break;
        if (marker != 0xDA) {  // not a scan
            bytes.Skip(std::uint64_t(length - 2));
            c = bytes.Next();
            continue;
        }
        if (++scans > kJpegMaxScans)
            return false;
        const int count = bytes.Next();
        for (int i = 0; i < count && i < MAX_COMPS_IN_SCAN; ++i) {
            const int id = bytes.Next();
            bytes.Next();  // the tables
            for (int k = 0; k < info.num_components; ++k)
                if (info.comp_info[k].component_id == id)
                    blocks += ComponentBlocks(info.comp_info[k]);
        }
        if (blocks > budget)
            return false;
        bytes.Skip(std::uint64_t(std::max(0, length - 3 - 2 * std::min(std::max(count, 0), MAX_COMPS_IN_SCAN))));
        c = bytes.Next();  // the scan's coded data follows, up to the next marker
    }
    return true;
}

bool ReadHeader(TJpegDecompressor& decompressor)
{
    if (setjmp(decompressor.error.jump))
        return false;
    return jpeg_read_header(&decompressor.info, TRUE) == JPEG_HEADER_OK;
}

// The guarded create; the other guarded calls are below, outside this namespace.
bool GuardedCreate(TJpegDecompressor& decompressor)
{
    if (setjmp(decompressor.error.jump))
        return false;
    jpeg_create_decompress(&decompressor.info);
    return true;
}

// libjpeg's pointer to the source manager is a pointer to our source, whose first member it is.
static_assert(std::is_standard_layout_v<TJpegDeviceSource>);
static_assert(offsetof(TJpegDeviceSource, pub) == 0);

TJpegDeviceSource* SourceOf(j_decompress_ptr info)
{
    return reinterpret_cast<TJpegDeviceSource*>(info->src);
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info)
{
    TJpegDeviceSource* source = SourceOf(info);
    const qint64 got = source->device->read(reinterpret_cast<char*>(source->buffer.data()),
                                            static_cast<qint64>(source->buffer.size()));
    if (got <= 0) {
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->pub.bytes_in_buffer = 2;
        WARNMS(info, JWRN_JPEG_EOF);
    } else {
        source->pub.bytes_in_buffer = static_cast<std::size_t>(got);
    }
    source->pub.next_input_byte = source->buffer.data();
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* source = info->src;
    while (static_cast<std::size_t>(count) > source->bytes_in_buffer) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillInput(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

}  // namespace

TJpegDecompressor::TJpegDecompressor()
{
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = ErrorExit;
    error.pub.output_message = OutputMessage;
    error.pub.emit_message = EmitMessage;
    monitor.pub.progress_monitor = CheckScans;
}

TJpegDecompressor::~TJpegDecompressor()
{
    if (created)
        jpeg_destroy_decompress(&info);
}

bool TJpegDecompressor::Create(long maxMemory)
{
    created = GuardedCreate(*this);
    if (!created)
        return false;
    if (maxMemory > 0)
        info.mem->max_memory_to_use = maxMemory;
    info.progress = &monitor.pub;
    return true;
}

bool GuardedJpegMemorySource(TJpegDecompressor& decompressor, const unsigned char* data, unsigned long size)
{
    if (setjmp(decompressor.error.jump))
        return false;
    jpeg_mem_src(&decompressor.info, data, size);
    decompressor.sourceBytes = size;
    decompressor.sourceData = data;
    return true;
}

bool GuardedJpegReadHeader(TJpegDecompressor& decompressor)
{
    return ReadHeader(decompressor) && HoldsItsBlocks(decompressor.info, decompressor.sourceBytes)
        && ScansWithinBudget(decompressor);
}

bool GuardedJpegCalcOutput(TJpegDecompressor& decompressor)
{
    if (setjmp(decompressor.error.jump))
        return false;
    jpeg_calc_output_dimensions(&decompressor.info);
    return true;
}

bool GuardedJpegStart(TJpegDecompressor& decompressor)
{
    if (setjmp(decompressor.error.jump))
        return false;
    return jpeg_start_decompress(&decompressor.info) == TRUE;
}

JDIMENSION GuardedJpegReadRows(TJpegDecompressor& decompressor, JSAMPARRAY rows, JDIMENSION count)
{
    if (setjmp(decompressor.error.jump))
        return 0;
    return jpeg_read_scanlines(&decompressor.info, rows, count);
}

bool GuardedJpegFinish(TJpegDecompressor& decompressor)
{
    if (setjmp(decompressor.error.jump))
        return false;
    return jpeg_finish_decompress(&decompressor.info) == TRUE;
}

TJpegDeviceSource::TJpegDeviceSource(QIODevice& device, std::size_t chunkBytes)
    : device(&device)
    , buffer(std::max<std::size_t>(chunkBytes, 2))  // room for the end-of-image marker at least
{
    pub.init_source = InitSource;
    pub.fill_input_buffer = FillInput;
    pub.skip_input_data = SkipInput;
    pub.resync_to_restart = jpeg_resync_to_restart;
    pub.term_source = TermSource;
}

void TJpegDeviceSource::Attach(TJpegDecompressor& decompressor)
{
    decompressor.info.src = &pub;
    decompressor.sourceBytes =
        device->isSequential() ? 0 : std::uint64_t(std::max<qint64>(device->size() - device->pos(), 1));
    decompressor.sourceDevice = device->isSequential() ? nullptr : device;
    decompressor.sourceStart = device->pos();
}
