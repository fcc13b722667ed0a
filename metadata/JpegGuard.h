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
// pass over may come to this many times the frame's blocks (a camera's progressive file passes
// about five times), or to kJpegMinScanBlocks for a small frame; a file that needs more fails as
// soon as the scan that passes the budget starts, before the output is made.
constexpr std::uint64_t kJpegScanBudget = 30;
constexpr std::uint64_t kJpegMinScanBlocks = std::uint64_t(4) << 20;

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
// False also when the header is not complete (jpeg_read_header did not return JPEG_HEADER_OK).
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
