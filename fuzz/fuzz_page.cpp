// A captured page: parsed as the page browser parses it, its inner HTML and displayed texts taken, then the
// text gathering, the cut between the feed's markers with the "http://" removal, the pictures' references
// found and rewritten, the active-content filter the run applies before writing the page, and the feed the
// page names.
//
// Input: one byte for the start marker's length, one for the end marker's, one choosing the HTTP charset,
// the two markers, then the page.
#include "FuzzSupport.h"
#include "platform/io/HtmlReading.h"
#include "platform/io/PageBrowser.h"
#include "sync/ActiveContentFilter.h"
#include "sync/PagePreparation.h"
#include "sync/PictureRewriting.h"

#include <QNetworkAccessManager>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::application();
    static QNetworkAccessManager network;
    static const QByteArray charsets[] = {{},          "utf-8",      "iso-8859-1", "windows-1251",
                                          "shift_jis", "no-such-set"};

    fuzz::Input input(data, size);
    const size_t longueurDebut = input.octet() % 24;
    const size_t longueurFin = input.octet() % 24;
    const QByteArray charset = charsets[input.octet() % std::size(charsets)];
    const QString debut = QString::fromUtf8(input.bytes(longueurDebut));
    const QString fin = QString::fromUtf8(input.bytes(longueurFin));
    const QByteArray html = input.rest();

    PageBrowser page(&network);
    page.setHtml(html, charset);
    FUZZ_CHECK(page.ReadyState() == 4, page.ReadyState());
    const QString inner = page.innerHTML();
    const QStringList textes = page.allInnerText();
    FUZZ_CHECK(page.allInnerText() == textes, "allInnerText not stable");

    const QString seul = texteSeulement(textes);
    for (const QString &texte : textes)
        FUZZ_CHECK(texte.size() <= seul.size(), "an element's text is longer than the gathered text");

    const QString prepare = preparerTexte(inner, debut, fin);
    FUZZ_CHECK(prepare.size() <= inner.size(), prepare.size() << inner.size());

    // Pictures: nothing saved changes nothing; every picture saved is rewritten without a failure.
    const QString coupe = decouperTexte(inner, debut, fin);
    const QUrl base = adresseDeBase(inner, QUrl(QStringLiteral("http://exemple.fr/a/page.html")));
    const QStringList adresses = adressesImages(coupe, base);
    FUZZ_CHECK(imagesLocales(coupe, base, [](const QString &) { return QString(); }) == coupe,
               "a picture not saved changed the text");
    QStringList vues;
    const QString locale = imagesLocales(coupe, base, [&vues](const QString &adresse) {
        vues.append(adresse);
        return QStringLiteral("images/0123456789abcdef.png");
    });
    for (const QString &adresse : std::as_const(vues))
        FUZZ_CHECK(adresses.contains(adresse), "a picture rewritten was not among those listed");
    sansContenuActif(sansHttp(locale));

    // What the filter keeps holds nothing it would cut again.
    const QString filtre = sansContenuActif(prepare);
    FUZZ_CHECK(sansContenuActif(filtre) == filtre, "active-content filter not idempotent");
    htmlreading::feedLink(html, QUrl(QStringLiteral("http://exemple.fr/a/page.html")));
    QCoreApplication::sendPostedEvents();
    return 0;
}
