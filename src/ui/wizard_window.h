#pragma once

#include "core/document_opener.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QSlider;
class QStackedWidget;
class QTimer;

namespace nettoria {

class Nettoria;
class SetupWizard;

// The setup wizard's window frmWizard: lays out the five pages and binds them to the
// SetupWizard model, which holds every rule of the pages and of "Fine".
class WizardWindow : public QDialog {
    Q_OBJECT
public:
    explicit WizardWindow(Nettoria& hub, QWidget* parent = nullptr);
    ~WizardWindow() override;

    SetupWizard& model() { return *m_model; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // Esc is "< Indietro"; the close box is "Annulla"
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* welcomePage();
    QWidget* connectionPage();
    QWidget* levelPage();
    QWidget* clientPage();
    QWidget* endPage();
    QLabel* link(const QString& name, const QString& caption);
    void refresh();
    void flash();
    // Opens a link's fixed address through ApriDocumento, which reports any failure.
    void openLink(const QString& name);

    SetupWizard* m_model;
    DocumentOpener m_opener;
    bool m_closing = false;
    QStackedWidget* m_tabWizard = nullptr;
    QPushButton* m_cmdBack = nullptr;
    QPushButton* m_cmdNext = nullptr;
    QLabel* m_lblFlash1 = nullptr;
    QTimer* m_tmrFlash1 = nullptr;
    QRadioButton* m_optRAS[2] = {};
    QGroupBox* m_fraDefaultSMTP = nullptr;
    QGroupBox* m_fraRAS = nullptr;
    QLineEdit* m_txtDefaultSMTP = nullptr;
    QListWidget* m_lstRAS = nullptr;
    QLabel* m_lblRASNome = nullptr;
    QLineEdit* m_txtRASSMTP = nullptr;
    QPushButton* m_cmdRASModifica = nullptr;
    QSlider* m_sldLivello = nullptr;
    QLabel* m_lblDescrLiv = nullptr;
};

} // namespace nettoria
