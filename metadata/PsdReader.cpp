#include "metadata/PsdReader.h"

// The composite reader comes with the PSD work; until then no PSD is read.

int PsdSubsampling(int, int, int subsampling) { return subsampling == 255 ? 1 : subsampling; }

bool LoadPsdFile(const QString&, QImage&, int, const TReadControl&) { return false; }
