#pragma once

#include <QString>
#include <memory>

// Where the run throws the feed folders it empties: each goes out of the site at once, renamed into a hidden
// folder of the site (kCorbeille), and is deleted there by a thread of its own, so that the run never waits
// for the disk to let go of a folder's files. What is still there when the program ends (or from a run that
// was killed) is deleted by the next run.
class FolderDisposal {
public:
    static const QString kCorbeille;

    explicit FolderDisposal(const QString &site);
    // The thread deletes what is still in line and then ends, without holding the caller: what the end of the
    // program cuts short, the next run deletes.
    ~FolderDisposal();
    FolderDisposal(const FolderDisposal &) = delete;
    FolderDisposal &operator=(const FolderDisposal &) = delete;

    // Takes the folder out of the site, to be deleted. False when it could not be moved: it is then as it
    // was.
    bool jeter(const QString &dossier);

private:
    struct Travail;
    QString m_site;
    std::shared_ptr<Travail> m_travail;
};
