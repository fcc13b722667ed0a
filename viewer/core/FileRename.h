#pragma once
// Renaming one file of the open folder under a name the user typed. The typed name keeps the old
// extension when it has none of its own; a rename never leaves the folder and never replaces a file.
#include <QString>

inline constexpr char kRenameCaption[] = "ファイル名変更";
inline constexpr char kRenamePrompt[] = "新しいファイル名を入力してください";
inline constexpr char kRenameExtensionQuestion[] = "拡張子を変更してもよろしいですか?";
inline constexpr char kRenameExtensionCaption[] = "確認";
inline constexpr char kRenameFailedText[] = "ファイル名は変更できませんでした。";
inline constexpr char kFolderRenameFailedText[] = "フォルダ名は変更できませんでした。";
inline constexpr char kRenameFailedCaption[] = "Error";

// The longest name a Linux file system takes, in bytes of the name's file-system encoding.
inline constexpr int kMaxFileNameBytes = 255;

enum class TRenameStatus {
    Ok,        // the new name may be used (plan), or the file now has it (rename)
    Unchanged, // the new name is the old one: there is nothing to do
    Refused,   // the typed name cannot be a name in this folder
    Exists,    // a file of the new name exists and was left alone
    Failed,    // the file system refused (the file vanished, the folder is read-only...)
};

struct TRenameResult {
    TRenameStatus Status = TRenameStatus::Ok;
    QString NewPath;  // the old file's folder + the new name
    QString NewName;  // the new name, extension included
    // The typed name brings an extension other than the old one (compared with case): ask
    // kRenameExtensionQuestion before renaming. Set by the plan only.
    bool ChangesExtension = false;
    // For the user when the status is Refused, Exists or Failed: kRenameFailedText, then a line that
    // says why. For a rename done: empty, or that it is not yet safely on the disk.
    QString Message;
    bool Ok() const { return Status == TRenameStatus::Ok; }
};

// The extension of a file name with its dot: from the last '.' on ("a.tar.gz" gives ".gz", "b."
// gives "."), "" when there is no dot.
QString FileNameExtension(const QString& name);

// Why Name cannot be a file name of its own in a folder, or "" when it can: empty, only white
// space, "." or "..", a '/' (it would reach into another folder), a NUL, or more than 255 bytes.
QString FileNameFault(const QString& name);

// The name OldPath gets from the typed text Typed: no extension of its own takes the old extension;
// a trailing lone dot is replaced by it; an extension of its own is kept (ChangesExtension when it
// differs from the old one). Typed is taken as it stands (spaces at its ends included) and checked
// with FileNameFault both as typed and with the extension added. Touches no file.
TRenameResult PlanRename(const QString& oldPath, const QString& typed);

// Renames OldPath to NewPath (the path a plan gave), never replacing a file of that name: Exists
// leaves both files as they were. A plan whose name is the old one gives Unchanged without a call.
TRenameResult RenameFile(const QString& oldPath, const QString& newPath);
