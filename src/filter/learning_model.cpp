/*
 * Connects the options window and the wizards to the learned filter and to one MailProgramLearning
 * job. That job runs either a learning started by the user, whose progress and status the window
 * shows, or a follow pass, which reports only to the log. A request made while the job runs waits
 * in m_learnPending or m_followPending and is started from learningEnded, with a pending learning
 * first. The store is opened when first needed, before a learning, a pass or a forget.
 */
#include "filter/learning_model.h"

#include "core/activity_log.h"
#include "core/options.h"
#include "core/ui_port.h"
#include "filter/learned_filter.h"
#include "filter/mail_program_state.h"

#include <QDir>
#include <QStandardPaths>
#include <utility>

using namespace Qt::StringLiterals;

namespace nettoria {

LearningModel::LearningModel(LearnedFilter& filter, const Options& options, UiPort& ui,
                             QString folder, std::function<QString()> title, QObject* parent)
    : QObject(parent), m_filter(filter), m_options(options), m_ui(ui), m_folder(std::move(folder)),
      m_title(std::move(title)), m_home(QDir::homePath()),
      m_dataHome(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)),
      m_learning(filter) {
    m_learning.setStateFile(m_folder + u'/' + MailProgramState::kFileName);
    // The window follows the learning that "Impara" started; a pass that follows shows
    // only in the log.
    const auto shown = [this] {
        if (learning())
            emit changed();
    };
    connect(&m_learning, &MailProgramLearning::progressChanged, this, shown);
    connect(&m_learning, &MailProgramLearning::statusChanged, this, shown);
    // Runs at the end of both kinds of run: it logs, starts whatever is pending and emits changed.
    connect(&m_learning, &MailProgramLearning::finished, this, &LearningModel::learningEnded);
    // Single-shot, so followAfter moves one pending pass instead of queuing several.
    m_followTimer.setSingleShot(true);
    connect(&m_followTimer, &QTimer::timeout, this, &LearningModel::follow);
}

bool LearningModel::learning() const {
    // A learning waiting for a pass to stop already counts as running, so the button reads
    // "Interrompi".
    return m_learnPending || (m_learning.running() && !m_learning.following());
}

int LearningModel::prgImpara() const {
    // While waiting, the bar shows 0; when idle, 100 means a user learning has ended and left a
    // status.
    if (learning())
        return m_learnPending ? 0 : m_learning.progress();
    return m_status.isEmpty() ? 0 : 100;
}

QString LearningModel::lblImpara() const {
    if (learning())
        return m_learnPending ? QString() : m_learning.status();
    return m_status;
}

void LearningModel::learningEnded() {
    const QString text = u"Filtro statistico: "_s + m_learning.status();
    // A user learning always logs at level 1 and keeps its status for the window. A pass logs
    // errors at 0, learned messages at 1, and only known or skipped files at 2; otherwise it logs
    // nothing.
    if (!m_learning.following()) {
        m_status = m_learning.status();
        ScriviLog(1, text);
    } else if (m_learning.status().startsWith(u"ERRORE"_s)) {
        ScriviLog(0, text);
    } else if (m_learning.spamLearned() + m_learning.hamLearned() > 0) {
        ScriviLog(1, text);
    } else if (m_learning.alreadyLearned() + m_learning.skippedFiles().total() > 0) {
        ScriviLog(2, text);
    }
    // exchange clears each flag as it tests it, so every request starts once; a pending pass stays
    // set until the learning started here ends.
    if (std::exchange(m_learnPending, false))
        startLearning();
    else if (std::exchange(m_followPending, false))
        follow();
    emit changed();
}

void LearningModel::setMailFolders(const QString& home, const QString& dataHome) {
    m_home = home;
    m_dataHome = dataHome;
}

QString LearningModel::lblAppresi() const {
    const TokenStore& store = m_filter.store();
    if (!store.isOpen())
        return u"Archivio del filtro non disponibile"_s +
               (store.error().isEmpty() ? QString() : u" ("_s + store.error() + u')');
    const int spam = store.spamMessages();
    const int ham = store.hamMessages();
    QString text = u"Appresi "_s + QString::number(spam) + u" messaggi spam e " +
                   QString::number(ham) + u" legittimi";
    const int minimum = LearnedFilter::kMinimumLearned;
    if (spam < minimum || ham < minimum)
        text += u"; il filtro giudica da "_s + QString::number(minimum) + u" di ciascun tipo";
    return text + u'.';
}

