// The batch copy or move as a whole process, for the benchmark beside cp:
//   file_batch_tool copy|move DESTINATION SOURCE...
// Collisions are skipped. ORVI_BATCH_THREADS, when set, is the number of files worked on at once. Exit status 0 when every file was done, else 1 with the summary on stderr.
#include "viewer/core/FileBatch.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "move") != 0)) {
        std::fprintf(stderr, "usage: file_batch_tool copy|move DESTINATION SOURCE...\n");
        return 2;
    }
    TBatchRequest request;
    request.Operation = std::strcmp(argv[1], "copy") == 0 ? TBatchOperation::Copy : TBatchOperation::Move;
    request.Destination = QFile::decodeName(argv[2]);
    for (int i = 3; i < argc; ++i)
        request.Sources << QFile::decodeName(argv[i]);
    if (const char* threads = std::getenv("ORVI_BATCH_THREADS"))
        request.Threads = std::atoi(threads);
    const TBatchReport report = RunFileBatch(request);
    if (report.AllDone())
        return 0;
    std::fprintf(stderr, "%s\n", BatchSummary(request, report).toLocal8Bit().constData());
    return 1;
}
