#pragma once
// Import settings in which every value differs from its default, with twelve levels, more than the
// import uses: the round trips of the stored settings and of the settings dialog.
#include "viewer/core/CopySettings.h"

namespace viewer_test {

inline TCopySettings ChangedCopySettings()
{
    TCopySettings s;
    s.Folder = QStringLiteral("/photos/取り込み");
    s.TreeCheck = false, s.Folderuse = true;
    s.Levels = {flMaker, flPeriod, flModel, flKind, flMonth, flDay, flDate, flJobDateTime, flJobDate, flMaker, flModel, flDate};
    s.folderop1 = false, s.folderop2 = false, s.file_use = true, s.file_model = true, s.file_datetime = false;
    s.file_numtype = 1, s.file_numset = 0, s.file_start = 6, s.file_num = 321, s.file_copysel = 1, s.file_extsel = 2;
    s.file_manualext = QStringLiteral("jpg;avi");
    s.file_hardoff = true, s.file_dcim = false, s.file_mediaoff = true;
    return s;
}

} // namespace viewer_test
