/*
 * Gives each change notice its refresh delay: one second, shortened near a burst's three-second
 * limit.
 */
#include "viewer/core/RefreshPacing.h"

#include <algorithm>

int TRefreshPacing::Notice(qint64 now)
{
    if (m_burstStart < 0 || now < m_burstStart)
        m_burstStart = now;
    // For a burst that began at 0, a notice at 2500 leaves 500, so the delay is 500.
    const qint64 left = m_burstStart + Longest - now;
    return static_cast<int>(std::clamp<qint64>(left, 0, Quiet));
}
