#pragma once

#include <QGroupBox>

class QLabel;
class QProgressBar;
class QPushButton;

namespace nettoria {

class LearningModel;
class Options;

// The options window's "Filtro statistico" frame: the switch, the cut-off and whether it
// keeps learning from the mail program (bound to the options by the window's binder), what
// the filter has learned, "Impara dalla posta di Thunderbird" with its progress, and
// "Dimentica tutto". The behaviour is the model's; a wrong cut-off is said under it
// (lblLearnCutoffError, bound to the options too).
class LearningFrame : public QGroupBox {
    Q_OBJECT
public:
    LearningFrame(LearningModel& model, const Options& options, QWidget* parent = nullptr);

private:
    void refresh();

    LearningModel& m_model;
    QLabel* m_lblAppresi;
    QPushButton* m_cmdImpara;
    QProgressBar* m_prgImpara;
    QLabel* m_lblImpara;
    QPushButton* m_cmdDimentica;
};

} // namespace nettoria
