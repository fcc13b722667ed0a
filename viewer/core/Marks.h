#pragma once
// The user's marks on the entries of the file list: the selection that the batch commands act on.
#include "viewer/core/ImageCache.h"

#include <vector>

// Toggles the mark of the entry at Index; returns its new mark (0 or 1), or -1 when there is no such entry.
int ToggleMark(TFileList& list, int index);
// Marks every entry, or unmarks every entry.
void SetAllMarks(TFileList& list, bool marked);
// Marks every unmarked entry and unmarks every marked one.
void InvertMarks(TFileList& list);
// A Shift range: marks every entry from Anchor to Index (either way round) and unmarks every other
// one. Returns the indices whose mark changed, in list order.
std::vector<int> MarkRange(TFileList& list, int anchor, int index);
// True when there are entries and every one is marked.
bool AllMarked(TFileList& list);

// A value of the information panel's tree to mark the entries sharing it: Tag -5 the picture size,
// -2 the kind, any other Tag a metadata key whose text is Text. Width, Height and Kind are those of
// the entry the panel shows.
struct TSameValue {
    int Tag = 0;
    QString Text;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    TFileKind Kind = 0;
};
// Replaces every entry's mark: marked when it shares the value (an entry without metadata never
// shares a metadata text).
void MarkSameValue(TFileList& list, const TSameValue& value);
