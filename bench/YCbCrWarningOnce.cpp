// Makes the YCbCr warning map of one JPEG and exits: the whole-process side of the warning
// benchmark, set beside a djpeg process. Usage: ycbcr_warning_once file.jpg
#include "viewer/core/ChannelDisplay.h"

#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ycbcr_warning_once file.jpg\n");
        return 2;
    }
    QImage map;
    QString error;
    if (!LoadYCbCrWarning(QString::fromLocal8Bit(argv[1]), 0, false, false, map, &error)) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
