#pragma once
// Display names of maker-note entries and the value texts of the entries that have a rule of their
// own (enumerations, units, small formulas). Keys are kind shl 16 + tag; Nikon D100 notes use the
// keys of the other Nikon layout.
#include "metadata/ExifFile.h"

#include <QString>
#include <cstdint>
#include <stdexcept>

// A value that cannot be formed (a zero divisor); it leaves only its own entry's text empty.
class EMakerValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One maker-note entry as the maker-note reader decoded it.
struct TMakerEntry {
    std::int32_t Key = 0;
    std::uint16_t Tag = 0;
    std::uint16_t Type = 0;
    int Count = 0;             // the low 16 bits of the entry's count
    unsigned char Raw[4] = {}; // the value field's bytes in file order
    std::int64_t Position = 0; // absolute position of the value (the value field itself for short values)
    std::int64_t Relative = 0; // Position less the note's base: what "Offset:" shows
    bool Intel = true;
    // A single SHORT or LONG, taken from Raw; the file is not positioned for it.
    bool InField = false;
};

// The key's name; a null string when the key has none.
QString MakerTagName(std::int32_t key);

// The first value of a SHORT or LONG entry: from the value field when InField, else read at the file's
// position.
std::uint16_t MakerFirstWord(TExifFile& f, const TMakerEntry& e);
std::int32_t MakerFirstLong(TExifFile& f, const TMakerEntry& e);
// Numerator / Denominator; raises EMakerValue on a zero denominator.
double MakerRatio(double numerator, double denominator);

enum class TMakerRule {
    None,   // the key has no rule for the entry's type
    Text,   // the rule made the text
    NoItem, // the rule drops the entry's item
};

// The value text by the key's own rule for the entry's type. The file stands at the value unless
// InField. ModelText is the camera or image type the note gave so far. Raises when the value cannot
// be read or formed.
TMakerRule MakerKeyValueText(TExifFile& f, const TMakerEntry& e, const QString& modelText, QString& text);
// The text of an ASCII entry after it was read (a few Nikon keys map theirs).
QString MakerAsciiText(std::int32_t key, const QString& text);
