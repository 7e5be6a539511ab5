/*
 * Builds the main window in code, with positions converted from twips, and ties its buttons and
 * timers to the catalogue operations. Adding, deleting and refreshing reload the list from a
 * freshly opened catalogue through chargerCatalogue, which turns an Error into a dialog and a
 * false result. A synchronisation run starts from the button or from a minute counter and takes
 * place inside the click handler. The RunHost overrides let the run report and process events, so
 * other handlers can run meanwhile. m_runEnCours stops a second run from starting inside the
 * first, and m_bQuit lets the run see that the program is ending.
 */
#include "frmMain.h"

#include "catalogue/AddFeed.h"
#include "catalogue/RemoveFeed.h"
#include "platform/io/Error.h"
#include "platform/shell/Twips.h"
#include "program/Logging.h"
#include "sync/Synchroniser.h"
#include "windows/InterfaceFont.h"
#include "windows/OpmlDrop.h"
#include "windows/ScreenDialogs.h"
#include "windows/StatusBar.h"
#include "windows/TrayHost.h"
#include "windows/frmParam.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

const QString frmMain::kCaption = QStringLiteral("   Quillet v0.1");

namespace {

using mesures::px;
using mesures::twips;

// 7440 by 4140 twips at 15 to the pixel give 496 by 276 pixels.
const QSize kClientArea(px(7440), px(4140));
const int kStatusBarHeight = px(255);
const int kSyncIntervalMs = 60000;
const qint16 kTicksBetweenRuns = 60;

QPushButton *bouton(QWidget *parent, const char *name, const QString &text, const QRect &place) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    return button;
}

} // namespace

frmMain::frmMain(const ProgramFolder &dossier, QWidget *parent)
    : QWidget(parent), m_dossier(dossier), m_dialogues(std::make_unique<ScreenDialogs>(this)), m_terminer([] {
          // _exit runs no destructors and leaves stdio buffers unwritten, so they are flushed
          // first.
          std::fflush(nullptr);
          ::_exit(0);
      }) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);
    setWindowIcon(QIcon(QStringLiteral(":/icons/quillet.ico")));
    setFont(policeInterface());
    resize(kClientArea);

    Label1 = new QLabel(QStringLiteral("Liste des flux RSS (double cliquer pour modifier):"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips(120, 120, 4215, 375));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    LstRSS = new QListWidget(this);
    LstRSS->setObjectName(QStringLiteral("LstRSS"));
    LstRSS->setGeometry(twips(120, 480, 4335, 3375));
    // A double click on the list's blank area is the list's double click too, on the selection (eventFilter).
    LstRSS->viewport()->installEventFilter(this);
    // Qt calls the filter installed last first, so OpmlDrop sees the viewport's events before this
    // window does and passes on what it does not take.
    OpmlDrop::installer(*this);

    CmdRafraichir = bouton(this, "CmdRafraichir", QStringLiteral("&Rafraichir"), twips(4800, 480, 2415, 375));
    CmdAjout = bouton(this, "CmdAjout", QStringLiteral("&Ajouter un RSS"), twips(4800, 960, 2415, 375));
    CmdDel = bouton(this, "CmdDel", QStringLiteral("&Supprimer un RSS"), twips(4800, 1440, 2415, 375));
    CmdSave = bouton(this, "CmdSave", QStringLiteral("&Enregistrer"), twips(4800, 1920, 2415, 375));
    CmdQuit = bouton(this, "CmdQuit", QStringLiteral("&Quitter"), twips(4800, 2400, 2415, 375));
    CmdQuit->setToolTip(QStringLiteral("Cliquer sur ce bouton pour quitter !!!"));

    Label2 = new QLabel(QStringLiteral("Limite (Mo):"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twips(4800, 3360, 1095, 255));

    txtMo = new QLineEdit(ProgramFolder::kLimiteInitiale, this);
    txtMo->setObjectName(QStringLiteral("txtMo"));
    txtMo->setGeometry(twips(6360, 3360, 615, 285));

    // 5440, 600 and 1400 twips round to 363, 40 and 93 pixels, 496 in all: exactly the client
    // width, so no panel is shortened at the initial size.
    StatusBar1 = new StatusBar({px(5440), px(600), px(1400)}, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, kClientArea.height() - kStatusBarHeight, kClientArea.width(),
                            kStatusBarHeight);

    TimeEntre2Synchro = new QTimer(this);
    TimeEntre2Synchro->setObjectName(QStringLiteral("TimeEntre2Synchro"));
    TimeEntre2Synchro->setInterval(kSyncIntervalMs);
    connect(TimeEntre2Synchro, &QTimer::timeout, this, &frmMain::TimeEntre2Synchro_Timer);
    TimeEntre2Synchro->start();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTimer1Ms);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);

    // The tray control TarvSysTray1: minimising hides the window behind its icon in the notification area.
    auto *TarvSysTray1 = new TrayHost(this, Timer1, this);
    connect(TarvSysTray1, &TrayHost::messageZone, this,
            [this](const QString &texte) { setPanneau(1, texte); });

    connect(CmdRafraichir, &QPushButton::clicked, this, &frmMain::CmdRafraichir_Click);
    connect(CmdSave, &QPushButton::clicked, this, &frmMain::CmdSave_Click);
    connect(CmdQuit, &QPushButton::clicked, this, &frmMain::CmdQuit_Click);
    connect(CmdAjout, &QPushButton::clicked, this, &frmMain::CmdAjout_Click);
    connect(CmdDel, &QPushButton::clicked, this, &frmMain::CmdDel_Click);
    connect(LstRSS, &QListWidget::itemDoubleClicked, this, &frmMain::LstRSS_DblClick);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), kClientArea);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

