#pragma once
// Colour management of the shown picture through Little CMS: the profiles of the system's colour
// folders, the built-in input profiles, the choice of a picture's input profile, and one cached
// BGR-to-BGR transform that converts a 24-bit bitmap row by row. Nothing here touches a widget, so
// the conversion runs on a worker; a transform may be used by several threads at once.
#include "metadata/ExifData.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The colour-management settings the main window keeps.
struct TCmsSettings {
    QString InputProfileName;   // "" = built-in sRGB, "NTSC", "AdobeRGB", else an ICC file's path
    QString OutputProfileName;  // "" = built-in sRGB, else an ICC file's path
    bool EnableICM = false;     // colour-manage every picture on opening
    bool UseICC = true;         // prefer a profile embedded in the picture file
    bool UseMaker = true;       // take the maker note's Adobe RGB hint
    bool UseWB = true;          // black-point compensation
    int ICCMatch = 0;           // rendering intent 0..3: perceptual, relative, saturation, absolute
};

// Device-class mask bits of the profile menus.
enum : std::uint8_t {
    dcInput = 1,       // 'scnr'
    dcDisplay = 2,     // 'mntr'
    dcColourSpace = 4, // 'spac'
    dcOutput = 8,      // 'prtr'
    dcAbstract = 0x10, // 'abst'
};

// True when the ICC device-class signature is one whose bit Mask has.
bool DeviceClassMatches(std::uint32_t deviceClass, std::uint8_t mask);

// The folders profiles are looked for in: /usr/share/color/icc, ~/.local/share/icc and ~/.color/icc
// (their subfolders too), those that exist.
QStringList SystemColourFolders();

struct TProfileEntry {
    QString Path;
    QString Description;
};

// Every RGB profile (".icc" or ".icm") in Folders and their subfolders whose device class fits Mask,
// sorted by description, then path. Files that are not readable profiles are passed over.
std::vector<TProfileEntry> ListProfiles(std::uint8_t mask, const QStringList& folders = SystemColourFolders());

// An open Little CMS profile, closed with its last owner.
using TCmsProfile = std::shared_ptr<void>;

// The built-in input profiles: "" sRGB, "NTSC" and "AdobeRGB" (gamma 2.2 on all channels). Null for
// any other name.
TCmsProfile BuiltInProfile(const QString& name);
// The profile in a file (read whole; a file over 64 MiB or not a regular file is refused); null when
// it cannot be read.
TCmsProfile ProfileFromFile(const QString& path);
// The profile in Bytes; null when Little CMS refuses them.
TCmsProfile ProfileFromBytes(const QByteArray& bytes);
// The profile's colour space and device class signatures (0 for a null profile).
std::uint32_t ProfileColourSpace(const TCmsProfile& profile);
std::uint32_t ProfileDeviceClass(const TCmsProfile& profile);
// The product name (model and maker) and the description a profile file gives; false, with both
// untouched, when the file is not a readable profile.
bool ProfileTitleAndDescription(const QString& path, QString& title, QString& description);

// True when the maker note says the picture is in Adobe RGB.
bool MakerSaysAdobeRgb(const TExifData& exif);

// A picture's input profile and the label the display shows for it.
struct TInputProfile {
    TCmsProfile Profile;   // null when it could not be had
    QString Label;         // "ICM", "ICM(AdobeRGB)" or "ICM(内蔵)"
    QString Key;           // identifies the profile for the transform cache
    bool Usable() const;   // a profile of the RGB colour space
};

// The input profile of a picture: its embedded profile (when UseICC is on and Embedded gives the
// bytes), else the built-in Adobe RGB one when UseMaker is on and the maker note says so, else the
// configured one. Embedded is called only when wanted; it returns the profile's bytes or nothing.
TInputProfile ChooseInputProfile(const TCmsSettings& settings, const TExifData* exif,
                                 const std::function<QByteArray()>& embedded);

// One BGR-to-BGR 8-bit transform from an input to an output profile. Each colour converts exactly as
// Little CMS's unoptimised transform of the two profiles gives it: every step of both profiles
// worked out in floating point, each sample widened as x * 257 and the result rounded to 8 bits.
class TColourTransform {
public:
    // Null when Little CMS cannot make it (for example an output profile that is not RGB).
    static std::shared_ptr<const TColourTransform> Make(const TCmsProfile& input, const TCmsProfile& output,
                                                         int intent, bool blackPointCompensation);
    ~TColourTransform();
    TColourTransform(const TColourTransform&) = delete;
    TColourTransform& operator=(const TColourTransform&) = delete;

    // Converts Width pixels from Source into Dest (they may be the same row), all in one call to
    // Little CMS.
    void Row(const std::uint8_t* source, std::uint8_t* dest, int width) const;
    // Converts the 24-bit Source into Dest (same size, Format_BGR888), rows shared among the CPUs
    // the process may use; each colour of a big picture goes to Little CMS once, the pixels that
    // repeat it, in this picture or the next ones, come from a table the transform keeps.
    // Progress, when given, gets the rows done about ten times. False, with Dest partly written, when Abort was set.
    bool Picture(const QImage& source, QImage& dest, const std::atomic<bool>* abort = nullptr,
                 const std::function<void(int rowsDone)>& progress = {}) const;

private:
    explicit TColourTransform(void* handle);
    void* m_handle;
    std::unique_ptr<class TColourTable> m_table;  // the colours of big pictures converted so far
};

// The last transform made, kept for the next picture: made again only when the input profile's
// key, the output profile, the intent or the compensation changes. Not for use by several threads.
class TTransformCache {
public:
    // The transform for Input and the settings' output profile, intent and compensation; null when
    // Input is not an RGB profile, the output profile cannot be read or the transform not made.
    std::shared_ptr<const TColourTransform> Get(const TInputProfile& input, const TCmsSettings& settings);

private:
    QString m_key;
    std::shared_ptr<const TColourTransform> m_transform;
};
