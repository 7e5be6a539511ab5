// The folder optimisation over pages of any content: two or three item pages and an index cut from the input,
// with a downloaded file beside them, optimised in both modes. The downloaded file must stay byte for byte,
// and the wrapped pages must begin and end with their frame.
//
// Input: one byte for the number of item pages, two bytes for each cut, then the bytes shared out.
#include "FuzzSupport.h"
#include "platform/io/Error.h"
#include "platform/io/FileSystem.h"
#include "sync/FolderOptimiser.h"
#include "sync/TextFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

namespace {

void ecrire(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), path);
    FUZZ_CHECK(file.write(bytes) == bytes.size(), path);
}

QByteArray lire(const QString &path) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly), path);
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::application();
    // In memory where the system offers it: the target spends its time in file writes.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/fuzz_optimise-XXXXXX")
                                 : QDir::tempPath() + "/fuzz_optimise-XXXXXX");
    static const QByteArray enclosure("ID3\x03\x00 not a page\r\n\r\nHTTP://\xff\xfe", 28);
    fuzz::QuietRunHost host;

    fuzz::Input input(data, size);
    const int nombre = 2 + input.octet() % 2;
    std::vector<size_t> coupes;
    for (int i = 0; i < nombre; ++i) {
        const size_t fort = input.octet();
        coupes.push_back(fort << 8 | input.octet());
    }
    const QByteArray texte = input.rest();
    for (size_t &coupe : coupes)
        coupe = texte.isEmpty() ? 0 : coupe % (size_t(texte.size()) + 1);
    std::sort(coupes.begin(), coupes.end());

    // index.html, then the item pages, from consecutive pieces of the text.
    QStringList noms{QStringLiteral("index.html")};
    for (int i = 1; i <= nombre; ++i)
        noms.append(QStringLiteral("%1.html").arg(i));
    std::vector<QByteArray> contenus;
    size_t debut = 0;
    for (qsizetype i = 0; i < noms.size(); ++i) {
        const size_t fin = size_t(i) < coupes.size() ? coupes[size_t(i)] : size_t(texte.size());
        contenus.push_back(texte.mid(qsizetype(debut), qsizetype(fin - debut)));
        debut = fin;
    }
    const QSet<QString> pages(noms.begin(), noms.end());

    for (const qint16 mode : {qint16(1), qint16(0)}) {
        // The same files each time, so that a finding replays alone.
        QFile::remove(dir.filePath(QStringLiteral("3.html")));
        for (qsizetype i = 0; i < noms.size(); ++i)
            ecrire(dir.filePath(noms[i]), contenus[size_t(i)]);
        ecrire(dir.filePath(QStringLiteral("2.mp3")), enclosure);

        qint32 lSize = 1000;
        try {
            optimiseDossier(dir.path(), lSize, mode, pages, host);
        } catch (const Error &erreur) {
            FUZZ_CHECK(false, erreur.description);
        }
        FUZZ_CHECK(lire(dir.filePath(QStringLiteral("2.mp3"))) == enclosure, "enclosure rewritten");
        if (mode != 1) {
            for (const QString &nom : noms) {
                const QStringList lignes = textfile::lireLignes(dir.filePath(nom));
                FUZZ_CHECK(lignes.size() >= 2 && lignes.first() == QStringLiteral("<HTML><BODY>") &&
                               lignes.last() == QStringLiteral("</BODY></HTML>"),
                           nom << lignes);
            }
        } else {
            FUZZ_CHECK(lire(dir.filePath(QStringLiteral("index.html"))) == contenus[0], "index.html cut");
        }
    }
    return 0;
}