frmMain::~frmMain() = default;

void frmMain::setDialogues(std::unique_ptr<Dialogs> dialogues) {
    m_dialogues = std::move(dialogues);
    // The previous Dialogs has just been destroyed, so a settings dialog already made must be
    // given the new one at once.
    if (m_frmParam)
        m_frmParam->setDialogues(*m_dialogues);
}

bool frmMain::Form_Load() {
    // Without a saved limit the field keeps kLimiteInitiale.
    if (const std::optional<QString> limite = m_dossier.limiteEnregistree())
        txtMo->setText(*limite);
    return chargerCatalogue();
}

bool frmMain::chargerCatalogue() {
    try {
        chargeListeRSS();
    } catch (const Error &error) {
        m_dialogues->erreur(kTitreErreur, error.description);
        return false;
    }
    return true;
}

void frmMain::chargeListeRSS() {
    // Cleared before the catalogue is opened, so a failure leaves an empty list rather than stale
    // names.
    LstRSS->clear();
    QStringList created;
    if (m_catalogue.ouvrir(m_dossier))
        created << QStringLiteral("catalogue rss.mdb créé");
    // mkdir returns false for a folder that already exists, so only a new one is reported; with
    // both new, the panel reads "Catalogue rss.mdb créé, dossier mesrss créé."
    if (QDir().mkdir(m_dossier.site()))
        created << QStringLiteral("dossier mesrss créé");
    if (!created.isEmpty()) {
        created.first()[0] = created.first()[0].toUpper();
        StatusBar1->setTextePanneau(1, created.join(QStringLiteral(", ")) + u'.');
    }
    LstRSS->addItems(m_catalogue.nomsFlux());
}

QIcon frmMain::iconeDuDossierCourant(const QString &fileName) const {
    // Looked up in the working directory; the built-in copy stands in when it cannot be loaded there.
    const QIcon icon(QDir::current().filePath(fileName));
    // An icon made from a path can be non-null even when no image could be read; having no sizes
    // gives that away.
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        return icon;
    qCInfo(lcWindow).noquote()
        << QStringLiteral("%1 absent du dossier de travail : l'icône intégrée le remplace.").arg(fileName);
    return QIcon(QStringLiteral(":/icons/") + fileName);
}

void frmMain::CmdRafraichir_Click() {
    // The disabled button stops clicks only; the minute timer calls this method directly and can
    // fire while a run processes events.
    if (m_runEnCours)
        return;
    m_runEnCours = true;
    CmdRafraichir->setEnabled(false);
    setWindowIcon(iconeDuDossierCourant(QStringLiteral("SpSpeed.ico")));
    if (chargerCatalogue())
        synchroniser();
    setWindowIcon(iconeDuDossierCourant(QStringLiteral("SpScroll.ico")));
    CmdRafraichir->setEnabled(true);
    m_runEnCours = false;
}

