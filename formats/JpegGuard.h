#pragma once
// The guarded libjpeg layer the JPEG readers share: a decompressor whose fatal errors come back as
// a false return instead of ending the program, the guarded library calls, and a data source
// reading a QIODevice.
//
// libjpeg reports a fatal error through error_exit, which must not return: ours jumps back to the
// setjmp of the guarded call that is running. Only libjpeg's C frames, the source callbacks below
// and the guard's own frame lie between the setjmp and the longjmp, and none of them holds anything
// with a destructor. Keep it so: a new guarded call arms the jump and makes exactly one library
// call, and a new source callback keeps no object with a destructor in its frame. Everything with
// a destructor (the decompressor, the source, the bitmap) lives in the caller, outside the jump.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <vector>

#include <jpeglib.h>

class QIODevice;

// A hostile progressive file can hold thousands of tiny scans, each one a pass over the whole
// coefficient buffer; real files have about ten. A file with more scans than this fails.
constexpr int kJpegMaxScans = 500;
// Each scan costs a pass over the coefficient blocks of its components, so the scan count alone does
// not bound the work: a large frame with a few hundred scans takes seconds. The blocks all scans
// pass over may come to this many times the frame's blocks (the usual scripts of encoders pass five
// to six times), or to kJpegMinScanBlocks for a small frame; a file that needs more fails as soon as
// the scan that passes the budget starts, before the output is made. The loader, the thumbnail
// maker and the folder list each decode a progressive file whole.
constexpr std::uint64_t kJpegScanBudget = 12;
constexpr std::uint64_t kJpegMinScanBlocks = std::uint64_t(4) << 20;
// A file must hold data enough for the 8 x 8 blocks its frame declares before anything is decoded,
// or a few hundred bytes that declare 14000 x 14000 pixels cost the whole bitmap (and for a
// progressive file all the coefficients) before the missing data shows. A Huffman-coded block takes
// at least one bit of the file (a baseline block two, a progressive one one in its first DC scan).
// Arithmetic coding has no such floor: a flat picture of any size codes in a hundred bytes. Up to
// kJpegFreeArithmeticBlocks blocks (a 44-megapixel colour picture, or 64 megapixels of grey) it may
// hold what it likes; a larger one needs a byte for every kJpegArithmeticBlocksPerByte blocks, which
// a photograph holds many times over.
constexpr std::uint64_t kJpegFreeArithmeticBlocks = std::uint64_t(1) << 20;
constexpr std::uint64_t kJpegArithmeticBlocksPerByte = 64;

// The progress monitor that enforces the limits above for one decompressor.
struct TJpegScanMonitor {
    jpeg_progress_mgr pub {};  // first, so that libjpeg's pointer to it is a pointer to the monitor
    int scan = 0;              // the input scan last counted
    std::uint64_t blocks = 0;  // blocks of the scans counted so far
};

// libjpeg's error manager with the jump target of the guarded call that is running. Prints nothing.
struct TJpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// One decompressor with our error manager and scan limits; destroyed with the object.
struct TJpegDecompressor {
    jpeg_decompress_struct info {};
    TJpegErrorManager error {};
    TJpegScanMonitor monitor {};
    bool created = false;
    // Bytes the data source holds from the start of the JPEG, 0 when not known; set by the sources,
    // which also say where those bytes are: in memory, or in a device from a position on.
    std::uint64_t sourceBytes = 0;
    const unsigned char* sourceData = nullptr;
    QIODevice* sourceDevice = nullptr;
    std::int64_t sourceStart = 0;

    TJpegDecompressor();
    ~TJpegDecompressor();
    TJpegDecompressor(const TJpegDecompressor&) = delete;
    TJpegDecompressor& operator=(const TJpegDecompressor&) = delete;

    // Creates the library's decompressor and arms the scan limits. With MaxMemory above 0 the
    // library's working memory is bounded by it; 0 leaves the library's default. False on failure.
    bool Create(long maxMemory = 0);
};

// Each guarded call arms the jump, makes one library call and reports whether it came back without
// a fatal error. All of them need a decompressor whose Create succeeded.
bool GuardedJpegMemorySource(TJpegDecompressor& decompressor, const unsigned char* data, unsigned long size);
// False also when the header is not complete (jpeg_read_header did not return JPEG_HEADER_OK), the
// source cannot hold the blocks its frame declares (see kJpegFreeArithmeticBlocks), or the scans of
// a progressive file would pass the budget (kJpegScanBudget): they are counted from the file's
// markers before the library sets up its coefficients.
bool GuardedJpegReadHeader(TJpegDecompressor& decompressor);
bool GuardedJpegCalcOutput(TJpegDecompressor& decompressor);
bool GuardedJpegStart(TJpegDecompressor& decompressor);
// Rows read, or 0 on a fatal error (the sources never suspend, so 0 rows means failure too).
JDIMENSION GuardedJpegReadRows(TJpegDecompressor& decompressor, JSAMPARRAY rows, JDIMENSION count);
bool GuardedJpegFinish(TJpegDecompressor& decompressor);

// A data source reading Device in chunks of ChunkBytes from its current position; it may read past
// the end of the JPEG by up to one chunk. The end of the data reads as an end-of-image marker, as
// libjpeg's own sources do, so a truncated picture is decoded as far as it goes. Must outlive the
// decompressor it is attached to.
struct TJpegDeviceSource {
    jpeg_source_mgr pub {};  // first, so that libjpeg's pointer to it is a pointer to the source
    QIODevice* device = nullptr;
    std::vector<JOCTET> buffer;

    TJpegDeviceSource(QIODevice& device, std::size_t chunkBytes);
    TJpegDeviceSource(const TJpegDeviceSource&) = delete;
    TJpegDeviceSource& operator=(const TJpegDeviceSource&) = delete;

    // Makes this the data source of Decompressor, whose Create succeeded.
    void Attach(TJpegDecompressor& decompressor);
};
