// Folders opened again, sorted and rewritten while thumbnail passes run, the way the main window
// does it; afterwards the list must hold exactly what one undisturbed pass gives. Also run under
// ThreadSanitizer.
#include "viewer/core/ThumbnailMaker.h"
#include "tests/TestFile.h"

#include "tests/viewer/TestPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>

using namespace viewer_test;

namespace {
constexpr int FileCount = 24;

// File I of a folder in one of two variants (other colours, the other orientation), so that a file
// rewritten in place gives another thumbnail.
QByteArray variant(int i, int v)
{
    const QSize picture = i % 4 == 3 ? QSize(64, 96) : QSize(96, 64);
    const int orientation = (i + v) % 3 == 0 ? 1 : (i + v) % 3 == 1 ? 6 : 8;
    const QColor a = QColor::fromHsv((i * 37 + v * 90) % 360, 200, 220), b = QColor::fromHsv((i * 53) % 360, 120, 90);
    const QByteArray thumb = i % 2 == 0 ? HalvesJpeg(picture.width() > picture.height() ? QSize(64, 48) : QSize(48, 64), b, a)
                                        : QByteArray();
    return ExifJpeg(HalvesJpeg(picture, a, b), orientation, thumb);
}

void write(const QString& path, const QByteArray& bytes, time_t mtime)
{
    ASSERT_TRUE(WriteTestFile(path, bytes));
    const timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0), 0);
}

struct TStored {
    QImage Thumb;
    int Kind = 0, Rotation = 0, Width = 0, Height = 0;
    bool Exif = false;
    bool operator==(const TStored&) const = default;
};

TStored storedIn(const TImageCache& e, const TCacheStream& stream)
{
    TStored s{QImage(), e.Kind, e.Rotation, e.Width, e.Height, bool(e.Exif)};
    if (e.ThumbOffset >= 0) {
        EXPECT_TRUE(ReadCachedThumbnail(stream, e.ThumbOffset, s.Thumb)) << e.Path.toStdString();
    }
    return s;
}

std::map<QString, TStored> stored(TFileList& list, const TCacheStream& stream)
{
    std::map<QString, TStored> r;
    for (const auto& e : list.Items) {
        EXPECT_EQ(e->ThumbDone, 10) << e->Path.toStdString();
        r[e->Path] = storedIn(*e, stream);
    }
    return r;
}

// What an entry for the file as it is now gets stored.
TStored storedNow(const QString& path)
{
    TFileList list;
    TMemoryStream stream;
    auto e = std::make_unique<TImageCache>();
    e->Path = path;
    list.Items.push_back(std::move(e));
    const std::atomic<bool> stop{false};
    const TThumbnailJob job{0, path, KindByExtension(path), QFileInfo(path).size() == 0};
    EXPECT_TRUE(StoreThumbnail(list, stream, MakeEntryThumbnail(job, false, stop)));
    return storedIn(*list.Items[0], stream);
}
} // namespace

TEST(ThumbnailStress, ReopensSortsAndRewritesDuringPasses)
{
    QTemporaryDir a, b;
    const QString folders[2] = {a.path() + QLatin1Char('/'), b.path() + QLatin1Char('/')};
    time_t mtime = 1700000000;
    std::vector<int> variants[2] = {std::vector<int>(FileCount), std::vector<int>(FileCount)};
    for (int f = 0; f < 2; ++f) {
        for (int i = 0; i < FileCount; ++i) {
            variants[f][i] = f;
            write(folders[f] + QStringLiteral("p%1.jpg").arg(i), variant(i, f), mtime);
        }
        write(folders[f] + "empty.jpg", QByteArray(), mtime);
        write(folders[f] + "cut.jpg", variant(0, 0).left(300), mtime);
    }

    TFileList list;
    TMemoryStream stream;
    TThumbnailPasses passes(list, stream);
    // Whatever is stored is made from the file as it is at that moment: a result of a pass that
    // was replaced never reaches an entry made anew for a rewritten file.
    int stores = 0, staleStores = 0;
    QObject::connect(&passes, &TThumbnailPasses::EntryStored, [&](int index) {
        ++stores;
        const TImageCache& e = *list.Items[static_cast<size_t>(index)];
        staleStores += !(storedIn(e, stream) == storedNow(e.Path));
    });
    const TThumbnailOptions options;
    std::mt19937 random(20240531);
    int open = 0, order = soName;
    ListFolder(list, folders[open], &stream, order);
    passes.Start(options);
    int reopens = 0, sorts = 0, rewrites = 0;
    for (int step = 0; step < 200; ++step) {
        // Let some results in, often none, sometimes a whole pass's worth.
        const int wait = static_cast<int>(random() % 8);
        QElapsedTimer t;
        t.start();
        do
            QCoreApplication::processEvents();
        while (t.elapsed() < wait);

        switch (random() % 3) {
        case 0: // another folder, or the same one listed anew
            open = static_cast<int>(random() % 2);
            passes.Stop();
            ListFolder(list, folders[open], &stream, order);
            passes.Start(options);
            ++reopens;
            break;
        case 1: // a sort in place; a running pass is replaced by one over the rescanned folder
            order = static_cast<int>(random() % 5);
            SortFileList(list, order);
            if (passes.Running()) {
                passes.Stop();
                RescanFolder(list, folders[open], &stream, order);
                passes.Start(options);
            }
            ++sorts;
            break;
        default: { // a file rewritten in place, then the folder rescanned
            // Mostly the next file the pass comes to, whose result may be waiting in the queue.
            QThread::msleep(random() % 4);
            int i = static_cast<int>(random() % FileCount);
            for (const auto& e : list.Items)
                if (e->ThumbDone != 10 && FileNameOf(e->Path).startsWith(QLatin1Char('p'))) {
                    i = FileNameOf(e->Path).mid(1).section(QLatin1Char('.'), 0, 0).toInt();
                    break;
                }
            int& v = variants[open][i];
            v = 1 - v;
            write(folders[open] + QStringLiteral("p%1.jpg").arg(i), variant(i, v), ++mtime);
            passes.Stop();
            RescanFolder(list, folders[open], &stream, order);
            passes.Start(options);
            ++rewrites;
        }
        }
    }
    ASSERT_TRUE(SpinUntil([&] { return passes.Live() == 0; }, 60000));
    EXPECT_GT(reopens, 0);
    EXPECT_GT(sorts, 0);
    EXPECT_GT(rewrites, 0);
    EXPECT_GT(stores, 0);
    EXPECT_EQ(staleStores, 0);

    // One undisturbed pass over the folder as it is now.
    TFileList freshList;
    TMemoryStream freshStream;
    TThumbnailPasses fresh(freshList, freshStream);
    ListFolder(freshList, folders[open], &freshStream, soName);
    fresh.Start(options);
    ASSERT_TRUE(SpinUntil([&] { return fresh.Live() == 0; }, 60000));

    const auto got = stored(list, stream);
    const auto expected = stored(freshList, freshStream);
    ASSERT_EQ(got.size(), static_cast<size_t>(FileCount + 2));
    ASSERT_EQ(expected.size(), got.size());
    int turned = 0;
    for (const auto& [path, s] : expected) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(got.count(path));
        EXPECT_TRUE(got.at(path) == s);
        turned += s.Rotation != 0 && !s.Thumb.isNull();
    }
    EXPECT_GT(turned, 0);
}