void frmMain::TimeEntre2Synchro_Timer() {
    ++iMinutes;
    // The count must pass 60, so ticks 1 to 60 only add up and the 61st starts a run, about 61
    // minutes after the count began. It is cleared before the call: if a run is already under way
    // the call does nothing, and the next attempt comes 61 ticks later.
    if (iMinutes > kTicksBetweenRuns) {
        iMinutes = 0;
        CmdRafraichir_Click();
    }
}

void frmMain::Timer1_Timer() {
    // Makes Timer1 fire once per start: timer1Actif turns false when kTimer1Ms has passed.
    Timer1->stop();
}

void frmMain::CmdSave_Click() {
    m_dossier.enregistrerLimite(txtMo->text());
}

void frmMain::CmdAjout_Click() {
    if (!ajouterFlux(m_catalogue, *m_dialogues, *this, nullptr, &sUrlCourante))
        return;
    chargerCatalogue();
    CmdRafraichir->setFocus();
}

void frmMain::CmdDel_Click() {
    const QList<QListWidgetItem *> selection = LstRSS->selectedItems();
    if (selection.isEmpty())
        return;
    supprimerFlux(m_catalogue, *m_dialogues, m_dossier, selection.first()->text());
    chargerCatalogue();
    CmdRafraichir->setFocus();
}

void frmMain::LstRSS_DblClick() {
    const QList<QListWidgetItem *> selection = LstRSS->selectedItems();
    sNomRSS = selection.isEmpty() ? QString() : selection.first()->text();
    if (!m_frmParam)
        m_frmParam = std::make_unique<frmParam>(m_catalogue, *m_dialogues);
    m_frmParam->afficher(sNomRSS);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event) {
    // Where no entry is under the pointer, a press keeps the selection, as a list box does, and a double
    // click opens the dialog all the same, on the selected entry or on none. On an entry, itemDoubleClicked
    // does.
    const QEvent::Type type = event->type();
    // The position is relative to the viewport, which is what itemAt expects. Returning true keeps
    // the press from the list, which would otherwise clear the selection.
    if (watched == LstRSS->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
        !LstRSS->itemAt(static_cast<QMouseEvent *>(event)->position().toPoint())) {
        LstRSS->setFocus(Qt::MouseFocusReason);
        if (type == QEvent::MouseButtonDblClick)
            LstRSS_DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::synchroniser() {
    Synchroniser(*this, m_catalogue, m_dossier).synchroniser();
}

void frmMain::setPanneau(int panel, const QString &text) {
    // StatusBar indexes with panel - 1 through at(), so a number outside 1 to 3 throws
    // std::out_of_range.
    StatusBar1->setTextePanneau(panel, text);
}

QString frmMain::texteLimite() const {
    return txtMo->text();
}

int frmMain::nombreEntrees() const {
    return LstRSS->count();
}

void frmMain::erreur(const QString &title, const QString &text) {
    m_dialogues->erreur(title, text);
}

void frmMain::activerTimer1() {
    // Starting an active QTimer restarts its full interval.
    Timer1->start();
}

void frmMain::desactiverTimer1() {
    Timer1->stop();
}

bool frmMain::timer1Actif() const {
    return Timer1->isActive();
}

void frmMain::traiterEvenements() {
    QCoreApplication::processEvents();
}

void frmMain::attendreEvenement() {
    // Sleeps until an event arrives, where traiterEvenements returns at once if none is pending.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void frmMain::CmdQuit_Click() {
    m_bQuit = true;
    m_terminer();
}

void frmMain::closeEvent(QCloseEvent *event) {
    // Closed by hand, because the default m_terminer does not return and no destructor would do
    // it.
    m_catalogue.fermer();
    m_bQuit = true;
    event->accept();
    m_terminer();
}

void frmMain::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The resize in the constructor comes before StatusBar1 exists, but Qt holds back the event
    // until the window is shown. The bar keeps its 17 pixels: at the initial height of 276 its top
    // is at 259.
    StatusBar1->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}