QString LearningModel::cmdImparaCaption() const {
    return learning() ? u"Interrompi"_s : u"Impara dalla posta di Thunderbird"_s;
}

bool LearningModel::openStore() {
    return m_filter.store().isOpen() || m_filter.open(m_folder);
}

void LearningModel::cmdImpara() {
    // A second press while waiting withdraws the request; the pass has already been cancelled.
    if (m_learnPending) {
        m_learnPending = false;
    } else if (learning()) {
        // changed comes later, from learningEnded.
        m_learning.cancel();
        return;
    } else if (m_learning.running()) {
        // A pass that follows is stopped first; the learning starts when it has ended.
        m_learnPending = true;
        m_learning.cancel();
    } else {
        startLearning();
    }
    emit changed();
}

void LearningModel::startLearning() {
    openStore();
    // learningLines turns a txtAnalizzaTestoNumber of 0 into 50 body lines.
    m_learning.start(LearnedFilter::learningLines(m_options.txtAnalizzaTestoNumber()), m_home,
                     m_dataHome);
}

void LearningModel::followAfter(std::chrono::milliseconds delay) {
    // With 30 s left, a request of 10 s fires in 10 s, while one of 60 s leaves the 30 s as they
    // are.
    if (!m_followTimer.isActive() || m_followTimer.remainingTimeAsDuration() > delay)
        m_followTimer.start(delay);
}

void LearningModel::follow() {
    // A pass that cannot be made is dropped, not kept pending.
    if (!m_options.chkLearnMail() || !m_learning.canFollow())
        return;
    if (m_learning.running() || m_learnPending) {
        m_followPending = true;
        return;
    }
    // When the store cannot be opened, no pass runs and nothing is logged.
    if (openStore())
        m_learning.follow(LearnedFilter::learningLines(m_options.txtAnalizzaTestoNumber()), m_home,
                          m_dataHome);
}

void LearningModel::cmdDimentica() {
    // Refused while a user learning runs or waits; a running pass does not block it.
    if (learning())
        return;
    const UiPort::Answer answer = m_ui.messageBox(
        u"Vuoi veramente che il filtro statistico dimentichi tutto quello che ha imparato?"_s,
        UiPort::Icon::Question, UiPort::Buttons::YesNo, UiPort::Answer::No, m_title());
    if (answer != UiPort::Answer::Yes)
        return;
    openStore(); // a store that cannot be opened (damaged) is made anew by forgetting
    if (m_filter.store().forgetAll())
        ScriviLog(1, u"Filtro statistico azzerato."_s);
    else
        ScriviLog(0,
                  u"ERRORE: filtro statistico non azzerato ("_s + m_filter.store().error() + u')');
    emit changed();
}

bool LearningModel::askToLearn() {
    // No question when a learning already runs, or when no mail-program folder is found under the
    // current home and data folders.
    if (learning() || MailProgramFolders(m_home, m_dataHome).isEmpty())
        return false;
    const UiPort::Answer answer = m_ui.messageBox(
        u"Impara dalla posta di Thunderbird\r\n\r\n"
        u"Nettoria può imparare a riconoscere lo spam dalla posta che hai già smistato nel "
        u"tuo programma di posta (Thunderbird o Evolution): le cartelle Junk, Spam e Posta "
        u"indesiderata come spam, Inbox e Archivi come posta legittima. Le cartelle vengono "
        u"soltanto lette. Vuoi che impari adesso?"_s,
        UiPort::Icon::Question, UiPort::Buttons::YesNo, UiPort::Answer::No, m_title());
    if (answer != UiPort::Answer::Yes)
        return false;
    cmdImpara();
    // cmdImpara may only queue the learning behind a running pass; learning() is then still true,
    // because the request is pending.
    return learning();
}

} // namespace nettoria
