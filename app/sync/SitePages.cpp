/*
 * Builds the HTML of the summary page and of the feeds' index pages as separate strings, and
 * writes no file itself. The caller puts them in order: a first line opens html and body, item or
 * feed lines follow, and the last line closes both. Titles and descriptions go in as given, markup
 * included, so filtering active content is the caller's part.
 */
#include "SitePages.h"

namespace sitepages {

namespace {
// Relative to an index page, which sits in its feed's folder, one level below the summary.
const QString kRetourSommaire = QStringLiteral("<a href='../index.html'>Sommaire</a>");
}

QString premiereLigneSommaire() {
    return QStringLiteral("<html><body>SOMMAIRE<hr />");
}

QString ligneSommaire(const QString &sRepertoire, const QString &nom) {
    return QStringLiteral("<a href='") + sRepertoire + QStringLiteral("/index.html'>") + nom +
           QStringLiteral("</a><hr />");
}

QString derniereLigneSommaire() {
    return QStringLiteral("</body></html>");
}

QString premiereLigneIndex(const QString &nom) {
    return QStringLiteral("<html><body>") + nom + QStringLiteral("<hr />") + kRetourSommaire;
}

QString ligneItem(int numeroPage, const QString &sTitre, const QString &sDescription, bool avecEnclosure,
                  const QString &nomEnclosure) {
    QString ligne;
    // Item 3 with a captured page links to 3.html; with 0 the title stands as plain text.
    if (numeroPage > 0)
        ligne = QStringLiteral("<hr /><a href='") + nomPageItem(numeroPage) + QStringLiteral("'>") + sTitre +
                QStringLiteral("</a>\"");
    else
        ligne = QStringLiteral("<hr />") + sTitre + u'"';
    if (!sDescription.isEmpty())
        ligne += QStringLiteral("<br />") + sDescription;
    if (avecEnclosure)
        ligne += QStringLiteral("<br /><a href='") + nomEnclosure + QStringLiteral("'>") + nomEnclosure +
                 QStringLiteral("</a>");
    return ligne;
}

QString derniereLigneIndex() {
    return QStringLiteral("<hr />") + kRetourSommaire + QStringLiteral("</body></html>");
}

QString ligneArticlesPrecedents() {
    return QStringLiteral("<hr /><h3>Articles précédents</h3>");
}

QString ligneArchive(const QString &dossier, const QString &nomPage, const QString &sTitre,
                     const QString &sDescription, bool avecEnclosure, const QString &nomEnclosure,
                     const QString &vuLe) {
    QString ligne;
    // The page comes as a file name here, not a number, and an empty one means no link.
    if (!nomPage.isEmpty())
        ligne = QStringLiteral("<hr /><a href='") + dossier + nomPage + QStringLiteral("'>") + sTitre +
                QStringLiteral("</a>\"");
    else
        ligne = QStringLiteral("<hr />") + sTitre + u'"';
    ligne += QStringLiteral(" <i>vu le ") + vuLe + QStringLiteral("</i>");
    if (!sDescription.isEmpty())
        ligne += QStringLiteral("<br />") + sDescription;
    // The folder goes into the link only; the text shown is the bare file name.
    if (avecEnclosure)
        ligne += QStringLiteral("<br /><a href='") + dossier + nomEnclosure + QStringLiteral("'>") +
                 nomEnclosure + QStringLiteral("</a>");
    return ligne;
}

QString ligneArchivesSommaire(qint64 nombre, const QString &taille) {
    // The number is filled in first: being digits only, it cannot bring in a marker that the
    // second arg would replace.
    return QStringLiteral("Articles précédents gardés : %1 (%2)<hr />").arg(nombre).arg(taille);
}

// Names both the file the run writes and the link in ligneItem, so the two agree only while both
// go through here.
QString nomPageItem(int iNbItem) {
    return QString::number(iNbItem) + QStringLiteral(".html");
}

} // namespace sitepages
