#pragma once
// Finding entries again after the list's order changed, and the sort by a metadata item chosen in
// the information panel.
#include "viewer/core/ImageCache.h"

// The index of the entry with Path; -1 when there is none.
int IndexOfPath(TFileList& list, const QString& path);

// Sorts by the metadata item Key, the item sorted by before (when the order was already by an item)
// deciding among equal texts. Order becomes soInfoItem. Returns false, leaving the list as it is,
// when Key is 0 or the same item as before.
bool SortByInfoItem(TFileList& list, int key, int& order, TSortKeys& keys);
