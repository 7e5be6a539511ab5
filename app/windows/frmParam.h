#pragma once

#include <QWidget>

class CatalogueStore;
class Dialogs;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The settings of one feed: the two markers of the page cut, the five switches and the days past items are
// kept. A window of its own, not
// modal; it keeps the name of the feed it shows, so a save applies to that feed whatever was chosen since.
class frmParam : public QWidget {
    Q_OBJECT
public:
    static const QString kCaption;

    frmParam(CatalogueStore &catalogue, Dialogs &dialogues, QWidget *parent = nullptr);

    // Opens the dialog on the feed nomRSS, centred, after loading it; when it is already open, only brings it
    // to the front. False when the catalogue could not be read (the message has been shown).
    bool afficher(const QString &nomRSS);
    // Fills the controls from the first row named nomRSS; Null markers and a missing row leave them empty.
    // Throws Error when the catalogue cannot be read.
    void Form_Load(const QString &nomRSS);
    // The name of the feed shown, the one a save applies to.
    QString nomRSS() const { return m_nomRSS; }
    void setDialogues(Dialogs &dialogues) { m_dialogues = &dialogues; }

    QLabel *LblNom;
    QGroupBox *Frame1;
    QCheckBox *chkWeb;
    QCheckBox *ChkPodcast;
    QCheckBox *ChkHTML;
    QCheckBox *ChkImages;
    QCheckBox *ChkPasses;
    QSpinBox *TxtJours;
    QLabel *LblJours;
    QLabel *Label1;
    QLineEdit *txtDebut;
    QLabel *Label2;
    QLineEdit *TxtFin;
    QPushButton *CmdSave;
    QPushButton *CmdAnnuler;

public slots:
    // Writes the markers and switches to every row of the feed, empties its stored content so that the next
    // run rebuilds it, and closes. On a catalogue error the message is shown and the dialog stays open.
    void CmdSave_Click();
    void CmdAnnuler_Click();

private:
    CatalogueStore &m_catalogue;
    Dialogs *m_dialogues;
    QString m_nomRSS;
};
