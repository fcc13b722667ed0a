// The viewer's L*a*b* export of one JPEG as a whole process, for timing beside ImageMagick's convert:
//   lab_export_tool IN.jpg OUT.psd [8|16]
// OUT.psd is created or replaced. Exit status 0 when the file was written.
#include "viewer/core/LabExport.h"

#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: lab_export_tool IN.jpg OUT.psd [8|16]\n");
        return 2;
    }
    const bool bits16 = argc > 3 && std::strcmp(argv[3], "16") == 0;
    const QString target = QString::fromLocal8Bit(argv[2]);
    const TLabExportResult r =
        ExportLab(QString::fromLocal8Bit(argv[1]), bits16, [&] { return TLabTarget{target, true}; });
    if (r.Outcome != TLabExportResult::Written) {
        std::fprintf(stderr, "%s\n", r.Message.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
