#pragma once
// Every text of up to MaxLength characters over Alphabet, the empty text first: the cases of the
// name comparisons' exhaustive checks.
#include <QStringList>

namespace viewer_test {

inline QStringList AllWords(const QString& alphabet, int maxLength)
{
    QStringList all{QString()};
    for (int len = 1; len <= maxLength; ++len) {
        const QStringList prev = all;
        for (const QString& p : prev)
            if (p.size() == len - 1)
                for (QChar c : alphabet)
                    all << p + c;
    }
    return all;
}

} // namespace viewer_test
