// tiff_write IN OUT [packbits]: reads the first page of the TIFF IN as the picture view does and saves
// it as the new TIFF file OUT (replacing it) with the viewer's TIFF writer, uncompressed or PackBits:
// the same work as libtiff's `tiffcp -c none|packbits IN OUT`, for the TIFF write benchmark. Exit
// status 1 when the page cannot be read or the file cannot be written.
#include "metadata/TiffReader.h"
#include "metadata/TiffWriter.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "packbits") != 0)) {
        std::fprintf(stderr, "usage: tiff_write IN OUT [packbits]\n");
        return 2;
    }
    QImage bitmap;
    if (!LoadTiffFile(QString::fromLocal8Bit(argv[1]), bitmap, false))
        return 1;
    TTiffParams params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.Photometric = 2;
    params.Compression = argc == 4 ? 8 : 0;
    params.DpiX = params.DpiY = 72;
    std::atomic<bool> aborting {false};
    TDecodeProgress progress;
    progress.Aborting = &aborting;
    const TSafeResult r =
        SaveTiffFile(QString::fromLocal8Bit(argv[2]), bitmap, false, true, params, progress);
    if (!r.Ok()) {
        std::fprintf(stderr, "%s\n", r.Message.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
