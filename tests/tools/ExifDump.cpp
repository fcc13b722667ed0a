// Prints the metadata record of each file named on the command line.
#include "tests/tools/ExifRecordText.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fputs("usage: exif_dump FILE...\n", stderr);
        return 2;
    }
    for (const QString& file : files) {
        std::string text = ExifRecordUtf8(file);
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    return 0;
}
