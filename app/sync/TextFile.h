#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

// The text files of the site: UTF-8, a byte-order mark at the start of every file written from empty (so that
// a browser knows the encoding of pages that declare none), every line ended by CR LF. Each call opens the
// file, writes or reads, and closes it again. Every failure, a full disk included, throws Error.
namespace textfile {

// Creates or empties the file, then writes the mark and one line.
void ecrireLigne(const QString &path, const QString &line);
// Adds one line at the end of the file; a missing file is created with the mark first.
void ajouterLigne(const QString &path, const QString &line);
// The file's lines without the mark and without their ends (CR LF, LF or CR); a last line end gives no empty
// line.
QStringList lireLignes(const QString &path);
// Writes the file again from empty with the mark and the given lines. The old text is replaced only once the
// new one is wholly written, so a failed rewrite leaves the page as it was.
void reecrire(const QString &path, const QStringList &lines);

// A file kept open while many lines are added at its end, without being opened again for each: the lines
// are written in blocks of kBloc bytes, and what is left when fermer is called. A write the disk refuses
// throws from the call that makes it; lines not written when the appender goes without fermer (a run ending
// on an error) are written if they can be.
class Appender {
public:
    static constexpr qsizetype kBloc = 64 * 1024;

    // Opens the file at its end; a missing file is created with the mark first.
    explicit Appender(const QString &path);
    ~Appender();
    Appender(const Appender &) = delete;
    Appender &operator=(const Appender &) = delete;
    void ajouterLigne(const QString &line);
    // Writes the lines still held and closes the file.
    void fermer();

private:
    void vider();

    QFile m_file;
    QByteArray m_bloc;
};

} // namespace textfile
