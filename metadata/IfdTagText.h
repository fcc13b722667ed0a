#pragma once
// Display names and value texts of the entries of TIFF and Exif IFDs.
#include "metadata/ExifData.h"
#include "metadata/ExifFile.h"

#include <string_view>

// One IFD entry as the IFD reader decoded it.
struct TIfdEntry {
    std::uint16_t Tag = 0;
    std::uint16_t Type = 0;
    std::uint32_t Count = 0;
    std::uint32_t Field = 0;  // the value field as a 32-bit number in the file's byte order
    unsigned char Raw[4] = {}; // the value field's bytes in file order
    std::int64_t Base = 0;     // absolute position of the TIFF header
    std::int64_t Off = 0;      // value position relative to Base (inside the entry for short values)
    bool Intel = true;
};

// A text behind an 8-byte character-code field, read from the file's position: the code, then
// Length bytes. "JIS" bytes go through the JIS conversion when ConvertJis; "UNICODE" is UTF-16 in the
// file's byte order when UnicodeInFileOrder, else little-endian; "ASCII" the bytes as they are; any
// other code the bytes without NULs. A NUL ends what is shown.
QString CharacterCodeText(TExifFile& f, std::int64_t length, bool intel, bool convertJis, bool unicodeInFileOrder);

// A text value reads at most this many bytes (two for each character the record keeps of a value, and
// one more to tell that it was cut), whatever its count: the rest of a longer one is not shown.
constexpr std::int64_t MaxTextBytes = 2 * std::int64_t(MaxValueChars) + 2;
// Length cut to Most bytes from the file's position on; Cut tells whether it was. A length the file
// cannot hold is left as it is, for the read to fail as it always has.
std::int64_t BoundedTextLength(const TExifFile& f, std::int64_t length, bool& cut, std::int64_t most = MaxTextBytes);
// Text with "..." behind when Cut.
QString MarkCut(QString text, bool cut);

// The entry's display name.
QString IfdTagName(const TIfdEntry& entry);
// The name of an entry no table names: "Unknown (" + the tag in four upper-case hexadecimal digits +
// ")" + type + "," + count. Many entries take it, so it is built without the general formatter.
QString UnknownTagName(int tag, int type, std::int64_t count);
// A text of static storage as a QString without a copy.
QString StaticText(std::u16string_view text);
// The entry's value text. The file stands at Base + Off. The maker note (37500) is formed by the IFD
// reader itself and gives "" here. The lens range of tag 50736 goes into Temp. Raises EExifRead (or
// any other exception) when the value cannot be formed; the caller then shows an empty text. A list
// of values stops, with "...", once its text is longer than Room characters (ItemRoom: what the
// item's list keeps of it).
QString IfdValueText(TExifFile& f, const TIfdEntry& entry, TTempData& temp, qsizetype room = MaxValueChars);
