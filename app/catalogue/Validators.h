#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class ProgramFolder;

// The HTTP validators of each feed's last stored document, kept in rss.mdb in a table of our own beside RSS:
// per address the ETag and Last-Modified of the answer and a fingerprint of the text stored in CONTENU_RSS.
// They are an aid only: a catalogue where they cannot be read or written gives plain requests, never an
// error.
class Validators {
public:
    struct Validateur {
        QByteArray etag;
        QByteArray lastModified;
        QByteArray empreinte;
    };

    Validators();
    ~Validators();
    Validators(const Validators &) = delete;
    Validators &operator=(const Validators &) = delete;

    // Opens the folder's rss.mdb on a connection of its own (never creates the file), creates the table when
    // missing and reads it: on the thread pool, through a read-only connection of its own, unless the
    // catalogue works on its own thread alone (CatalogueStore::aPart). False when that cannot be done.
    bool ouvrir(const ProgramFolder &dossier);
    // Whether the validators have been read; until then `lecture` finishes when they are, and the calls
    // below wait for it.
    bool lus() const { return !m_lecture.isValid() || m_lecture.isFinished(); }
    QFuture<void> lecture() const { return QFuture<void>(m_lecture); }
    // Writes what changed, then closes.
    void fermer();

    // The validators kept for an address; all empty when none are.
    Validateur lire(const QString &url);
    // Keeps these validators for the text stored for url, given by its fingerprint (empreinteTexte); an
    // answer without any forgets the address.
    void enregistrer(const QString &url, const QByteArray &etag, const QByteArray &lastModified,
                     const QByteArray &empreinte);
    void oublier(const QString &url);
    // Writes the changes in one transaction (one wait for the disk, not one per feed) and forgets the
    // addresses no feed has any more. Changes lost before it (the program killed) only cost a whole fetch:
    // validators whose fingerprint is not the stored text are never sent.
    void valider();
    // The same on the thread pool, through a connection of its own (unless CatalogueStore::aPart says
    // otherwise): ecritureEnCours until it has ended; every other call waits for it first.
    void validerAPart();
    bool ecritureEnCours() const;

    using Table = QHash<QString, Validateur>;

private:
    // Per address changed, its validators; none for one forgotten.
    using Changements = QList<std::pair<QString, std::optional<Validateur>>>;
    // Takes the table read on the thread pool, once it is there.
    void adopter();
    Changements changements() const;
    void attendreEcriture();
    // The changes written in one transaction on db; false (and logged) when they could not be.
    static bool ecrire(QSqlDatabase db, const Changements &changements);

    QString m_connexion;
    QFuture<Table> m_lecture;
    QFuture<void> m_ecriture;
    Table m_connus;
    QSet<QString> m_modifies;
};
