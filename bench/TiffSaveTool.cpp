// The viewer's first TIFF save in a fresh process, for the TIFF save benchmark: reads the page as
// the viewer does (72 dpi where the file gives no resolution), then saves it as the save command
// does (SavePicture with the save dialog's TIFF options), until the file is flushed and placed.
//   tiff_save_tool SOURCE OUT CODING [TIMES]    CODING: the dialog's code, 0 none or 8 PackBits
// TIMES, when given, gets "<read ms> <save ms>\n": the wall time of the read and of the save, the
// first of this process. Exit status 0 when the file was saved.
#include "bench/HeldPage.h"
#include "picture/PictureSave.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
        return 2;
    QImage held;
    double readMs = 0;
    if (!ReadAsTheViewer(QString::fromLocal8Bit(argv[1]), held, readMs))
        return 1;
    TSaveOptions options;
    options.Tiff.Compression = std::atoi(argv[3]);
    TSaveControl control;
    control.ConfirmReplace = [](const QString&) { return true; };
    const auto t0 = std::chrono::steady_clock::now();
    if (!SavePicture(held, QString::fromLocal8Bit(argv[2]), options, control).Ok())
        return 1;
    const double saveMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (argc == 5) {
        std::FILE* times = std::fopen(argv[4], "w");
        if (!times)
            return 1;
        std::fprintf(times, "%.3f %.3f\n", readMs, saveMs);
        std::fclose(times);
    }
    return 0;
}
