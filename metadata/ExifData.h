#pragma once
// The metadata record of one picture file and its lookups. The reader that fills the record is built
// on top of this; until then the record is only named here and the lookups find nothing.
#include <QString>
#include <cstdint>

// File-kind code of a picture file: set from the extension when a folder is listed and replaced by
// the kind the metadata reader finds.
using TFileKind = std::uint8_t;

// Kind, offset and length of a file's Photoshop-resource or IPTC block.
struct TResourceBlock {
    std::int32_t Kind = 0;
    std::int64_t Offset = 0;
    std::int64_t Length = 0;
};

struct TExifData;

// The value text of the item with Key in any of the record's lists; "" when there is none.
QString GetExifText(const TExifData& data, int key);
// The value text of the maker-note item with Key; "" when there is none.
QString GetMakerText(const TExifData& data, int key);
// The white-balance text of the record (Exif item, else the maker's); "" when there is none.
QString GetWhiteBalanceText(const TExifData& data);
