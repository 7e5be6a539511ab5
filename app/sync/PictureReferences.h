#pragma once

#include "platform/io/HtmlWalker.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

// The picture references of an HTML text, found in one reading of it (see PictureRewriting.h for which):
// their addresses, and the text with those saved pointing to local files.
class PictureReferences {
public:
    // Reads html, whose relative addresses are resolved against base; the elements of a reading of the same
    // text kept by garder() are taken instead.
    PictureReferences(const QString &html, const QUrl &base);

    // Keeps the elements read for the next PictureReferences of the same text on this thread: fetching ahead
    // reads a page's pictures as soon as it arrives, and the run reads the same page again when it writes
    // it. The latest readings are kept, within a bound.
    void garder() const;

    // The http(s) addresses of the pictures, in document order, each once.
    QStringList adresses() const;

    // The text with each reference whose address nomLocal names a local file for rewritten to that name.
    QString locales(const std::function<QString(const QString &adresse)> &nomLocal) const;

    // The address a page's relative addresses are resolved against: its first <base href> resolved against
    // the page's own address, else the page's address.
    static QUrl adresseDeBase(const QString &page, const QUrl &adresse);

    // A start tag of one of the elements looked for, as written.
    struct Element {
        QByteArray name;
        HtmlWalker::SourceTag tag;
    };

private:
    QString m_html;
    QUrl m_base;
    QByteArray m_texte; // html as UTF-8
    std::vector<Element> m_elements;
};
