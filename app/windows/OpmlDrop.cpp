/*
 * Turns a drag of local files over the feed list into OPML imports. The event filter sits on the
 * list's viewport and accepts a drag when the URLs it carries are all local and no import is under
 * way; a drop then queues importer, which imports the files one after another and reloads the list
 * once at the end. One flag, m_enCours, covers the time from the drop to the end of the import,
 * because event processing in between can deliver further drags.
 */
#include "OpmlDrop.h"

#include "catalogue/ImportOpml.h"
#include "catalogue/Opml.h"
#include "console/ChannelTitles.h"
#include "platform/io/Error.h"
#include "program/Dialogs.h"
#include "program/Logging.h"
#include "windows/frmMain.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

// The local files a drag carries; empty when it carries anything else.
QStringList fichiersLocaux(const QMimeData *donnees) {
    QStringList chemins;
    if (!donnees || !donnees->hasUrls())
        return chemins;
    for (const QUrl &url : donnees->urls()) {
        // One remote address empties the whole result: two files and a web link give no paths, and
        // the drag is left to the list.
        if (!url.isLocalFile())
            return QStringList();
        chemins.append(url.toLocalFile());
    }
    return chemins;
}

} // namespace

OpmlDrop::OpmlDrop(frmMain &fenetre, QObject *parent) : QObject(parent), m_fenetre(fenetre) {}

void OpmlDrop::installer(frmMain &fenetre) {
    // Drops reach a list's viewport, which takes none unless asked.
    QWidget *zone = fenetre.LstRSS->viewport();
    zone->setAcceptDrops(true);
    zone->installEventFilter(new OpmlDrop(fenetre, fenetre.LstRSS));
}

bool OpmlDrop::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this cast serves both cases.
        auto *glisser = static_cast<QDragMoveEvent *>(event);
        if (m_enCours || fichiersLocaux(glisser->mimeData()).isEmpty())
            return QObject::eventFilter(watched, event);
        glisser->setDropAction(Qt::CopyAction);
        glisser->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *deposer = static_cast<QDropEvent *>(event);
        const QStringList chemins = fichiersLocaux(deposer->mimeData());
        if (m_enCours || chemins.isEmpty())
            return QObject::eventFilter(watched, event);
        deposer->setDropAction(Qt::CopyAction);
        deposer->accept();
        // The import waits for the network: the drop ends first, so the file manager is not held meanwhile.
        m_enCours = true;
        // The paths are captured by copy, since the event's MIME data may be gone when the timer
        // fires.
        QTimer::singleShot(0, this, [this, chemins] { importer(chemins); });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void OpmlDrop::importer(const QStringList &chemins) {
    QStringList resumes;
    for (const QString &chemin : chemins) {
        const QString fichier = QFileInfo(chemin).fileName();
        m_fenetre.setPanneau(1, QStringLiteral("Import de %1…").arg(fichier));
        m_fenetre.traiterEvenements();
        const OpmlReading lecture = lireOpml(chemin, fichier);
        if (!lecture.erreur.isEmpty()) {
            qCWarning(lcWindow).noquote() << lecture.erreur;
            // A file that cannot be read leaves its error among the summaries, and the loop goes
            // on with the next.
            resumes.append(lecture.erreur);
            continue;
        }
        const OpmlImport import =
            importerOpml(m_fenetre.catalogue(), lecture, [this](const QStringList &adresses) {
                return lireTitresDesFlux(m_fenetre, adresses);
            });
        resumes.append(import.resume);
    }
    m_fenetre.setPanneau(1, resumes.join(QStringLiteral(" ; ")));
    try {
        m_fenetre.chargeListeRSS();
    } catch (const Error &error) {
        m_fenetre.dialogues().erreur(kTitreErreur, error.description);
    }
    m_enCours = false;
}
