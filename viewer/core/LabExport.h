#pragma once
// The L*a*b* export of a JPEG picture: its stored Y, Cb and Cr values, converted pixel by pixel to
// RGB and on to CIE L*a*b* (sRGB adapted to D50), written as an uncompressed Lab Photoshop file
// with 8 or 16 bits per channel.
#include "viewer/core/LabPsd.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

struct TLabSample {
    std::uint16_t L = 0;
    std::uint16_t a = 0;
    std::uint16_t b = 0;
};

// Value as a sample: below 0 (or not a number) 0, above Max Max, else its fraction cut off.
std::uint16_t LabSampleValue(double value, int max);

// One raw pixel's samples. 8 bits: L* / 100 x 255, a* + 128, b* + 128; 16 bits: L* / 100 x 255 x 255,
// a* x 255 + 32640, b* x 255 + 32640; each made a sample by LabSampleValue.
TLabSample LabSample(std::uint8_t Y, std::uint8_t Cb, std::uint8_t Cr, bool bits16);

// Converts raw YCbCr rows into the planes of a TLabPsd. Every pixel gets LabSample's samples: a
// colour met before takes those computed for it then (a photograph holds far fewer colours than
// pixels), so the planes are exactly LabSample's whatever the order. The rows of one call are
// shared out over the processors the process may use.
class TLabConverter {
public:
    explicit TLabConverter(TLabPsd& psd);
    ~TLabConverter();
    TLabConverter(const TLabConverter&) = delete;
    TLabConverter& operator=(const TLabConverter&) = delete;

    // Rows[0] to Rows[Count - 1] are the picture's rows First to First + Count - 1, each Width x 3
    // bytes of Y, Cb, Cr.
    void ConvertRows(const uchar* const* rows, int first, int count);

private:
    TLabSample Sample(std::uint8_t Y, std::uint8_t Cb, std::uint8_t Cr);
    TLabPsd& m_psd;
    std::uint64_t* m_known = nullptr; // the samples of every colour met, by colour; 0 = not yet
};

// The file name the export proposes for Path: its extension replaced by ".psd" (added when it has
// none).
QString LabTargetName(const QString& path);

// Where one export goes. An empty Path skips the picture; Replace lets an existing file be replaced.
struct TLabTarget {
    QString Path;
    bool Replace = false;
};

struct TLabExportResult {
    enum TOutcome { Written, Skipped, Failed, Stopped };
    TOutcome Outcome = Failed;
    QString Target;  // the file written
    QString Message; // why it failed, for the user
};

// Exports the JPEG at Source: opens it and reads its header, asks ChooseTarget where the file goes
// (only once the picture has proved convertible), converts it and writes the file. A failure leaves
// no file behind and the target as it was; the source is never written over. Stop is read between
// blocks of rows. Progress gets the percent done in steps of 5.
TLabExportResult ExportLab(const QString& source, bool bits16, const std::function<TLabTarget()>& chooseTarget,
                           const std::atomic<bool>* stop = nullptr,
                           const std::function<void(int percent)>& progress = {});
