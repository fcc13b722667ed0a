// The drop target of a compare pane: which effect a drop is taken with, and which of the dropped
// entries count as files to load.
#include "compare/frames/FileDropTarget.h"
#include "viewer/core/FileClipboard.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

// A link is taken whenever it is allowed, and a copy otherwise. A drop that allows only a move, or
// nothing, is refused with IgnoreAction.
TEST(FileDropTarget, TakesDropsAsLinksElseCopiesNeverMoves)
{
    const struct {
        Qt::DropActions Allowed;
        Qt::DropAction Effect;
    } cases[] = {
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::LinkAction},
        {Qt::LinkAction, Qt::LinkAction},
        {Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {Qt::CopyAction, Qt::CopyAction},
        {Qt::MoveAction, Qt::IgnoreAction},
        {Qt::IgnoreAction, Qt::IgnoreAction},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFileDropTarget::DropEffect(c.Allowed), c.Effect) << int(c.Allowed);
}

// Count is the number of URLs dropped. Files keeps only the local paths of existing regular files,
// in drop order. Folders, missing files, web addresses and file URLs with a host are left out.
TEST(FileDropTarget, CountsEveryEntryButPassesOnlyLocalRegularFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The space and '#', which URLs encode, must come back in exactly the same path.
    const QString file = dir.filePath(QStringLiteral("a #1.jpg"));
    const QString other = dir.filePath(QStringLiteral("b.jpg"));
    for (const QString& path : {file, other}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString folder = dir.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QUrl local = QUrl::fromLocalFile(file);

    const struct {
        const char* Name;
        QList<QUrl> Urls;
        int Count;
        QStringList Files;
    } cases[] = {
        {"one file", {local}, 1, {file}},
        {"two files", {local, QUrl::fromLocalFile(other)}, 2, {file, other}},
        {"a folder", {QUrl::fromLocalFile(folder)}, 1, {}},
        {"a missing file", {QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.jpg")))}, 1, {}},
        {"a web address", {QUrl(QStringLiteral("http://example.com/a.jpg"))}, 1, {}},
        {"a file on another host", {QUrl(QStringLiteral("file://server/share/a.jpg"))}, 1, {}},
        {"a file and a web address", {local, QUrl(QStringLiteral("https://example.com/b.jpg"))}, 2, {file}},
        {"nothing", {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QMimeData data;
        data.setUrls(c.Urls);
        const TFileDropTarget::TDroppedFiles dropped = TFileDropTarget::DroppedFiles(data);
        EXPECT_EQ(dropped.Count, c.Count);
        EXPECT_EQ(dropped.Files, c.Files);
    }
    // Text that is no URI list names no file.
    QMimeData text;
    text.setText(file);
    // Plain text holding a path is not read as a file, so Count is 0.
    EXPECT_EQ(TFileDropTarget::DroppedFiles(text).Count, 0);
}
