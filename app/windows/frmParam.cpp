/*
 * Edits the stored settings of one feed in a fixed-size window whose layout is built in code. The
 * constructor creates the controls and links two of the switches to the fields that depend on
 * them. Each opening through afficher goes through Form_Load, which resets the controls and fills
 * them from the catalogue, unless the window is already visible. Saving gathers the controls into
 * one FeedSettings record and writes it under m_nomRSS, the name remembered at load time, not the
 * label's text. Closing only hides the window, so the same object serves the next feed.
 */
#include "frmParam.h"

#include "catalogue/CatalogueStore.h"
#include "platform/io/Error.h"
#include "platform/shell/Twips.h"
#include "program/Dialogs.h"
#include "windows/InterfaceFont.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

const QString frmParam::kCaption = QStringLiteral("Paramètrage du site:");

namespace {

using mesures::px;
using mesures::twips;

// Two rows (360 twips each) taller than the three switches needed: the fourth one sits under ChkHTML, the
// fifth with its days under it.
const QSize kClientArea(px(4725), px(5175));
// The days past items are kept when the option is ticked.
constexpr int kJoursParDefaut = 30;
constexpr int kJoursMax = 3650;

// Hands back the pointer with its own type, so one expression can create, name, place and store a
// control. The rectangle is relative to the control's parent: those created on Frame1 count from
// the frame's corner, not the window's.
template <typename Control> Control *controle(Control *control, const char *name, const QRect &place) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(place);
    return control;
}

int interrupteur(const QCheckBox *box) {
    return box->checkState() != Qt::Unchecked ? 1 : 0;
}

} // namespace

frmParam::frmParam(CatalogueStore &catalogue, Dialogs &dialogues, QWidget *parent)
    : QWidget(parent, Qt::Window), m_catalogue(catalogue), m_dialogues(&dialogues) {
    setObjectName(QStringLiteral("frmParam"));
    setWindowTitle(kCaption);
    setFont(policeInterface());
    setFixedSize(kClientArea);
    // Closing the dialog never ends the program, even while the main window sits in the notification area.
    setAttribute(Qt::WA_QuitOnClose, false);

    LblNom = controle(new QLabel(QStringLiteral("Nom du RSS"), this), "LblNom", twips(120, 120, 4575, 255));
    Frame1 = controle(new QGroupBox(this), "Frame1", twips(0, 480, 4695, 4455));

    chkWeb = controle(new QCheckBox(QStringLiteral("Ramener les informations de la page Web"), Frame1),
                      "chkWeb", twips(120, 240, 4455, 255));
    ChkPodcast = controle(new QCheckBox(QStringLiteral("Ramener les mp3 (podcast)"), Frame1), "ChkPodcast",
                          twips(120, 600, 4455, 255));
    ChkHTML = controle(new QCheckBox(QStringLiteral("Ramener le HTML"), Frame1), "ChkHTML",
                       twips(120, 960, 4455, 255));
    ChkImages = controle(new QCheckBox(QStringLiteral("Ramener les images"), Frame1), "ChkImages",
                         twips(120, 1320, 4455, 255));
    ChkPasses = controle(new QCheckBox(QStringLiteral("Garder les articles passés"), Frame1), "ChkPasses",
                         twips(120, 1680, 2775, 255));
    // The field is taller than its tick box, so it starts 60 twips higher to share its middle
    // line: 1620 + 375/2 and 1680 + 255/2 both give 1807.5.
    TxtJours = controle(new QSpinBox(Frame1), "TxtJours", twips(2940, 1620, 855, 375));
    LblJours = controle(new QLabel(QStringLiteral("jours"), Frame1), "LblJours", twips(3885, 1680, 690, 255));
    Label1 = controle(new QLabel(QStringLiteral("Début de la découpe de la page:"), Frame1), "Label1",
                      twips(120, 2160, 4455, 255));
    txtDebut = controle(new QLineEdit(Frame1), "txtDebut", twips(120, 2520, 4455, 375));
    Label2 = controle(new QLabel(QStringLiteral("Fin de la découpe de la page:"), Frame1), "Label2",
                      twips(120, 3000, 4455, 255));
    TxtFin = controle(new QLineEdit(Frame1), "TxtFin", twips(120, 3360, 4455, 375));
    CmdSave = controle(new QPushButton(QStringLiteral("&Enregistrer"), Frame1), "CmdSave",
                       twips(720, 3840, 1455, 375));
    CmdAnnuler = controle(new QPushButton(QStringLiteral("&Annuler"), Frame1), "CmdAnnuler",
                          twips(2520, 3840, 1455, 375));
    // The range comes before any value, since a spin box clamps what it is given and its default
    // maximum is 99. Starting at 1 leaves 0 free to mean that past items are not kept.
    TxtJours->setRange(1, kJoursMax);
    TxtJours->setValue(kJoursParDefaut);
    TxtJours->setAccessibleName(QStringLiteral("Nombre de jours"));
    LblJours->setBuddy(TxtJours);
    // The days matter only while the past items are kept.
    TxtJours->setEnabled(false);
    // toggled fires only on a change, which is why the starting state is set by hand just above.
    connect(ChkPasses, &QCheckBox::toggled, TxtJours, &QWidget::setEnabled);
    // The pictures are saved from HTML pages: the box is usable only while "Ramener le HTML" is ticked.
    ChkImages->setEnabled(false);
    connect(ChkHTML, &QCheckBox::toggled, ChkImages, &QWidget::setEnabled);

    connect(CmdSave, &QPushButton::clicked, this, &frmParam::CmdSave_Click);
    connect(CmdAnnuler, &QPushButton::clicked, this, &frmParam::CmdAnnuler_Click);
}

