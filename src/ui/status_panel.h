#pragma once

#include "hub/status_panel_model.h"

#include <QMap>
#include <QWidget>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QTabWidget;

namespace nettoria {

class Nettoria;
class UiPort;

// The status panel frmStato: the activity list ("Riepilogo") and the statistics
// ("Statistiche"). It follows the hub's signals itself; closing it only hides it until the
// program ends.
class StatusPanel : public QWidget {
    Q_OBJECT
public:
    StatusPanel(Nettoria& hub, UiPort& ui, QWidget* parent = nullptr);

    // Shows the panel on its activity tab, raised and with the focus ("Visualizza attività",
    // the tray icon's double click).
    void showActivity();
    // Without a notification area: the close box minimises instead of hiding, and a "Menu"
    // button pops up `trayMenu`.
    void setNoTrayMode(QMenu* trayMenu);

signals:
    // "Analisi spam": the analysis window is wanted.
    void analysisRequested();
    // "Posta eliminata": the window of the deleted mail is wanted.
    void deletedMailRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildActivityTab();
    QWidget* buildStatisticsTab();
    QLabel* valueLabel(const QString& name, const QString& initial);
    QPushButton* button(const QString& name, const QString& caption, const QString& tip = {});

    void AggiornaStatistiche();
    void MostraStato(bool mostra);
    // Shows the panel raised; only with `activate` does it take the focus, otherwise it
    // refuses the focus until the person clicks it.
    void bringToFront(bool activate);
    // Hides the panel; without a notification area it is minimised instead, so it stays
    // reachable.
    void conceal();
    void setOnTop(bool onTop);
    void setTakesFocus(bool takes);
    void setFlags(Qt::WindowFlags flags);
    void showLastLine();

    Nettoria& m_hub;
    StatusPanelModel m_model;
    QTabWidget* m_tabs = nullptr;
    QListView* m_lstLog = nullptr;
    QMap<QString, QLabel*> m_values;
    QList<QPushButton*> m_sessionButtons;
    QMenu* m_trayMenu = nullptr;
    bool m_ending = false;
};

} // namespace nettoria
