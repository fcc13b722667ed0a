/*
 * Maps a RAW file extension to the function that loads that format's embedded preview into a
 * QImage. Each of the eight loaders here returns false, so a caller that gets a loader still finds
 * no preview.
 */
#include "metadata/RawPreview.h"

// The format walks come with the RAW work; until then no preview is found.

bool LoadCrwPreview(const QString&, QImage&, TPreviewSize) { return false; }
bool LoadRafPreview(const QString&, QImage&, TPreviewSize) { return false; }
bool LoadNefPreview(const QString&, QImage&, TPreviewSize) { return false; }
bool LoadPefPreview(const QString&, QImage&, TPreviewSize) { return false; }
bool LoadSrfPreview(const QString&, QImage&, TPreviewSize) { return false; }
bool LoadErfPreview(const QString&, QImage&, TPreviewSize) { return false; }
bool LoadMrwPreview(const QString&, QImage&, TPreviewSize) { return false; }
bool LoadX3fPreview(const QString&, QImage&, TPreviewSize) { return false; }

// Exact, case-sensitive match against lower-case extensions without a dot, such as "nef". Any
// other text, "NEF" included, gives nullptr.
TRawPreviewLoader RawPreviewLoader(const QString& ext)
{
    static const struct {
        const char* ext;
        TRawPreviewLoader loader;
    } kLoaders[] = {{"x3f", LoadX3fPreview}, {"srf", LoadSrfPreview}, {"pef", LoadPefPreview},
                    {"mrw", LoadMrwPreview}, {"erf", LoadErfPreview}, {"nef", LoadNefPreview},
                    {"raf", LoadRafPreview}, {"crw", LoadCrwPreview}};
    for (const auto& l : kLoaders)
        if (ext == QLatin1String(l.ext))
            return l.loader;
    return nullptr;
}