bool frmParam::afficher(const QString &nomRSS) {
    // An open window keeps its feed and any unsaved edits: nomRSS is ignored here, yet the result
    // is still true.
    if (isVisible()) {
        raise();
        activateWindow();
        return true;
    }
    try {
        // Loading precedes show(), so a failed read leaves the window hidden.
        Form_Load(nomRSS);
    } catch (const Error &error) {
        m_dialogues->erreur(kTitreErreur, error.description);
        return false;
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), kClientArea);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
    return true;
}

void frmParam::Form_Load(const QString &nomRSS) {
    m_nomRSS = nomRSS;
    LblNom->setText(nomRSS);
    txtDebut->clear();
    TxtFin->clear();
    // The reset comes before the read, so nothing of the previous feed remains if the row is
    // missing or the read throws.
    chkWeb->setChecked(false);
    ChkPodcast->setChecked(false);
    ChkHTML->setChecked(false);
    ChkImages->setChecked(false);
    ChkPasses->setChecked(false);
    TxtJours->setValue(kJoursParDefaut);

    const QList<FeedRecord> rows = m_catalogue.lireFlux(nomRSS);
    if (rows.isEmpty())
        return;
    const FeedRecord &flux = rows.first();
    txtDebut->setText(flux.DEBUT_RSS.toString());
    TxtFin->setText(flux.FIN_RSS.toString());
    chkWeb->setChecked(flux.RAMENERWEB_RSS != 0);
    ChkPodcast->setChecked(flux.RAMENERMP3_RSS != 0);
    ChkHTML->setChecked(flux.RAMENERHTML_RSS != 0);
    // A disabled box can still be ticked from code. A row with pictures on but HTML off therefore
    // shows a greyed tick, and the next save writes 0 for it.
    ChkImages->setChecked(flux.RAMENERIMAGES_RSS != 0);
    ChkPasses->setChecked(flux.JOURS_RSS > 0);
    // Zero or less leaves the box unticked and the default of 30 in place. A stored 5000 is shown
    // as 3650, and saving then writes 3650.
    if (flux.JOURS_RSS > 0)
        TxtJours->setValue(qMin(flux.JOURS_RSS, kJoursMax));
}

void frmParam::CmdSave_Click() {
    // A box greyed out counts as unticked: without HTML pages the feed's pictures are not saved.
    const int images = ChkImages->isEnabled() ? interrupteur(ChkImages) : 0;
    // The values are matched to the fields of FeedSettings by position, so their order must follow
    // its declaration. The last one folds two controls into one number: ticked with 45 gives 45,
    // unticked gives 0 whatever the field shows.
    const FeedSettings reglages{txtDebut->text(),
                                TxtFin->text(),
                                interrupteur(chkWeb),
                                interrupteur(ChkPodcast),
                                interrupteur(ChkHTML),
                                images,
                                interrupteur(ChkPasses) == 1 ? TxtJours->value() : 0};
    try {
        m_catalogue.enregistrerReglages(m_nomRSS, reglages);
    } catch (const Error &error) {
        m_dialogues->erreur(kTitreErreur,
                            QStringLiteral("Les paramètres du flux %1 n'ont pas pu être enregistrés.\r\n%2")
                                .arg(m_nomRSS, error.description));
        // Returning before close() keeps what was typed, so the user can try again.
        return;
    }
    close();
}

void frmParam::CmdAnnuler_Click() {
    // Edits need no undoing: the next opening reloads every setting from the catalogue.
    close();
}
