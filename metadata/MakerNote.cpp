#include "metadata/MakerNote.h"

bool IsDecodedMakerKind(int kind)
{
    switch (kind) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 9: case 12: case 14: case 17: case 18: case 19:
    case 20: case 24: case 25: case 26: case 27: case 28: case 29: case 31: case 33: case 35:
        return true;
    default:
        return false;
    }
}

// The per-maker walks come with the maker-note work; until then a note gives no items.
void ReadMakerNote(TExifFile&, bool, std::int64_t, std::int64_t, int, TMakerResult&) {}

void DecodeToshibaNote(const QString&, TMakerResult& result) { result = TMakerResult(); }
