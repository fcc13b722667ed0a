#pragma once
// Data embedded in picture files taken out whole: the ICC profile as a colour-management profile,
// and any byte range as a file of its own.
#include <QByteArray>
#include <QString>
#include <cstdint>

#include <lcms2.h>

// Opens Length bytes at Offset of FileName as a Little CMS profile. Null with Done untouched when
// the file cannot be opened. Otherwise Done becomes true and the result is the profile, or null
// when Little CMS rejects the bytes. A range that does not lie within the file raises EExifRead.
// The caller closes a profile with cmsCloseProfile.
cmsHPROFILE OpenEmbeddedProfile(const QString& fileName, std::int64_t offset, std::int64_t length, bool& done);
// The same Length bytes at Offset, raw (for the parts of a profile's header that Little CMS does not
// hand out). Empty with Done untouched when the file cannot be opened; a range outside the file
// raises EExifRead.
QByteArray ReadEmbeddedBytes(const QString& fileName, std::int64_t offset, std::int64_t length, bool& done);

// Copies Length bytes at Offset of Source into the file Dest, which is replaced when it exists. The
// bytes go to a temporary file in Dest's folder that takes Dest's name only when it is complete, so
// a failed copy leaves Dest as it was. False when Source cannot be opened or Dest cannot be
// written; a range that does not lie within Source raises EExifRead and writes nothing. Length 0
// makes an empty file.
bool CopyFileRange(const QString& source, const QString& dest, std::int64_t offset, std::int64_t length);
