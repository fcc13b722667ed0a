/*
 * Finds the zoom range of a compact camera's lens from its model name and turns a focal length
 * into a position within that range. The model text is turned back into the bytes the camera wrote
 * (ASCII as it is, otherwise CP932 through iconv), hashed with the ELF hash, and looked up in a
 * constant table of hash groups. The first group holding the hash supplies the wide and tele focal
 * lengths. GetZoomPosition uses the table; GetZoomPositionFromRange applies the same formulas to a
 * range the caller supplies. The table is built at compile time, and calls share no state.
 */
#include "metadata/LensTable.h"

#include <cstddef>
#include <string_view>

#include <iconv.h>

namespace {

// h := (h shl 4) + c; the top four bits folded back in and cleared; 32-bit arithmetic throughout.
template <typename Bytes>
constexpr std::uint32_t ElfHash(const Bytes& bytes)
{
    // Worked case for "AB": h becomes 0x41, then 0x410 + 0x42 = 0x452, which the static_assert
    // below checks.
    std::uint32_t h = 0;
    for (char c : bytes) {
        h = (h << 4) + static_cast<unsigned char>(c);
        const std::uint32_t g = h & 0xF0000000u;
        // g holds the top four bits. They are XORed back in four bits higher than the lowest, then
        // cleared, so every result stays below 0x10000000.
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

// Model names are written here as cameras store them in the Exif Model tag; only their hashes end
// up in the program.
constexpr std::uint32_t Hash(std::string_view model)
{
    return ElfHash(model);
}

// Groups of model hashes sharing one lens range (focal lengths in mm). The first group holding a
// hash gives its range; a group's unused slots are 0.
struct TLensGroup {
    // A hash of 0 marks an unused slot. FindGroup skips it, so the empty name (hash 0) never
    // matches a group.
    std::uint32_t Hashes[16];
    double Wide;
    double Tele;
};

// Some entries are written as hash values rather than Hash(...) calls. They take part in the
// lookup in the same way.
constexpr TLensGroup kLensTable[] = {
    {{0x3C63, 0x16EA112, 0x830C31A, 0x830C51A, Hash("Canon PowerShot G1"), Hash("Canon PowerShot G2"), Hash("E950"),
      Hash("DSC-S75"), Hash("DSC-S85"), Hash("QV-3000EX"), Hash("QV-3500EX")},
     7.0, 21.0},
    {{0x46D1, 0x5D0312A, 0x54970B1, 0x58B542, 0x58B545}, 7.25, 20.3},
    {{0x461}, 5.8, 33.8},
    // 0x161B9D0 is the DMC-FZ10.
    {{0x161B9D0, Hash("DMC-FZ5"), Hash("DMC-FZ20"), Hash("Canon PowerShot S2 IS"), Hash("Canon PowerShot S3 IS"),
      Hash("Canon PowerShot S5 IS"), Hash("DSC-H1"), Hash("DSC-H2"), Hash("DSC-H5")},
     6.0, 72.0},
    {{Hash("Canon PowerShot S30"), Hash("Canon PowerShot S40"), Hash("Canon PowerShot S45"),
      Hash("Canon PowerShot S50"), Hash("C3040Z"), Hash("C4040Z"), Hash("C5050Z")},
     7.1, 21.3},
    {{Hash("C2000Z"), Hash("C2020Z"), Hash("C3030Z")}, 6.5, 19.5},
    {{Hash("Canon PowerShot G3"), Hash("Canon PowerShot G5"), Hash("Canon PowerShot G6"), Hash("FinePix E550")}, 7.2, 28.8},
    {{Hash("Canon PowerShot G7"), Hash("Canon PowerShot G9")}, 7.4, 44.4},
    {{Hash("Canon PowerShot G10"), Hash("Canon PowerShot G11"), Hash("Canon PowerShot G12")}, 6.1, 30.5},
    {{Hash("Canon PowerShot A40"), Hash("Canon PowerShot A60"), Hash("Canon PowerShot A70"), Hash("Canon PowerShot A75"),
      Hash("Canon PowerShot A85")},
     5.4, 16.2},
    {{Hash("Canon PowerShot A80"), Hash("Canon PowerShot A95"), Hash("E5200")}, 7.8, 23.4},
    {{Hash("Canon PowerShot A520"), Hash("Canon PowerShot A540")}, 5.8, 23.2},
    {{Hash("Canon PowerShot A610"), Hash("Canon PowerShot A620"), Hash("Canon PowerShot A630"),
      Hash("Canon PowerShot A640")},
     7.3, 29.2},
    {{Hash("Canon PowerShot S60"), Hash("Canon PowerShot S70"), Hash("Canon PowerShot S80")}, 5.8, 20.7},
    {{Hash("Canon PowerShot S1 IS"), Hash("DiMAGE Z1")}, 5.8, 58.0},
    {{Hash("Canon PowerShot Pro1"), Hash("DiMAGE 7"), Hash("DiMAGE 7i"), Hash("DiMAGE 7Hi"), Hash("DiMAGE A1"),
      Hash("DiMAGE A2"), Hash("DiMAGE A200")},
     7.2, 50.8},
    {{Hash("Canon PowerShot SD400"), Hash("Canon DIGITAL IXUS 50"), Hash("E775"), Hash("E3100"), Hash("E4200"),
      Hash("DMC-FX7"), Hash("PENTAX Optio S"), Hash("PENTAX Optio S4"), Hash("EX-Z3"), Hash("EX-Z40"), Hash("EX-Z55"),
      Hash("Caplio GX"), Hash("Caplio GX8")},
     5.8, 17.4},
    {{Hash("E990"), Hash("E885"), Hash("E4300"), Hash("FinePix F10"), Hash("FinePix F11"), Hash("FinePix F30"),
      Hash("FinePix F31fd")},
     8.0, 24.0},
    {{Hash("E995")}, 8.0, 32.0},
    {{Hash("E4500")}, 7.85, 32.0},
    {{Hash("E5700"), Hash("E8700")}, 8.9, 71.2},
    {{Hash("E5000")}, 7.1, 21.4},
    {{Hash("E5400")}, 5.8, 24.0},
    {{Hash("COOLPIX P5000"), Hash("COOLPIX P5100")}, 7.5, 26.3},
    {{Hash("COOLPIX P6000")}, 6.0, 24.0},
    {{Hash("C5060WZ")}, 5.7, 22.9},
    {{Hash("C8080WZ")}, 7.1, 35.6},
    {{Hash("C2100UZ"), Hash("C750UZ")}, 6.3, 63.0},
    {{Hash("C700UZ")}, 5.9, 59.0},
    {{Hash("FinePix S7000")}, 7.8, 46.8},
    {{Hash("FinePix S5000")}, 5.7, 57.0},
    {{Hash("FinePix F700")}, 7.2, 21.6},
    {{Hash("FinePix2400Zoom")}, 6.0, 18.0},
    {{Hash("DSC-F828")}, 7.1, 51.0},
    {{Hash("DSC-V1")}, 7.0, 28.0},
    {{Hash("DSC-P10"), Hash("DSC-P100"), Hash("DSC-P150"), Hash("DSC-W1"), Hash("DSC-W5"), Hash("DSC-W7"),
      Hash("EX-Z750"), Hash("EX-Z850"), Hash("EX-Z1000")},
     7.9, 23.7},
    {{Hash("DSC-T1")}, 6.33, 19.0},
    {{Hash("EX-P600"), Hash("EX-P700")}, 7.1, 28.4},
    {{Hash("EX-S600")}, 6.2, 18.6},
    {{Hash("PENTAX Optio 550"), Hash("PENTAX Optio 555"), Hash("PENTAX Optio 750Z")}, 7.8, 39.0},
    {{Hash("Caplio R1"), Hash("Caplio R2")}, 4.6, 22.2},
    {{Hash("Caplio R3"), Hash("Caplio R4"), Hash("Caplio R5")}, 4.6, 33.0},
    {{Hash("DMC-LC1"), Hash("DIGILUX 2")}, 7.0, 22.5},
    {{Hash("DMC-LX1"), Hash("DMC-LX2"), Hash("D-LUX 2"), Hash("D-LUX 3")}, 6.3, 25.2},
    {{Hash("DMC-FX01")}, 4.6, 16.8},
    {{Hash("DMC-FZ3")}, 4.6, 55.2},
    {{Hash("DiMAGE X"), Hash("DiMAGE Xi"), Hash("DiMAGE Xt")}, 5.7, 17.1},
    {{0x585B71}, 5.3, 15.9},
};

// These pin the hash to known values, so a change to ElfHash stops the build instead of silently
// breaking every lookup.
static_assert(Hash("") == 0 && Hash("A") == 0x41 && Hash("AB") == 0x452);
static_assert(Hash("DMC-FZ10") == 0x161B9D0);

const TLensGroup* FindGroup(std::uint32_t hash)
{
    // A linear scan in table order: if a hash appears in two groups, the earlier group wins.
    for (const TLensGroup& group : kLensTable)
        for (std::uint32_t h : group.Hashes)
            if (h != 0 && h == hash)
                return &group;
    return nullptr;
}

// The model as the camera wrote it: text read from files came from Shift_JIS.
QByteArray ModelBytes(const QString& model)
{
    // All-ASCII text has the same bytes in Latin-1 and CP932, so iconv is not needed for it.
    bool ascii = true;
    for (QChar c : model)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return model.toLatin1();
    const QByteArray utf8 = model.toUtf8();
    // Without a converter, the Latin-1 bytes are hashed instead, and a non-ASCII model is then
    // unlikely to match.
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return model.toLatin1();
    // A CP932 character takes one or two bytes, and a UTF-8 character at least one, so twice the
    // UTF-8 size is always enough.
    QByteArray out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.constData());
    std::size_t inLeft = static_cast<std::size_t>(utf8.size());
    char* to = out.data();
    std::size_t outLeft = static_cast<std::size_t>(out.size());
    // The text is converted in a single call. Any character CP932 cannot hold makes the call fail,
    // and the Latin-1 fallback is used.
    const std::size_t result = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1))
        return model.toLatin1();
    // outLeft is the unused tail of the buffer; cutting it off keeps only the converted bytes.
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

// The lower bound is applied first. If maxPosition is negative (tele below wide), the position
// ends at maxPosition.
void Clamp(double& position, double maxPosition)
{
    if (position < 0)
        position = 0;
    if (position > maxPosition)
        position = maxPosition;
}

}  // namespace

