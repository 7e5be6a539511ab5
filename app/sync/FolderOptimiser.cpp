#include "FolderOptimiser.h"

#include "platform/io/Error.h"
#include "platform/io/FileSystem.h"
#include "program/RunHost.h"
#include "sync/FeedFolder.h"
#include "sync/StorageTotal.h"
#include "sync/TextFile.h"

#include <QStringList>

#include <limits>

namespace {

qint32 tailleDossier(const QList<fso::FileEntry> &files) {
    StorageTotal total;
    for (const fso::FileEntry &file : files)
        total.ajouterFichier(file.Size);
    return total.valeur();
}

// The largest page other than index.html and `exclue`; only a strictly larger page replaces the choice, so of
// equal sizes the first met stays and an empty page is never chosen. Null when there is none.
const fso::FileEntry *pageReference(const QList<fso::FileEntry> &files, const QSet<QString> &pages,
                                    const QString &exclue) {
    const fso::FileEntry *choix = nullptr;
    qint64 tailleChoix = 0;
    for (const fso::FileEntry &file : files) {
        if (file.Name == FeedFolder::kIndex || file.Name == exclue || !pages.contains(file.Name))
            continue;
        if (file.Size > tailleChoix) {
            choix = &file;
            tailleChoix = file.Size;
        }
    }
    return choix;
}

// Cuts from every item page the lines that both reference pages begin with and those they both end with, the
// first two lines of either page never counted among the ending ones.
void decouperGabarit(const QList<fso::FileEntry> &files, const QSet<QString> &pages,
                     const fso::FileEntry &premiere, const fso::FileEntry &seconde) {
    const QStringList a = textfile::lireLignes(premiere.Path);
    const QStringList b = textfile::lireLignes(seconde.Path);

    qsizetype l = 0;
    while (l < a.size() && l < b.size() && a[l] == b[l])
        ++l;

    qsizetype m = 0;
    for (qsizetype ia = a.size() - 1, ib = b.size() - 1; ia > 1 && ib > 1 && a[ia] == b[ib]; --ia, --ib)
        ++m;

    if (l == 0 && m == 0)
        return;

    for (const fso::FileEntry &file : files) {
        if (file.Name == FeedFolder::kIndex || !pages.contains(file.Name))
            continue;
        const QStringList lignes = textfile::lireLignes(file.Path);
        const qsizetype fin = lignes.size() - m;
        textfile::reecrire(file.Path, fin > l ? lignes.mid(l, fin - l) : QStringList());
    }
}

bool estBlanche(const QString &ligne) {
    for (const QChar c : ligne)
        if (c != u' ')
            return false;
    return true;
}

// Wraps every page in a minimal HTML frame; a run of blank lines gives one "<br />". Whether the line before
// was blank carries over from one page to the next.
void envelopperTexte(const QList<fso::FileEntry> &files, const QSet<QString> &pages) {
    bool precedenteBlanche = false;
    for (const fso::FileEntry &file : files) {
        if (!pages.contains(file.Name))
            continue;
        const QStringList lignes = textfile::lireLignes(file.Path);
        QStringList sortie;
        sortie.reserve(lignes.size() + 2);
        sortie.append(QStringLiteral("<HTML><BODY>"));
        for (const QString &ligne : lignes) {
            if (estBlanche(ligne)) {
                if (!precedenteBlanche)
                    sortie.append(QStringLiteral("<br />"));
                precedenteBlanche = true;
            } else {
                sortie.append(ligne);
                precedenteBlanche = false;
            }
        }
        sortie.append(QStringLiteral("</BODY></HTML>"));
        textfile::reecrire(file.Path, sortie);
    }
}

} // namespace

void optimiseDossier(const QString &sDossier, qint32 &lSize, qint16 iRecupHTML, const QSet<QString> &pages,
                     RunHost &host) {
    host.setPanneau(1, QStringLiteral("Optimisation de ") + sDossier);
    host.traiterEvenements();

    const QList<fso::FileEntry> files = fso::Files(sDossier);
    const qint32 tailleAvant = tailleDossier(FeedFolder(sDossier).fichiersComptes());
    if (iRecupHTML == 1) {
        const fso::FileEntry *premiere = pageReference(files, pages, QString());
        const fso::FileEntry *seconde = premiere ? pageReference(files, pages, premiere->Name) : nullptr;
        if (!premiere || !seconde)
            return;
        decouperGabarit(files, pages, *premiere, *seconde);
    } else {
        envelopperTexte(files, pages);
    }

    const qint64 total = qint64(lSize) + tailleDossier(FeedFolder(sDossier).fichiersComptes()) - tailleAvant;
    if (total < std::numeric_limits<qint32>::min() || total > std::numeric_limits<qint32>::max())
        throw Error{QStringLiteral("Dépassement de capacité du total de stockage.")};
    lSize = static_cast<qint32>(total);
}
