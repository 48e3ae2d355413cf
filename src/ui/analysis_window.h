#pragma once

#include "filter/spam_analysis.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace nettoria {

class Nettoria;
struct RuleEditors;
class UiPort;

// The analysis window frmAnalisi: lays out and binds the analysis model. A message file
// dropped on the window is analysed as one chosen in the file dialog.
class AnalysisWindow : public QDialog {
    Q_OBJECT
public:
    // `startPath` is where the file dialog starts until a file is chosen here.
    AnalysisWindow(Nettoria& hub, RuleEditors& editors, UiPort& ui,
                   const QString& startPath = QString(), QWidget* parent = nullptr);

    SpamAnalysis& model() { return m_model; }
    // Where the file dialog starts next time.
    QString lastPath() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void browse();
    void refresh();
    void updateBodyButton();

    SpamAnalysis m_model;
    UiPort& m_ui;
    QString m_title;
    QString m_startPath;
    QLabel* m_lblInfo;
    QLineEdit* m_txtFile;
    QLineEdit* m_txtFrom;
    QLineEdit* m_txtTo;
    QLineEdit* m_txtSubject;
    QListWidget* m_lstHosts;
    QPlainTextEdit* m_txtBody;
    QPushButton* m_cmdAddFrom;
    QPushButton* m_cmdAddSubject;
    QPushButton* m_cmdAddHost;
    QPushButton* m_cmdAddBody;
    QPushButton* m_cmdVisualizza;
};

} // namespace nettoria
