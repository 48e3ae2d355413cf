#pragma once

#include "hub/deleted_mail_model.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace nettoria {

class Nettoria;
class UiPort;

// The window "Posta eliminata" (frmEliminati): lays out and binds the deleted mail's model.
// Made once; closing it only hides it.
class DeletedMailWindow : public QWidget {
    Q_OBJECT
public:
    DeletedMailWindow(Nettoria& hub, DeletedMailStore& store, UiPort& ui,
                      QWidget* parent = nullptr);

    DeletedMailModel& model() { return m_model; }
    // Shows the window raised and active, the table read again.
    void showWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    DeletedMailModel m_model;
    QString m_iniFile;
    QLineEdit* m_txtCerca;
    QTableView* m_lstEliminati;
    QPlainTextEdit* m_txtAnteprima;
    QLabel* m_lblStato;
    QPushButton* m_cmdRipristina;
    QPushButton* m_cmdRipristinaAmici;
    QPushButton* m_cmdElimina;
    bool m_selecting = false; // the view follows the model's selection
};

} // namespace nettoria
