#pragma once
// The rotatable 3-D L*a*b* point cloud: about 100 sampled rows of a picture as points in (a*, L', b*)
// with L' = (L* - 50)·2, plus a ring of 180 saturated hues, projected with three turns and a
// perspective division. Dragging only re-projects the stored points.
#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <vector>

struct TCloudPoint {
    float L, A, B;          // L' (-100..100 for L* 0..100), a*, b*
    std::uint32_t Colour;   // ARGB
};

struct TLabCloud {
    std::vector<TCloudPoint> Points; // the picture's samples, then the 180 hue-ring points
    bool Built = false;
    double Sin[256] = {}, Cos[256] = {}; // of i/255 × 359 degrees
    double Eye = 500.0;
    double Scale = 1.0;   // min(bitmap width, height) / 250, set by each drawing
    QSize Size;           // the bitmap's size at the last drawing
    int Alpha = 190, Beta = 260, Gamma = 88; // view angles in degrees

    void FillTables();
    // The table index of an angle: angles are taken modulo 360 first, so the index is 0..255.
    static int AngleIndex(int degrees);
};

// Samples every step-th row and column (step = Trunc(height / 100), at least 1) into Points, then
// appends the hue ring, and marks the cloud built; the caller then draws it. Mode 1 reads raw YCbCr
// pixels, any other mode RGB ones (Format_BGR888; a null or other source gives the ring alone).
// Progress gets the sampled row's index in the source after every sample.
void BuildLabCloud(TLabCloud& cloud, const QImage& source, int mode, std::uint8_t space,
                   const std::function<void(int)>& progress = {});
// (P1, P2, P3) = (a*, L', b*) seen at the table indices A, B, C (0..255, clamped), in the bitmap of the
// last drawing. Depth 0 has no image and gives the centre; callers skip points with Depth <= 1.
void ProjectLabPointF(const TLabCloud& cloud, int a, int b, int c, float p1, float p2, float p3, float& x,
                      float& y, float& depth);
// The same with X and Y rounded down to whole pixels.
void ProjectLabPoint(const TLabCloud& cloud, int a, int b, int c, float p1, float p2, float p3, int& x, int& y,
                     float& depth);
// Draws the cloud into Bitmap (Format_ARGB32, already of the panel's size) over opaque black: axes,
// labels, then each point as a blended sub-pixel dot (points at or behind the eye are skipped).
// Without a selected decode ("Not Selected") only the message, centred in Frame. Nothing when the
// cloud is not built.
void DrawLabCloud(TLabCloud& cloud, QImage& bitmap, bool anySelected, const QSize& frame);
