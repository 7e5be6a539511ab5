#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <utility>

// A file's size in Ko: its length in bytes divided by 1024.
double ko(qint64 bytes);

// The run's count, in whole Ko, of what it has found or written.
class StorageTotal {
public:
    qint32 valeur() const { return m_valeur; }
    void setValeur(qint32 valeur) { m_valeur = valeur; }

    // Adds a file of that many bytes (a negative count takes off): its Ko rounded to two decimals is added,
    // then the sum is rounded to a whole number, halves to the even number. Throws Error when the total
    // would leave the signed 32-bit range.
    void ajouterFichier(qint64 bytes);

    // The bytes a limit of `limite` Mo still allows beside this total (none once it is reached), and
    // `rendables` more: what making room (the archived items) could give back.
    qint64 octetsPermis(qint16 limite, qint64 rendables) const;

    // The total with two decimals in the locale's number format, digits grouped, then " Ko": "1 234,00 Ko".
    QString texte(const QLocale &locale = QLocale()) const;

private:
    qint32 m_valeur = 0;
    // The last text made, for its value and locale: the panel shows it after every item.
    mutable std::optional<std::pair<qint32, QLocale>> m_texteDe;
    mutable QString m_texte;
};

// The limit in Mo as typed in txtMo: an optional sign and decimal digits, blanks around them allowed, within
// -32768..32767. Anything else (empty, letters, a decimal point, digit grouping) gives nullopt.
std::optional<qint16> lireLimite(const QString &text);

// Before each feed: the total in Mo has reached the limit, so no further feed is taken.
bool limiteAtteinte(qint32 total, qint16 limite);
// After an item, or with a downloaded enclosure counted in: the total in Mo is over the limit.
bool limiteDepassee(double totalKo, qint16 limite);
