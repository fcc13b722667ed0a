// tiff_write IN OUT [none|packbits|g3|g3:2d|g4]: reads the first page of the TIFF IN and saves it as
// the new TIFF file OUT (replacing it) with the viewer's TIFF writer, through a temporary file that
// is flushed and renamed into place: the same work as libtiff's `tiffcp -c <coding> IN OUT`, for the
// TIFF write benchmark. none (the default) and packbits give a 24-bit RGB page; the fax codings
// (Group 3, Group 3 two-dimensional, Group 4) a bilevel page, which stays one bit a pixel from the
// reader to the writer. Exit status 1 when the page cannot be read or the file cannot be written.
#include "metadata/TiffReader.h"
#include "metadata/TiffWriter.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    struct TCoding {
        const char* Name;
        int Compression;  // the writer's code
        bool Bilevel;
    };
    static const TCoding kCodings[] = {
        {"none", 0, false}, {"packbits", 8, false}, {"g3", 2, true}, {"g3:2d", 3, true}, {"g4", 4, true},
    };
    const TCoding* coding = argc == 3 ? &kCodings[0] : nullptr;
    for (const TCoding& c : kCodings)
        if (argc == 4 && std::strcmp(argv[3], c.Name) == 0)
            coding = &c;
    if (coding == nullptr) {
        std::fprintf(stderr, "usage: tiff_write IN OUT [none|packbits|g3|g3:2d|g4]\n");
        return 2;
    }
    QImage bitmap;
    if (!LoadTiffPage(QString::fromLocal8Bit(argv[1]), bitmap))
        return 1;
    TTiffParams params;
    params.BitsPerSample = coding->Bilevel ? 1 : 8;
    params.SamplesPerPixel = coding->Bilevel ? 1 : 3;
    params.Photometric = coding->Bilevel ? 0 : 2;
    params.Compression = coding->Compression;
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
