#pragma once
// Comparison files (".cmp"): an arrangement of the compare window kept as a profile file, so that a
// comparison can be reopened as it was.
//
// Section "CMP": "zoom" (track-bar position), "x" and "y" (the shared centre), per pane i = 0..8
// "file<i>" (the pane's file, empty for an empty pane), "i<i>_sx" and "i<i>_sy" (the pane's offset),
// and "comment", a text for the reader in which the two characters "\n" stand for a line break.
// Section "CMPS": the remembered offsets per folder position p = 0..500, "<i>-<p>_sx" and
// "<i>-<p>_sy"; a key is written only for an offset that is not 0 (or to set an existing key to 0).
//
// Numbers: "zoom" and the offsets are whole numbers, read as decimal or as hexadecimal after "0x" or
// "$" (an optional sign before either); "x" and "y" are decimal numbers with '.' or ',' before the
// fraction and an optional exponent. Text that is no such number, a number outside the int range,
// and a non-finite value count as absent, and an absent value reads as its default.
#include "compare/core/PaneLayouts.h"

#include <QPoint>
#include <QString>

#include <array>
#include <vector>

// Folder positions with remembered offsets per pane: 0..500.
inline constexpr int kSavedOffsetPositions = 501;

struct TComparisonData {
    int Zoom = 100;     // as read: the window keeps it within the track bar's range
    double X = 0.5;     // the shared centre, relative to a picture's width and height
    double Y = 0.5;
    std::array<QString, kPaneCount> Files;    // as written in the file: absolute, or relative to the base folder
    std::array<QPoint, kPaneCount> Offsets;   // each pane's offset from the shared centre, in picture pixels
    // The remembered offsets, pane after pane, kSavedOffsetPositions each.
    std::vector<QPoint> SavedOffsets = std::vector<QPoint>(kPaneCount * kSavedOffsetPositions);
    QString Comment;    // line breaks as '\n'; read only, never written

    QPoint& SavedOffset(int pane, int position)
    {
        return SavedOffsets.at(static_cast<size_t>(pane * kSavedOffsetPositions + position));
    }
    const QPoint& SavedOffset(int pane, int position) const
    {
        return SavedOffsets.at(static_cast<size_t>(pane * kSavedOffsetPositions + position));
    }
};

// Reads the comparison file at Path into Data, every value that is absent or does not read taking
// its default. False with a sentence in Error, and Data unchanged, when the file does not exist, is
// not a regular file, is too large to be one (TProfileFile::kMaxFileSize) or cannot be read.
bool ReadComparisonFile(const QString& path, TComparisonData& data, QString& error);

// Writes Data into the comparison file at Path: an existing file is updated (keys that this does not
// write, such as "comment" and unknown keys, and every other line stay as they were); otherwise the
// file is written anew, "CMP" keys first in the order above, then "CMPS" by pane, position, X before
// Y. The comment is never written. The file is replaced through a temporary file only when complete.
// False with a sentence in Message, and the file as it was, when an existing file cannot be read, a
// pane's file name holds a line break, or the file cannot be written. True when written, with
// Message the note that the file is not yet safely on the disk when its folder could not be
// flushed, else empty.
bool WriteComparisonFile(const QString& path, const TComparisonData& data, QString& message);

// What the window's memo shows of Comment: the comment itself while it is short, else its first
// kMemoLines lines, each cut after kMemoLineChars characters, and a closing line saying that it was
// cut and that the file keeps it whole. A text edit lays a long line out whole and keeps every line
// as a block of its own, so a comment of one 1 MB line or of millions of line breaks would hold the
// window for minutes and take gigabytes.
inline constexpr int kMemoLines = 100;
inline constexpr int kMemoLineChars = 1000;
QString MemoText(const QString& comment);