std::uint32_t HashModelName(const QByteArray& model)
{
    return ElfHash(model);
}

void GetZoomPosition(const QString& model, double& position, double& maxPosition, double focalLength)
{
    position = 0;
    maxPosition = 0;
    // maxPosition was already set to 0 above, so an empty model returns -1 and 0 without any
    // hashing.
    if (model.isEmpty()) {
        position = -1;
        return;
    }
    const TLensGroup* group = FindGroup(HashModelName(ModelBytes(model)));
    if (group == nullptr) {
        position = -1;
        return;
    }
    // Worked case for the group with range 7.0 to 21.0: a focal length of 14 gives (14 - 7) / 7 =
    // 1.0, and the maximum is (21 - 7) / 7 = 2.0. A focal length of 5 gives -0.29, which is
    // clamped to 0.
    position = (focalLength - group->Wide) / group->Wide;
    maxPosition = (group->Tele - group->Wide) / group->Wide;
    Clamp(position, maxPosition);
}

void GetZoomPositionFromRange(double& position, double& maxPosition, double focalLength, double wide)
{
    // This guard keeps the division below from dividing by zero.
    if (wide == 0) {
        position = -1;
        return;
    }
    position = (focalLength - wide) / wide;
    // maxPosition arrives holding the tele focal length. For example, tele 50 with wide 10 becomes
    // 4.0, and a focal length of 30 then gives position 2.0.
    maxPosition = (maxPosition - wide) / wide;
    Clamp(position, maxPosition);
}
