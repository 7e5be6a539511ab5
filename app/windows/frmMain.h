#pragma once

#include "catalogue/CatalogueStore.h"
#include "program/ProgramFolder.h"
#include "program/RunHost.h"

#include <QIcon>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class Dialogs;
class StatusBar;
class frmParam;

// The main window: the feed list, the commands, the storage limit, the status bar and the two timers.
// Controls keep the names the rest of the program knows them by.
class frmMain : public QWidget, public RunHost {
    Q_OBJECT
public:
    static const QString kCaption;

    // dossier holds rss.mdb, param.ini and mesrss.
    explicit frmMain(const ProgramFolder &dossier, QWidget *parent = nullptr);
    ~frmMain() override;

    // Start-up: the limit from param.ini, then the catalogue and the list. Returns false when the catalogue
    // cannot be opened (the message has been shown).
    bool Form_Load();
    // Opens the catalogue afresh and fills LstRSS with the feed names.
    void chargeListeRSS();
    // One synchronisation run over every feed.
    void synchroniser();

    // What the run needs of its host.
    void setPanneau(int panel, const QString &text) override;
    QString texteLimite() const override;
    int nombreEntrees() const override;
    void erreur(const QString &title, const QString &text) override;
    void activerTimer1() override;
    void desactiverTimer1() override;
    bool timer1Actif() const override;
    bool bQuit() const override { return m_bQuit; }
    void setBQuit(bool value) override { m_bQuit = value; }
    void traiterEvenements() override;
    void attendreEvenement() override;

    CatalogueStore &catalogue() { return m_catalogue; }
    Dialogs &dialogues() { return *m_dialogues; }
    void setDialogues(std::unique_ptr<Dialogs> dialogues);
    // How the program ends at once (Quit, close box); tests replace it.
    void setTerminer(std::function<void()> terminer) { m_terminer = std::move(terminer); }

    QLabel *Label1;
    QListWidget *LstRSS;
    QPushButton *CmdRafraichir;
    QPushButton *CmdAjout;
    QPushButton *CmdDel;
    QPushButton *CmdSave;
    QPushButton *CmdQuit;
    QLabel *Label2;
    QLineEdit *txtMo;
    StatusBar *StatusBar1;
    QTimer *TimeEntre2Synchro;
    QTimer *Timer1;

    qint16 iMinutes = 0;
    // The feed name handed from LstRSS to the settings dialog.
    QString sNomRSS;
    // The last address typed in the add command; the run passes its own addresses along and never reads it.
    QString sUrlCourante;

public slots:
    void CmdRafraichir_Click();
    void TimeEntre2Synchro_Timer();
    void Timer1_Timer();
    void CmdSave_Click();
    void CmdQuit_Click();
    void CmdAjout_Click();
    void CmdDel_Click();
    void LstRSS_DblClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QIcon iconeDuDossierCourant(const QString &fileName) const;
    bool chargerCatalogue();

    ProgramFolder m_dossier;
    CatalogueStore m_catalogue;
    std::unique_ptr<Dialogs> m_dialogues;
    std::unique_ptr<frmParam> m_frmParam; // one instance, made at the first double click
    std::function<void()> m_terminer;
    bool m_runEnCours = false;
    bool m_bQuit = false;
};
