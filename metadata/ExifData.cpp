/*
 * Each item list is a vector paired with a Count, and only the first Count entries are treated as
 * present. AddItem drops any entries past Count before appending. It also shortens values so that
 * the counted values together stay within MaxListChars, each value at most MaxValueChars. Lookups
 * search only the counted entries and return the first match. GetExifText tries the Exif IFD, then
 * the maker notes, then IFD0. GetWhiteBalanceText tries its maker keys before falling back to Exif
 * lookups.
 */
#include "metadata/ExifData.h"

#include <algorithm>

qsizetype ItemRoom(const std::vector<TIFDItem>& items, int count)
{
    qsizetype used = 0;
    const std::size_t n = std::min(items.size(), static_cast<std::size_t>(std::max(count, 0)));
    for (std::size_t i = 0; i < n; ++i)
        used += items[i].Value.size();
    // The room is the smaller of MaxValueChars and what is left of MaxListChars after the counted
    // values. It is 0, never negative, once the list is full.
    return std::min(MaxValueChars, std::max<qsizetype>(MaxListChars - used, 0));
}

bool AddItem(std::vector<TIFDItem>& items, int& count, std::int32_t key, QString name, QString value)
{
    // A negative count is treated as an empty list.
    if (count < 0)
        count = 0;
    if (count >= MaxItems)
        return false;
    // Entries left past Count are discarded, so the new item lands at index Count.
    if (items.size() > static_cast<size_t>(count))
        items.resize(static_cast<size_t>(count));
    const qsizetype room = ItemRoom(items, count);
    if (value.size() > room) {
        value.truncate(room);
        // A cut between the halves of a surrogate pair would leave half a character.
        if (!value.isEmpty() && value.back().isHighSurrogate())
            value.chop(1);
        // With no room left the value becomes empty and gets no "...". Otherwise the three dots
        // follow the cut, so a stored value can exceed the room by three characters.
        if (room > 0)
            value += QStringLiteral("...");
    }
    items.push_back(TIFDItem{key, std::move(name), std::move(value)});
    ++count;
    return true;
}

namespace {
// The first of the counted items with Key, or null.
const TIFDItem* findItem(int key, const std::vector<TIFDItem>& items, int count)
{
    // The search is bounded by both Count and the vector size, so a Count larger than the vector
    // is harmless.
    const int n = std::min<int>(count, static_cast<int>(items.size()));
    for (int i = 0; i < n; ++i)
        if (items[static_cast<size_t>(i)].Key == key)
            return &items[static_cast<size_t>(i)];
    return nullptr;
}

// The white-balance items of the maker notes, in the order they are asked.
constexpr int WhiteBalanceKeys[] = {0x0C1002, 0x060005, 0x900007, 0x930003,
                                    0x011015, 0x070007, 0x130007, 0x1F0019};
} // namespace

QString GetIFDText(int key, const TSubIFDResult& ifd)
{
    const TIFDItem* item = findItem(key, ifd.Items, ifd.Count);
    return item ? item->Value : QString();
}

QString GetMakerText(int key, const TMakerResult& result)
{
    const TIFDItem* item = findItem(key, result.Items, result.Count);
    return item ? item->Value : QString();
}

QString GetExifText(int key, const TExifData& exif)
{
    if (const TIFDItem* item = findItem(key, exif.ExifIFD.Items, exif.ExifIFD.Count))
        return item->Value;
    // An empty maker text counts as not found, so an item stored with an empty value falls through
    // to IFD0.
    QString text = GetMakerText(key, exif.Maker);
    if (text.isEmpty())
        text = GetIFDText(key, exif.IFD0);
    return text;
}

QString GetWhiteBalanceText(const TExifData& exif)
{
    // The first key whose maker text is not empty wins, in array order.
    for (int key : WhiteBalanceKeys) {
        QString text = GetMakerText(key, exif.Maker);
        if (!text.isEmpty())
            return text;
    }
    QString text = GetExifText(41987, exif);
    // Tag 41987's text is returned only when it equals "オート". Any other text, including an empty
    // one, is replaced by tag 37384's text, which may itself be empty.
    if (text != QStringLiteral("オート"))
        text = GetExifText(37384, exif);
    return text;
}
