// The viewer's lossless turn of JPEG files as a whole process, for timing beside jpegtran:
// "lossless_tool QUARTERS FILE..." turns each file in place by QUARTERS quarter turns clockwise,
// with its Exif thumbnail made anew and the file replaced safely. Exit status 1 when a turn failed.
#include "viewer/core/LosslessJpeg.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool number = false;
    const int quarters = args.isEmpty() ? 0 : args.takeFirst().toInt(&number);
    if (!number || args.isEmpty()) {
        std::fprintf(stderr, "usage: lossless_tool QUARTERS FILE...\n");
        return 2;
    }
    for (const QString& file : args)
        if (!DoLossLessRolate(file, quarters, roRewrite, false).Ok)
            return 1;
    return 0;
}
