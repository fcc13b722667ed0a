#pragma once
// The reason a window gives for a failure the system reported: one Japanese text per error number.
// Every message that names the system's reason takes it from here, never from the C library, whose
// texts are English whatever the desktop's language.
#include <QString>

// The reason for the system's error number Error, in the user's words ("アクセス権がありません",
// "ディスクの空き領域が足りません"...). The errors a photographer meets with folders, cards and disks
// have a text of their own; any other says it is a system error and gives the number.
QString SystemErrorText(int error);
