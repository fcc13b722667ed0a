/*
 * Lists the mounted removable volumes that hold a medium, and turns successive polls of a provider
 * into the roots that are newly present since the poll before.
 */
#include "viewer/core/MediaWatch.h"

QList<TVolume> RemovableMedia()
{
    QList<TVolume> media;
    for (const TVolume& v : MountedVolumes())
        if (v.Removable && VolumeHasMedium(v.Root))
            media << v;
    return media;
}

QStringList TMediaWatch::Poll(bool react)
{
    QSet<QString> present;
    QStringList inserted;
    for (const TVolume& v : m_provider()) {
        if (present.contains(v.Root))
            continue;
        present.insert(v.Root);
        if (!m_seen.contains(v.Root) && react)
            inserted << v.Root;
    }
    m_seen = present;
    inserted.sort();
    return inserted;
}
