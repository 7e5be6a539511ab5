#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The pictures an HTML text shows, saved beside the page: where they are referred to, and the text with those
// references pointing to local files. The references are those a browser loads as pictures: img src and
// srcset (every candidate), source srcset, video poster, and the lazy loading data-src and data-srcset of img
// and source. libxml2's HTML parser finds the elements; their attributes are read from the text as written,
// so a rewrite changes only the addresses it replaces.

// The address the relative addresses of a page are resolved against: its first <base href> resolved against
// the page's own address, else the page's address.
QUrl adresseDeBase(const QString &page, const QUrl &adresse);

// The http(s) addresses of the pictures of html, resolved against base, in document order, each once. The
// reading is kept for the next one of the same text (PictureReferences::garder).
QStringList adressesImages(const QString &html, const QUrl &base);

// html with each picture reference whose address (resolved against base) nomLocal names a local file for
// rewritten to that name, in place; nomLocal gives the empty text for a picture not saved, whose reference
// stays as written. A saved data-src or data-srcset becomes src or srcset, the attribute of that name it
// replaces going with it. Nothing else changes.
QString imagesLocales(const QString &html, const QUrl &base,
                      const std::function<QString(const QString &adresse)> &nomLocal);

// The extension of a picture kept in the site (png, jpg, gif, webp, avif, ico, bmp), judged by its first
// bytes and the Content-Type it was served with; empty when it is not one of them, with why (in French) in
// raison.
QString extensionImage(QByteArrayView debut, const QString &typeServi, QString *raison = nullptr);

// The largest picture kept.
inline constexpr qint64 kTailleMaxImage = qint64(20) * 1024 * 1024;

// How many first bytes extensionImage needs.
inline constexpr qsizetype kDebutImage = 64;
