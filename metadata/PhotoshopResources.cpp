#include "metadata/PhotoshopResources.h"

void ReadPsdHeader(TExifFile& f, bool intel, std::int64_t position, TPsdHeader& header)
{
    header = TPsdHeader();
    f.Seek(position);
    if (ReadRawText(f, 4) != "8BPS" || ReadWord(f, intel) != 1)
        return;
    f.Skip(6);
    TPsdHeader h;
    h.Channels = ReadWord(f, intel);
    h.Height = static_cast<int>(ReadUInt(f, intel, 4) & 0xFFFF);
    h.Width = static_cast<int>(ReadUInt(f, intel, 4) & 0xFFFF);
    h.Depth = ReadWord(f, intel);
    h.Mode = ReadWord(f, intel);
    f.Skip(ReadUInt(f, intel, 4) & 0xFFFF);
    h.ResourceLength = ReadUInt(f, intel, 4);
    if (h.ResourceLength != 0)
        h.ResourceOffset = f.Position();
    header = h;
}

// The resource walks come with the Photoshop work; until then no thumbnail is found.
bool ScanPhotoshopResources(TExifFile&, bool, std::int64_t, std::int64_t&, std::int64_t&, int, std::int64_t&,
                            std::int64_t&, std::int64_t&, QImage&, std::int64_t)
{
    return false;
}

bool ReadPhotoshopThumbnail(TExifFile&, bool, std::int64_t, std::int64_t&, std::int64_t&, QImage&, std::int64_t)
{
    return false;
}

void ReadPhotoshopResources(TExifFile&, bool, std::int64_t, TMakerResult& result, int, std::int64_t)
{
    result = TMakerResult();
}

void ReadIptcRecords(TExifFile&, bool, std::int64_t, TMakerResult& result, std::int64_t) { result = TMakerResult(); }
