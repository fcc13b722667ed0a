#pragma once
// What a command done file by file (protection, lossless turns, marker edits) tells the user at its
// end: through the same summary as a batch of copies, so that a list of any length fits the screen.
#include "viewer/core/FileBatch.h" // TBatchSummary

#include <QString>
#include <vector>

// One file's end: done or not, and what the user is told of it (why it failed, or a note on a file
// that was done, such as its not being safely on the disk yet).
struct TFileStep {
    bool Done = true;
    QString Message;
};

// The heading "N 個のうち M 個のファイル<doneText>。" (doneText e.g. "を回転しました"), then one line
// per file that failed or has a note. Any line makes it a warning.
TBatchSummary FileStepsSummary(const std::vector<TFileStep>& steps, const QString& doneText);
