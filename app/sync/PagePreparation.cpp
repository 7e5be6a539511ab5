/*
 * Cuts and reduces captured text by plain string searches, without parsing HTML, each function
 * working on its arguments alone.
 */
#include "PagePreparation.h"

namespace {
const QString kHttp = QStringLiteral("http://");
}

QString preparerTexte(const QString &captured, const QString &debut, const QString &fin) {
    return sansHttp(decouperTexte(captured, debut, fin));
}

QString decouperTexte(const QString &captured, const QString &debut, const QString &fin) {
    // Positions count from 1; 0 means the marker is set but does not occur.
    const qsizetype debutPos = debut.isEmpty() ? 1 : captured.indexOf(debut) + 1;
    const qsizetype finPos = fin.isEmpty() ? captured.size() + 1 : captured.indexOf(fin) + 1;

    QString texte = captured;
    // For "abcdef" with markers "b" and "e", the positions are 2 and 5, and mid(1, 3) gives "bcd".
    if (debutPos > 0 && finPos >= debutPos)
        texte = captured.mid(debutPos - 1, finPos - debutPos);
    return texte;
}

QString sansHttp(QString texte) {
    texte.replace(kHttp, QString(), Qt::CaseSensitive);
    return texte;
}

QString texteSeulement(const QStringList &allInnerText) {
    QString texte;
    for (const QString &innerText : allInnerText) {
        // Elements of 4, 3 and 6 characters give a text of 10: the second is not longer than the 4
        // already gathered.
        if (innerText.size() > texte.size())
            texte += innerText;
    }
    return texte;
}
