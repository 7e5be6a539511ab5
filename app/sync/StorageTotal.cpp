/*
 * Keeps a running total in whole Ko of 1024 bytes and checks it against a limit counted in
 * thousands of Ko. Files are added in integer arithmetic, rounding halves to even, so no
 * floating-point error builds up.
 */
#include "StorageTotal.h"

#include "platform/io/Error.h"

#include <QRegularExpression>

#include <limits>

namespace {

// numerateur / denominateur rounded to the nearest whole number, halves to the even one; denominateur > 0.
qint64 arrondiPair(qint64 numerateur, qint64 denominateur) {
    qint64 quotient = numerateur / denominateur;
    qint64 reste = numerateur % denominateur;
    // Division truncates toward zero, so a negative remainder is shifted to give the floor: -5 / 2
    // becomes -3 remainder 1, a tie, and the odd -3 goes up to -2.
    if (reste < 0) {
        reste += denominateur;
        --quotient;
    }
    const qint64 double_reste = 2 * reste;
    if (double_reste > denominateur || (double_reste == denominateur && quotient % 2 != 0))
        ++quotient;
    return quotient;
}

} // namespace

double ko(qint64 bytes) {
    return static_cast<double>(bytes) / 1024.0;
}

void StorageTotal::ajouterFichier(qint64 bytes) {
    // Worked in hundredths of a Ko, exactly: bytes / 1024 * 100 = bytes * 25 / 256.
    const qint64 centiemes = arrondiPair(bytes * 25, 256);
    // Each addition rounds back to whole Ko: 1500 bytes are 146 hundredths, so a total of 10
    // becomes 11. On overflow the throw leaves the total unchanged.
    const qint64 somme = arrondiPair(qint64(m_valeur) * 100 + centiemes, 100);
    if (somme < std::numeric_limits<qint32>::min() || somme > std::numeric_limits<qint32>::max())
        throw Error{QStringLiteral("Dépassement de capacité du total de stockage.")};
    m_valeur = static_cast<qint32>(somme);
}

qint64 StorageTotal::octetsPermis(qint16 limite, qint64 rendables) const {
    // An exceeded limit counts as no room, not as a debt against rendables. With limit 1 and total
    // 990, 10 Ko remain, 10240 bytes, plus rendables.
    return qMax<qint64>(0, (qint64(limite) * 1000 - m_valeur) * 1024) + rendables;
}

QString StorageTotal::texte(const QLocale &locale) const {
    if (m_texteDe && m_texteDe->first == m_valeur && m_texteDe->second == locale)
        return m_texte;
    QLocale groupe(locale);
    groupe.setNumberOptions(groupe.numberOptions() & ~QLocale::OmitGroupSeparator);
    m_texte = groupe.toString(static_cast<double>(m_valeur), 'f', 2) + QStringLiteral(" Ko");
    m_texteDe = {m_valeur, locale};
    return m_texte;
}

std::optional<qint16> lireLimite(const QString &text) {
    static const QRegularExpression forme(QStringLiteral("^\\s*([+-]?[0-9]+)\\s*$"));
    const QRegularExpressionMatch match = forme.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int valeur = match.captured(1).toInt(&ok, 10);
    // toInt fails beyond int; a number such as 40000 parses but does not fit qint16, and gives
    // nullopt too.
    if (!ok || valeur < std::numeric_limits<qint16>::min() || valeur > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return static_cast<qint16>(valeur);
}

bool limiteAtteinte(qint32 total, qint16 limite) {
    return total / 1000.0 >= limite;
}

bool limiteDepassee(double totalKo, qint16 limite) {
    // Strict, unlike limiteAtteinte: with limit 5, a total of 5000 is reached but not exceeded.
    return totalKo / 1000.0 > limite;
}
