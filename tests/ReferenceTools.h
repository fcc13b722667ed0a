#pragma once
// The reference tools that tests read written files back with (ImageMagick, exiftool and others).
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <initializer_list>

// Whether every one of Tools is on the path.
inline bool HaveTools(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// What Program run with Args writes to its standard output, trimmed; "" when it does not end.
inline QString ToolOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
