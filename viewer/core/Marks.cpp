/*
 * Marks, unmarks and queries the entries of a TFileList, each change made while the list's lock is
 * held. A mark is stored as 0 or 1 in each entry's Marked field.
 */
#include "viewer/core/Marks.h"

#include <algorithm>

namespace {
template <typename F> void forEachEntry(TFileList& list, F f)
{
    std::lock_guard guard(list.Lock);
    for (auto& e : list.Items)
        f(*e);
}
} // namespace

int ToggleMark(TFileList& list, int index)
{
    // An empty result from LockEntry means there is no entry at Index.
    TEntryLock e = LockEntry(list, index);
    if (!e)
        return -1;
    // Any value other than 1 counts as unmarked, so toggling it gives 1.
    e->Marked = e->Marked == 1 ? 0 : 1;
    return e->Marked;
}

void SetAllMarks(TFileList& list, bool marked)
{
    forEachEntry(list, [&](TImageCache& e) { e.Marked = marked ? 1 : 0; });
}

void InvertMarks(TFileList& list)
{
    forEachEntry(list, [](TImageCache& e) { e.Marked = e.Marked == 1 ? 0 : 1; });
}

std::vector<int> MarkRange(TFileList& list, int anchor, int index)
{
    // Either order gives the same range: anchor 5 with index 2 marks entries 2 to 5 and unmarks
    // the rest.
    const int from = std::min(anchor, index), to = std::max(anchor, index);
    std::vector<int> changed;
    std::lock_guard guard(list.Lock);
    for (int i = 0; i < list.Count(); ++i) {
        TImageCache& e = *list.Items[static_cast<size_t>(i)];
        const std::uint8_t mark = i >= from && i <= to ? 1 : 0;
        if (e.Marked != mark) {
            e.Marked = mark;
            // Only the indices whose mark changed are returned, so only those rows need redrawing.
            changed.push_back(i);
        }
    }
    return changed;
}

bool AllMarked(TFileList& list)
{
    std::lock_guard guard(list.Lock);
    // The empty test is needed because all_of is true on an empty range.
    return !list.Items.empty()
        && std::all_of(list.Items.begin(), list.Items.end(), [](const auto& e) { return e->Marked == 1; });
}

void MarkSameValue(TFileList& list, const TSameValue& v)
{
    // The product is taken in 64 bits, so 50000 x 50000 does not overflow. Only the pixel count is
    // compared, so 4000 x 3000 also matches 3000 x 4000.
    const std::int64_t pixels = static_cast<std::int64_t>(v.Width) * v.Height;
    forEachEntry(list, [&](TImageCache& e) {
        bool same = false;
        if (v.Tag == -5)
            same = static_cast<std::int64_t>(e.Width) * e.Height == pixels;
        else if (v.Tag == -2)
            same = e.Kind == v.Kind;
        else if (e.Exif)
            same = GetExifText(v.Tag, *e.Exif) == v.Text;
        e.Marked = same ? 1 : 0;
    });
}
