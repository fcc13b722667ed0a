// A folder rescanned again and again while some of its files are rewritten or renamed: the entries
// a rescan drops go with their metadata records, and their cached thumbnails' space is taken again,
// so that the memory of the list and the size of its stream level off.
#include "viewer/core/ThumbnailMaker.h"
#include "tests/TestFile.h"

#include "tests/viewer/TestPictures.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <malloc.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVI_OWN_ALLOCATOR 1 // the sanitizers' allocators keep books of their own
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVI_OWN_ALLOCATOR 1
#endif
#endif

using namespace viewer_test;

namespace {
// Bytes the allocator has handed out and not had back; -1 where it cannot tell.
double inUse()
{
#if defined(__GLIBC__) && !defined(ORVI_OWN_ALLOCATOR)
    const struct mallinfo2 m = ::mallinfo2();
    return double(m.uordblks + m.hblkhd);
#else
    return -1;
#endif
}
} // namespace

TEST(RescanMemory, LevelsOffOverManyRescans)
{
    constexpr int Files = 2000, Changes = 200, Rescans = 10;
    const QDir fixtures(QStringLiteral(ORVI_FIXTURES));
    std::vector<QByteArray> sources;
    for (const QString& name : fixtures.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        QFile f(fixtures.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        sources.push_back(f.readAll());
    }
    ASSERT_GT(sources.size(), 10u);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString& name, size_t source) {
        ASSERT_TRUE(WriteTestFile(dir.filePath(name), sources[source % sources.size()]));
    };
    std::vector<QString> names;
    for (int i = 0; i < Files; ++i) {
        names.push_back(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
        write(names.back(), static_cast<size_t>(i));
    }

    TFileList list;
    TMemoryStream stream;
    const double before = inUse();
    std::vector<double> used;
    std::vector<std::int64_t> sizes;
    {
        TThumbnailPasses passes(list, stream);
        auto pass = [&] {
            passes.Start({});
            ASSERT_TRUE(SpinUntil([&] { return passes.Live() == 0; }, 300000));
            used.push_back(inUse());
            sizes.push_back(stream.Size());
        };
        ListFolder(list, dir.path(), &stream, soName);
        pass();
        for (int step = 1; step <= Rescans; ++step) {
            // Half of the changed files are rewritten with another fixture's bytes, half renamed to a
            // name of the same length; a different set each time.
            for (int k = 0; k < Changes; ++k) {
                const size_t i = static_cast<size_t>((k * (Files / Changes) + step) % Files);
                if (k % 2 == 0) {
                    write(names[i], i + static_cast<size_t>(step));
                } else {
                    QString to = names[i];
                    to.replace(0, 3, to.startsWith(QLatin1String("IMG")) ? QStringLiteral("DSC") : QStringLiteral("IMG"));
                    ASSERT_TRUE(QDir(dir.path()).rename(names[i], to));
                    names[i] = to;
                }
            }
            passes.Stop();
            ASSERT_TRUE(RescanFolder(list, dir.path(), &stream, soName).Changed);
            pass();
        }
    }
    ASSERT_EQ(list.Count(), Files);
    for (const auto& e : list.Items)
        ASSERT_EQ(e->ThumbDone, 10) << e->Path.toStdString();

    // Every rescan gives new thumbnails for a tenth of the files; the stream stays near its size
    // after the listing instead of growing by that tenth each time.
    EXPECT_LE(sizes.back(), sizes.front() + sizes.front() / 10) << sizes.front();
    // The memory in use after the last rescan is that after the first within a tenth of what the
    // list took.
    if (before >= 0) {
        const double list1 = used[1] - before;
        EXPECT_LT(used.back() - used[1], list1 / 10) << "after the first rescan " << list1 / 1e6 << " MB";
    }
}
