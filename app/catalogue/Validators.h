#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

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
    // missing and reads it. False when that cannot be done.
    bool ouvrir(const ProgramFolder &dossier);
    // Writes what changed, then closes.
    void fermer();

    // The validators kept for an address; all empty when none are.
    Validateur lire(const QString &url) const;
    // Keeps these validators for the text stored for url, given by its fingerprint (empreinteTexte); an
    // answer without any forgets the address.
    void enregistrer(const QString &url, const QByteArray &etag, const QByteArray &lastModified,
                     const QByteArray &empreinte);
    void oublier(const QString &url);
    // Writes the changes in one transaction (one wait for the disk, not one per feed) and forgets the
    // addresses no feed has any more. Changes lost before it (the program killed) only cost a whole fetch:
    // validators whose fingerprint is not the stored text are never sent.
    void valider();

private:
    QString m_connexion;
    QHash<QString, Validateur> m_connus;
    QSet<QString> m_modifies;
};
