/*
 * Reads or updates one value of an INI file held as a list of lines, with no state kept between
 * calls: each call reads the whole file again. Both public functions take the first header that
 * matches, scan up to the next line opening with a bracket, and stop at the first matching key. A
 * read trims the value and cuts it to the buffer; a write changes or inserts one line, then saves
 * the whole list.
 */
#include "ProfileString.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace profile {
namespace {

// One line of the file with its own line end, so that untouched lines are written back byte for byte.
struct Line {
    QByteArray text;
    QByteArray end;
};

QList<Line> readLines(const QString &fileName, bool *exists) {
    QList<Line> lines;
    QFile file(fileName);
    *exists = file.open(QIODevice::ReadOnly);
    if (!*exists)
        return lines;
    const QByteArray data = file.readAll();
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            // A last line without a newline keeps an empty end, which the writer tests before
            // adding anything after it.
            lines.append({data.mid(start), QByteArray()});
            break;
        }
        // For "a=1\r\n", nl is 4 and cr is true, so the text is the 3 characters "a=1" and the end
        // is CR LF.
        const bool cr = nl > start && data.at(nl - 1) == '\r';
        lines.append({data.mid(start, nl - start - (cr ? 1 : 0)), cr ? "\r\n" : "\n"});
        start = nl + 1;
    }
    return lines;
}

QString sectionName(const QByteArray &line) {
    const QString text = QString::fromUtf8(line).trimmed();
    if (text.startsWith(u'[')) {
        const int close = text.indexOf(u']');
        if (close > 0)
            return text.mid(1, close - 1).trimmed();
    }
    return QString();
}

bool isSection(const QByteArray &line) {
    // A header with no closing bracket has no name to match, yet still ends the section before it.
    return QString::fromUtf8(line).trimmed().startsWith(u'[');
}

// The key of a key=value line, or a null string when the line holds none.
QString keyOf(const QByteArray &line) {
    const QString text = QString::fromUtf8(line);
    const int equals = text.indexOf(u'=');
    if (equals < 0 || text.trimmed().startsWith(u';'))
        return QString();
    return text.left(equals).trimmed();
}

// Index of the section's header line, or -1.
qsizetype findSection(const QList<Line> &lines, const QString &section) {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (isSection(lines[i].text) && sectionName(lines[i].text).compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

int GetPrivateProfileString(const QString &section, const QString &key, const QString &defaultValue,
                            QString &buffer, int bufferSize, const QString &fileName) {
    QString value = defaultValue;
    bool exists = false;
    const QList<Line> lines = readLines(fileName, &exists);
    const qsizetype header = findSection(lines, section);
    if (header >= 0) {
        for (qsizetype i = header + 1; i < lines.size() && !isSection(lines[i].text); ++i) {
            if (keyOf(lines[i].text).compare(key, Qt::CaseInsensitive) == 0) {
                const QString text = QString::fromUtf8(lines[i].text);
                // Only the first '=' separates: "a=b=c" gives the value "b=c".
                value = text.mid(text.indexOf(u'=') + 1).trimmed();
                break;
            }
        }
    }
    // One place is set aside as for a terminator: a bufferSize of 5 keeps 4 characters, and 1 or
    // less gives an empty buffer.
    buffer = bufferSize > 0 ? value.left(bufferSize - 1) : QString();
    return int(buffer.size());
}

bool WritePrivateProfileString(const QString &section, const QString &key, const QString &value,
                               const QString &fileName) {
    bool exists = false;
    // A missing file gives an empty list, so the section is then added as a new one.
    QList<Line> lines = readLines(fileName, &exists);
    const Line entry{(key + u'=' + value).toUtf8(), "\r\n"};

    const qsizetype header = findSection(lines, section);
    if (header < 0) {
        // Without this, the new header would be joined to an unterminated last line.
        if (!lines.isEmpty() && lines.last().end.isEmpty())
            lines.last().end = "\r\n";
        lines.append({('[' + section + ']').toUtf8(), "\r\n"});
        lines.append(entry);
    } else {
        // Ends up just after the section's last line that is not blank, so blank lines before the
        // next header stay below the new key. With the header at 0, a key at 1 and a blank at 2,
        // it is 2.
        qsizetype insertAt = header + 1;
        bool replaced = false;
        for (qsizetype i = header + 1; i < lines.size() && !isSection(lines[i].text); ++i) {
            if (keyOf(lines[i].text).compare(key, Qt::CaseInsensitive) == 0) {
                // Only the text changes; the line keeps its own end, even a bare LF.
                lines[i].text = entry.text;
                replaced = true;
                break;
            }
            if (!lines[i].text.trimmed().isEmpty())
                insertAt = i + 1;
        }
        if (!replaced) {
            if (lines[insertAt - 1].end.isEmpty())
                lines[insertAt - 1].end = "\r\n";
            lines.insert(insertAt, entry);
        }
    }

    // Written whole to a temporary file and renamed, so a failed write never leaves half a file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const Line &line : lines)
        file.write(line.text + line.end);
    // An earlier write that failed also makes commit return false, so the loop need not test each
    // one.
    return file.commit();
}

} // namespace profile
