#pragma once

#include "core/document_opener.h"

#include <QDialog>

class QLabel;
class QTimer;

namespace nettoria {

class Nettoria;
class SetupWizard;

// The setup wizard's window frmWizard: lays out the five pages, binds them to the
// SetupWizard model, which holds every rule of the pages and of "Fine", and forwards the
// clicks of its buttons and links.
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
    void flash();
    // Opens a link's fixed address through ApriDocumento, which reports any failure.
    void openLink(const QString& name);

    SetupWizard* m_model;
    DocumentOpener m_opener;
    bool m_closing = false;
    QLabel* m_lblFlash1 = nullptr;
    QTimer* m_tmrFlash1 = nullptr;
};

} // namespace nettoria
