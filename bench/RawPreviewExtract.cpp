// raw_preview_extract [--reduced | --write] [--threads N] FILE...: the RAW preview of each file (the
// loader of its extension) found and decoded, full size or (--reduced) as for a thumbnail; with
// --write found and written, not decoded, to NAME.thumb.jpg beside the file, as `dcraw -e` does. The
// files are shared out among N threads (default: the CPUs the process may use). Prints how many
// succeeded; exit status 0 when all did, 1 otherwise. The whole-process side of bench_raw_preview.
#include "formats/RawPreview.h"
#include "platform/Cpus.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    TPreviewSize size = TPreviewSize::Full;
    bool write = false;
    int threads = UsableCpuCount();
    std::vector<QString> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reduced") == 0)
            size = TPreviewSize::Reduced;
        else if (std::strcmp(argv[i], "--write") == 0)
            write = true;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(QString::fromLocal8Bit(argv[i]));
    }
    std::atomic<std::size_t> next {0};
    std::atomic<int> decoded {0};
    auto work = [&] {
        QImage bitmap;
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const QFileInfo info(files[i]);
            if (write) {
                QByteArray jpeg;
                QFile out(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".thumb.jpg"));
                if (ReadRawPreviewBytes(files[i], jpeg) && out.open(QIODevice::WriteOnly | QIODevice::Truncate)
                    && out.write(jpeg) == jpeg.size())
                    ++decoded;
                continue;
            }
            const TRawPreviewLoader loader = RawPreviewLoader(info.suffix().toLower());
            if (loader != nullptr && loader(files[i], bitmap, size))
                ++decoded;
        }
    };
    threads = std::min<int>(threads, static_cast<int>(files.size()));
    std::vector<std::thread> helpers;
    for (int k = 1; k < threads; ++k)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    std::printf("%d of %zu done\n", decoded.load(), files.size());
    return decoded.load() == static_cast<int>(files.size()) ? 0 : 1;
}
