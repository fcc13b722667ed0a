#include "metadata/ContainerMetadata.h"

// The container walks come with the container work; until then each reports nothing found.

void ReadCrwMetadata(TExifFile&, std::int64_t, int&, TMakerResult& result, int&, int&) { result = TMakerResult(); }

int FindCrwPreview(TExifFile&, bool, std::int64_t, std::int64_t&, std::int64_t&, std::int64_t) { return 0; }

void ReadX3f(TExifFile&, QImage&, bool& loaded, TMakerResult& result, int&, int&, int)
{
    loaded = false;
    result = TMakerResult();
}

void ReadQuickTime(TExifFile&, bool, std::int64_t, TMakerResult& result) { result = TMakerResult(); }

void ReadAvi(TExifFile&, bool, std::int64_t, TMakerResult& result) { result = TMakerResult(); }
