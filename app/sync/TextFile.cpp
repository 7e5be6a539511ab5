#include "TextFile.h"

#include "platform/io/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

namespace textfile {

namespace {

const QByteArray kBom("\xEF\xBB\xBF");
const QByteArray kFinDeLigne("\r\n");

// A full disk says so, with what the write needed, so that the run can tell how much room it lacked.
[[noreturn]] void echecEcriture(const QString &path, qint64 octets = -1) {
    if (isDiskFull(errno))
        throw DiskFullError(path, octets);
    throw Error{QStringLiteral("Impossible d'écrire le fichier « %1 ».").arg(path)};
}

// Unbuffered, so that a write the disk refuses (full, removed device) fails here and not unseen at close.
void ouvrir(QFile &file, QIODevice::OpenMode mode) {
    errno = 0;
    if (!file.open(mode | QIODevice::WriteOnly | QIODevice::Unbuffered))
        echecEcriture(file.fileName());
}

void ecrire(QFile &file, const QByteArray &bytes) {
    errno = 0;
    if (file.write(bytes) != bytes.size())
        echecEcriture(file.fileName(), bytes.size());
}

void ecrireOctets(const QString &path, QIODevice::OpenMode mode, const QByteArray &bytes) {
    QFile file(path);
    ouvrir(file, mode);
    ecrire(file, bytes);
    errno = 0;
    file.close();
    if (file.error() != QFileDevice::NoError)
        echecEcriture(path, bytes.size());
}

} // namespace

void ecrireLigne(const QString &path, const QString &line) {
    ecrireOctets(path, QIODevice::Truncate, kBom + line.toUtf8() + kFinDeLigne);
}

void ajouterLigne(const QString &path, const QString &line) {
    const QByteArray bytes = line.toUtf8() + kFinDeLigne;
    if (QFileInfo(path).isFile())
        ecrireOctets(path, QIODevice::Append, bytes);
    else
        ecrireOctets(path, QIODevice::Truncate, kBom + bytes);
}

Appender::Appender(const QString &path) : m_file(path) {
    const bool existe = QFileInfo(path).isFile();
    ouvrir(m_file, existe ? QIODevice::Append : QIODevice::Truncate);
    m_bloc.reserve(kBloc + 4096);
    if (!existe)
        m_bloc = kBom;
}

Appender::~Appender() {
    try {
        fermer();
    } catch (const Error &) {
        // The run already ends on an error of its own: the feed is rebuilt by the next one.
    }
}

void Appender::ajouterLigne(const QString &line) {
    m_bloc += line.toUtf8();
    m_bloc += kFinDeLigne;
    if (m_bloc.size() >= kBloc)
        vider();
}

void Appender::vider() {
    if (m_bloc.isEmpty())
        return;
    // Emptied first: a refused block is not written again by the destructor.
    const QByteArray bloc = std::exchange(m_bloc, QByteArray());
    m_bloc.reserve(kBloc + 4096);
    ecrire(m_file, bloc);
}

void Appender::fermer() {
    if (!m_file.isOpen())
        return;
    vider();
    errno = 0;
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        echecEcriture(m_file.fileName());
}

QStringList lireLignes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error{QStringLiteral("Impossible de lire le fichier « %1 ».").arg(path)};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error{QStringLiteral("Impossible de lire le fichier « %1 ».").arg(path)};
    file.close();
    if (bytes.startsWith(kBom))
        bytes.remove(0, kBom.size());
    const QString text = QString::fromUtf8(bytes);

    QStringList lines;
    qsizetype debut = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(debut, i - debut));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        debut = i + 1;
    }
    if (debut < text.size())
        lines.append(text.mid(debut));
    return lines;
}

void reecrire(const QString &path, const QStringList &lines) {
    QByteArray bytes = kBom;
    for (const QString &line : lines)
        bytes += line.toUtf8() + kFinDeLigne;
    // A file of its own beside the page, put in its place once whole. It is not forced to the disk, as no
    // other page of the site is: that would make each feed wait for the disk once per page.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    errno = 0;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        echecEcriture(path, bytes.size());
    errno = 0;
    file.close();
    if (file.error() != QFileDevice::NoError)
        echecEcriture(path, bytes.size());
    // The rights of the page it replaces; a new page is readable by all, as the others are.
    const QFileInfo ancienne(path);
    file.setPermissions(ancienne.exists() ? ancienne.permissions()
                                          : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                                QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(file.fileName()).toStdString(),
                            QFile::encodeName(path).toStdString(), ec);
    if (ec) {
        errno = ec.value();
        echecEcriture(path);
    }
    file.setAutoRemove(false);
}

} // namespace textfile
