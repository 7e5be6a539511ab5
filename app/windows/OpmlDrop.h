#pragma once

#include <QObject>
#include <QStringList>

class frmMain;

// OPML files dropped on the feed list from a file manager: each is imported as `quillet --import-opml` does,
// its summary shown in panel 1, then the list is reloaded. Other drops are left to the list.
class OpmlDrop : public QObject {
    Q_OBJECT
public:
    // Installs the drop on fenetre's LstRSS; the list owns it.
    static void installer(frmMain &fenetre);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OpmlDrop(frmMain &fenetre, QObject *parent);
    void importer(const QStringList &chemins);

    frmMain &m_fenetre;
    bool m_enCours = false;
};
