#include "viewer/core/ListOrder.h"

int IndexOfPath(TFileList& list, const QString& path)
{
    std::lock_guard guard(list.Lock);
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items[static_cast<size_t>(i)]->Path == path)
            return i;
    return -1;
}

bool SortByInfoItem(TFileList& list, int key, int& order, TSortKeys& keys)
{
    keys.Secondary = order == soInfoItem ? keys.Primary : 0;
    order = soInfoItem;
    if (key == 0 || key == keys.Secondary)
        return false;
    keys.Primary = key;
    SortFileList(list, soInfoItem, keys); // by the secondary key first, then (keeping that among equals) the primary
    return true;
}
