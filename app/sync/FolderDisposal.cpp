#include "FolderDisposal.h"

#include "program/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

const QString FolderDisposal::kCorbeille = QStringLiteral(".corbeille");

namespace {

std::filesystem::path cheminNatif(const QString &path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// A real folder, not a link to one.
bool estDossierPropre(const QString &path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

} // namespace

// Shared by the owner and the thread, which may outlive it.
struct FolderDisposal::Travail {
    std::mutex verrou;
    std::condition_variable reveil;
    std::deque<std::filesystem::path> aSupprimer;
    bool fin = false; // nothing more will come: the thread ends once the line is empty

    void executer() {
        std::unique_lock lock(verrou);
        for (;;) {
            reveil.wait(lock, [this] { return fin || !aSupprimer.empty(); });
            if (aSupprimer.empty())
                return;
            const std::filesystem::path dossier = aSupprimer.front();
            aSupprimer.pop_front();
            lock.unlock();
            std::error_code ec;
            std::filesystem::remove_all(dossier, ec);
            lock.lock();
        }
    }
};

FolderDisposal::FolderDisposal(const QString &site) : m_site(site), m_travail(std::make_shared<Travail>()) {
    // What earlier runs left goes first; only from a folder of our own, never through a link to elsewhere.
    const QString corbeille = QDir(site).filePath(kCorbeille);
    if (estDossierPropre(corbeille)) {
        const QDir dossier(corbeille);
        for (const QString &nom : dossier.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            m_travail->aSupprimer.push_back(cheminNatif(dossier.filePath(nom)));
    }
    std::thread([travail = m_travail] { travail->executer(); }).detach();
}

FolderDisposal::~FolderDisposal() {
    {
        const std::lock_guard lock(m_travail->verrou);
        m_travail->fin = true;
    }
    m_travail->reveil.notify_one();
}

bool FolderDisposal::jeter(const QString &dossier) {
    const QString corbeille = QDir(m_site).filePath(kCorbeille);
    if (!QDir().mkpath(corbeille) || !estDossierPropre(corbeille))
        return false;
    // An empty folder of a name of its own, which the rename replaces.
    QTemporaryDir place(QDir(corbeille).filePath(QStringLiteral("XXXXXX")));
    if (!place.isValid())
        return false;
    std::error_code ec;
    std::filesystem::rename(cheminNatif(dossier), cheminNatif(place.path()), ec);
    if (ec)
        return false;
    place.setAutoRemove(false);
    {
        const std::lock_guard lock(m_travail->verrou);
        m_travail->aSupprimer.push_back(cheminNatif(place.path()));
    }
    m_travail->reveil.notify_one();
    return true;
}
