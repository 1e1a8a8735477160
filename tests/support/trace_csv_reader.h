#pragma once
// A trace CSV as a spreadsheet reads it: the `#` lines, the header, and the rows as numbers in
// the C locale whatever the default locale says (a cell that is no number reads as NaN). One
// reader for every test, so that both programs' files are read the same way.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cmath>
#include <vector>

struct TraceCsv {
    QStringList comments;  // the `#` lines above the header
    QStringList header;
    std::vector<std::vector<double>> rows;
    // The `#` line that starts with `prefix`, or nothing.
    QString Comment(const QString& prefix) const {
        for (const QString& c : comments)
            if (c.startsWith(prefix)) return c;
        return {};
    }
};

inline TraceCsv ParseTraceCsv(const QByteArray& bytes) {
    TraceCsv csv;
    const QList<QByteArray> lines = bytes.split('\n');
    qsizetype i = 0;
    while (i < lines.size() && lines[i].startsWith('#')) csv.comments << lines[i++];
    csv.header = QString::fromUtf8(lines.value(i++)).split(',');
    for (; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        std::vector<double> row;
        for (const QByteArray& cell : lines[i].split(',')) {
            bool ok = false;
            row.push_back(cell.toDouble(&ok));
            if (!ok) row.back() = std::nan("");
        }
        csv.rows.push_back(row);
    }
    return csv;
}

// The file at `path`; an empty CSV when it cannot be read.
inline TraceCsv ReadTraceCsvFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return ParseTraceCsv(file.readAll());
}
