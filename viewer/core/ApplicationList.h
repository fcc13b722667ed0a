#pragma once
// The external tools the user lists: a title for the menus, the program and a parameter template
// (kept with the tool; a tool is always started with the picture as its one argument). A desktop
// entry chosen as a tool gives its name and its program, and tools start without a shell.
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

constexpr int MaxApplications = 101;

struct TApplicationData {
    QString Name;
    QString Path;
    QString Command;
};

struct TApplicationList {
    std::vector<TApplicationData> Items; // at most MaxApplications
    int Count() const { return static_cast<int>(Items.size()); }
    bool Full() const { return Count() >= MaxApplications; }
    // Appends a tool; false (and nothing added) when the list is full.
    bool Add(const TApplicationData& tool);
    // Removes tool Index, the following ones moving up; false for an index outside the list.
    bool Delete(int index);
};

// The parameter template a new tool gets.
inline const QString kNewToolCommand = QStringLiteral("%s");

// A desktop entry's title (Name= of its [Desktop Entry] group) and program (the first word of
// Exec=, found on the PATH when it names no folder). Nothing when the file cannot be read, is no
// desktop entry or names no program.
struct TDesktopEntry {
    QString Name;
    QString Program;
};
std::optional<TDesktopEntry> ReadDesktopEntry(const QString& path);
bool IsDesktopEntryPath(const QString& path); // by its extension ".desktop", in any case

// The arguments of a tool started on File: none without a file, else the file's absolute path as
// one argument. An absolute path starts with "/", so no program can take a file name for an option.
QStringList ToolArguments(const QString& file);
// Starts Program on File (ToolArguments) without a shell, detached; false when it cannot be started.
bool StartApplication(const QString& program, const QString& file);
