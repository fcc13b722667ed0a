#include "metadata/TiffReader.h"

// The page walk and the strip decoders come with the TIFF work; until then every page is refused.

void ReadTiffStream(QImage&, TExifFile&, std::int64_t, int& pageCount, TTiffParams&, TDecodeProgress& progress, bool,
                    bool)
{
    pageCount = 0;
    if (progress.Aborting != nullptr)
        progress.Aborting->store(true);
}

bool LoadTiffFile(const QString&, QImage&, bool, const TReadControl&) { return false; }
