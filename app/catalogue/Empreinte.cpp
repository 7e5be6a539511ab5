#include "Empreinte.h"

#include <QCryptographicHash>

QByteArray empreinteTexte(const QByteArray &utf8) {
    if (utf8.isEmpty())
        return QByteArray();
    return QCryptographicHash::hash(utf8, QCryptographicHash::Blake2b_256).toHex();
}
