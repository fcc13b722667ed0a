#pragma once
// The desktop's file manager: a file shown in its folder, or a folder opened, through the
// freedesktop interfaces. Paths go over as file URLs, never through a shell.
#include <QString>

// Opens Folder in the desktop's file manager (its default handler for folders). False when nothing
// could be started.
bool OpenFolderWindow(const QString& folder);

// Shows Path selected in its folder: the file manager's org.freedesktop.FileManager1.ShowItems over
// the session bus; without that service, its folder is opened instead.
bool ShowInFileManager(const QString& path);

// Opens Path with the desktop's default application for its type.
bool OpenWithDefaultApplication(const QString& path);
