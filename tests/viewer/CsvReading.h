#pragma once
// Two readers of the CSV files the viewer writes: a strict RFC 4180 reader of our own (every line
// ended by CR LF, quotes only around whole fields, quotes inside doubled) and Python's csv module,
// run as a process (python3 comes with scripts/install-deps.sh).
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>
#include <vector>

namespace csv_test {

using TRows = std::vector<QStringList>;

// The rows of Bytes (UTF-8 after a byte-order mark); nothing when they break the format.
inline std::optional<TRows> ReadStrictCsv(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    const QString text = QString::fromUtf8(bytes.mid(3));
    TRows rows;
    QStringList fields;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i] == u'"') {
            if (!field.isEmpty())
                return std::nullopt; // a quote inside an unquoted field
            for (++i;; ++i) {
                if (i >= n)
                    return std::nullopt; // the quoted field does not end
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
            if (i < n && text[i] != u',' && text[i] != u'\r')
                return std::nullopt; // something after the closing quote
            continue;
        }
        if (text[i] == u',') {
            fields << field;
            field.clear();
            ++i;
        } else if (text[i] == u'\r') {
            if (i + 1 >= n || text[i + 1] != u'\n')
                return std::nullopt;
            fields << field;
            field.clear();
            rows.push_back(fields);
            fields.clear();
            i += 2;
        } else if (text[i] == u'\n') {
            return std::nullopt; // a line feed alone, outside quotes
        } else {
            field += text[i++];
        }
    }
    if (!field.isEmpty() || !fields.isEmpty())
        return std::nullopt; // the last line has no line end
    return rows;
}

// The rows Python's csv module reads from the file at Path (strict mode, UTF-8 with its byte-order
// mark); nothing when python3 is not installed, which the caller reports as a failure. A reader's
// error fails the caller's check, as its rows are then empty.
inline std::optional<TRows> ReadPythonCsv(const QString& path)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import csv, json, sys\n"
                                    "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                    "    rows = list(csv.reader(f, strict=True))\n"
                                    "sys.stdout.write(json.dumps(rows))\n"),
                     path});
    TRows rows;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        QStringList fields;
        for (const QJsonValue& f : row.toArray())
            fields << f.toString();
        rows.push_back(fields);
    }
    return rows;
}

} // namespace csv_test
