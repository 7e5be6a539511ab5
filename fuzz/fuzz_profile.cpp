// A param.ini as found on disk: read, a key written, then read back. The written value must read back, and
// another key of the file must read as before.
//
// Input: one byte choosing the section and key names, one for the written value's length, the value, then the
// file's bytes.
#include "FuzzSupport.h"
#include "platform/io/ProfileString.h"

#include <QFile>
#include <QTemporaryDir>

using profile::GetPrivateProfileString;
using profile::WritePrivateProfileString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::application();
    static QTemporaryDir dir;
    static const QString chemin = dir.filePath(QStringLiteral("param.ini"));
    static const QString sections[] = {QStringLiteral("PARAM"), QStringLiteral("param"),
                                       QStringLiteral("Autre")};
    static const QString cles[] = {QStringLiteral("LIMITE"), QStringLiteral("synchro"), QStringLiteral("X")};

    fuzz::Input input(data, size);
    const uint8_t choix = input.octet();
    const QString section = sections[choix % 3];
    const QString cle = cles[(choix / 3) % 3];
    const QString autreCle = cles[((choix / 3) + 1) % 3];
    // A value is one line: the file format has no way to hold a line end, and blanks around it are not kept.
    QString valeur = QString::fromUtf8(input.bytes(input.octet() % 32));
    valeur.remove(u'\r').remove(u'\n');
    valeur = valeur.trimmed();

    {
        QFile file(chemin);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), chemin);
        const QByteArray contenu = input.rest();
        FUZZ_CHECK(file.write(contenu) == contenu.size(), chemin);
    }

    QString buffer;
    const int n = GetPrivateProfileString(section, cle, QStringLiteral("défaut"), buffer, 255, chemin);
    FUZZ_CHECK(n == buffer.size() && n <= 254, n << buffer.size());
    GetPrivateProfileString(section, cle, QString(), buffer, int(choix % 4) - 1, chemin);
    FUZZ_CHECK(buffer.size() <= std::max(0, int(choix % 4) - 2), buffer);

    QString autreAvant;
    GetPrivateProfileString(section, autreCle, QStringLiteral("absente"), autreAvant, 4096, chemin);

    FUZZ_CHECK(WritePrivateProfileString(section, cle, valeur, chemin), chemin);
    QString relue;
    GetPrivateProfileString(section, cle, QStringLiteral("absente"), relue, 4096, chemin);
    FUZZ_CHECK(relue == valeur, relue << valeur);

    QString autreApres;
    GetPrivateProfileString(section, autreCle, QStringLiteral("absente"), autreApres, 4096, chemin);
    FUZZ_CHECK(autreApres == autreAvant, autreAvant << autreApres);
    return 0;
}
