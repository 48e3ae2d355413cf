/*
 * Builds the statistical-filter group box in two halves. The switch, the cut-off and the
 * follow-mail check box get only objectNames, so the window's binder can tie them to the options.
 * The labels, buttons and progress bar kept as members are driven by the frame itself from the
 * learning model. The two buttons call the model's slots directly, and each model changed signal
 * reruns refresh, which copies texts, the button caption, progress and enabled state from the
 * model.
 */
#include "ui/learning_frame.h"

#include "core/italian_locale.h"
#include "core/options.h"
#include "filter/learning_model.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace nettoria {

// The member widgets start without a parent; adding them to the grid below makes them children of
// this frame. The model is held by reference and must outlive the frame.
LearningFrame::LearningFrame(LearningModel& model, const Options& options, QWidget* parent)
    : QGroupBox(u"Filtro statistico"_s, parent), m_model(model), m_lblAppresi(new QLabel),
      m_cmdImpara(new QPushButton), m_prgImpara(new QProgressBar), m_lblImpara(new QLabel),
      m_cmdDimentica(new QPushButton(u"Dimentica tutto"_s)) {
    setObjectName(u"fraLearn"_s);
    auto* learn = new QCheckBox(u"Impara dalla posta buona e dallo spam"_s);
    learn->setObjectName(u"chkLearn"_s);
    learn->setToolTip(u"Cancella anche i messaggi che il filtro statistico riconosce come spam"_s);
    auto* cutoff = new QLineEdit;
    cutoff->setObjectName(u"txtLearnCutoff"_s);
    const QLocale locale = ItalianLocale();
    // The lower bound is written with ItalianLocale rather than the system locale.
    cutoff->setToolTip(u"Punteggio da cui un messaggio è spam (da "_s + locale.toString(0.5) +
                       u" a 1; più alto, più prudente)");
    // Wide enough for a five-decimal cut-off such as 0,99999, plus 12 pixels for the frame.
    cutoff->setFixedWidth(cutoff->fontMetrics().horizontalAdvance(u"0,99999"_s) + 12);
    cutoff->setAlignment(Qt::AlignRight);
    auto* follow = new QCheckBox(u"Continua a imparare dalla posta di Thunderbird"_s);
    follow->setObjectName(u"chkLearnMail"_s);
    follow->setToolTip(u"Ad ogni avvio e dopo ogni controllo della posta impara come spam i "
                       u"nuovi messaggi delle cartelle Junk, e come posta legittima quelli tolti "
                       u"da Junk o segnati come non spam"_s);
    auto* cutoffLabel = new QLabel(u"Soglia"_s);
    cutoffLabel->setBuddy(cutoff);
    // What is wrong with the cut-off typed; shown only then.
    auto* cutoffError = new QLabel;
    cutoffError->setObjectName(u"lblLearnCutoffError"_s);
    cutoffError->setWordWrap(true);
    cutoffError->setStyleSheet(u"color: #b00000;"_s);
    cutoffError->setVisible(false);
    // The label is the connection's context, so the connection ends with it; the lambda holds
    // options by reference. Nothing runs at construction, so the label stays hidden until the
    // options first change.
    connect(&options, &FormModel::changed, cutoffError, [&options, cutoffError] {
        cutoffError->setVisible(!options.learnCutoffProblem().isEmpty());
    });
    m_lblAppresi->setObjectName(u"lblAppresi"_s);
    m_lblAppresi->setWordWrap(true);
    m_cmdImpara->setObjectName(u"cmdImpara"_s);
    m_cmdImpara->setToolTip(u"Impara dalle cartelle di Thunderbird ed Evolution: Junk, Spam e "
                            u"Posta indesiderata come spam, Inbox e Archivi come posta "
                            u"legittima"_s);
    // Off so Enter keeps going to the window's default button while this one has the focus.
    m_cmdImpara->setAutoDefault(false);
    m_prgImpara->setObjectName(u"prgImpara"_s);
    m_prgImpara->setRange(0, 100);
    m_lblImpara->setObjectName(u"lblImpara"_s);
    m_lblImpara->setWordWrap(true);
    m_cmdDimentica->setObjectName(u"cmdDimentica"_s);
    m_cmdDimentica->setToolTip(u"Il filtro statistico dimentica tutto quello che ha imparato"_s);
    m_cmdDimentica->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(learn, 0, 0);
    layout->addWidget(cutoffLabel, 0, 1, Qt::AlignRight);
    layout->addWidget(cutoff, 0, 2);
    layout->addWidget(cutoffError, 1, 0, 1, 3);
    layout->addWidget(m_lblAppresi, 2, 0, 1, 3);
    layout->addWidget(m_cmdImpara, 3, 0);
    layout->addWidget(m_cmdDimentica, 3, 1, 1, 2);
    layout->addWidget(follow, 4, 0, 1, 3);
    layout->addWidget(m_prgImpara, 5, 0, 1, 3);
    layout->addWidget(m_lblImpara, 6, 0, 1, 3);
    layout->setColumnStretch(0, 1);

    connect(m_cmdImpara, &QPushButton::clicked, &m_model, &LearningModel::cmdImpara);
    connect(m_cmdDimentica, &QPushButton::clicked, &m_model, &LearningModel::cmdDimentica);
    connect(&m_model, &LearningModel::changed, this, &LearningFrame::refresh);
    // Shows the model's state at once, without waiting for a first change.
    refresh();
}

void LearningFrame::refresh() {
    m_lblAppresi->setText(m_model.lblAppresi());
    m_cmdImpara->setText(m_model.cmdImparaCaption());
    // Forgetting cannot be started while learning runs.
    m_cmdDimentica->setEnabled(!m_model.learning());
    // The bar stays up after learning ends while lblImpara still has text, and hides once the
    // model is idle with an empty message.
    m_prgImpara->setVisible(m_model.learning() || !m_model.lblImpara().isEmpty());
    m_prgImpara->setValue(m_model.prgImpara());
    m_lblImpara->setText(m_model.lblImpara());
}

} // namespace nettoria
