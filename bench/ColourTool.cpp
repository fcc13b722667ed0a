// The viewer's colour analysis of picture files as a whole process, for timing beside the reference
// tools: "colour_tool --histogram FILE..." reads each file as the recount does and counts its
// histogram; "colour_tool --manage PROFILE FILE..." reads each file and converts it from PROFILE (an
// ICC file, or "AdobeRGB"/"NTSC" for the built-in ones) to sRGB as the colour-managed display does,
// the transform made once for all files; with "--digest" first, the converted pixels' SHA-1 of each
// file is printed, one line each, to compare the conversion of two builds. Exit status 1 when a file
// cannot be read.
#include "colour/ColourManagement.h"
#include "colour/Histogram.h"
#include "formats/BitmapHelpers.h"
#include "picture/ImageIO.h"
#include "viewer/frames/HistogramRecounter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool digest = !args.isEmpty() && args[0] == QLatin1String("--digest");
    if (digest)
        args.removeFirst();
    if (args.size() < 2 || (args[0] != QLatin1String("--histogram") && args[0] != QLatin1String("--manage"))) {
        std::fprintf(stderr, "usage: colour_tool --histogram FILE... | [--digest] --manage PROFILE FILE...\n");
        return 2;
    }
    const bool manage = args.takeFirst() == QLatin1String("--manage");
    TCmsSettings settings;
    TTransformCache cache;
    std::shared_ptr<const TColourTransform> transform;
    if (manage) {
        settings.InputProfileName = args.takeFirst();
        settings.UseICC = false;
        transform = cache.Get(ChooseInputProfile(settings, nullptr, {}), settings);
        if (!transform)
            return 1;
    }
    for (const QString& file : args) {
        if (manage) {
            QImage bitmap;
            if (!LoadImageFile(file, bitmap))
                return 1;
            QImage shown = NewBitmap(bitmap.width(), bitmap.height(), QImage::Format_BGR888);
            if (!transform->Picture(bitmap, shown))
                return 1;
            if (digest) {
                QCryptographicHash hash(QCryptographicHash::Sha1);
                for (int y = 0; y < shown.height(); ++y)
                    hash.addData(QByteArrayView(shown.constScanLine(y), qsizetype(shown.width()) * 3));
                std::printf("%s  %s\n", hash.result().toHex().constData(), qPrintable(file));
            }
        } else {
            const std::atomic<bool> stop{false};
            if (!CountHistogramOfFile(file, stop))
                return 1;
        }
    }
    return 0;
}
