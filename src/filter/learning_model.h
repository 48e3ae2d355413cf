#pragma once

#include "filter/mail_program_learning.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

namespace nettoria {

class LearnedFilter;
class Options;
class UiPort;

// What the options window's "Filtro statistico" frame and the wizards do with the learned
// filter: how much it has learned, "Impara dalla posta di Thunderbird" (learning from the
// mail programs' folders, with its progress; pressed again, it stops), "Dimentica tutto"
// (after a question), and the wizards' question whether to learn now. After that first
// learning, and while chkLearnMail is checked, it keeps learning from those folders (follow).
class LearningModel : public QObject {
    Q_OBJECT
public:
    // `folder` is the program's folder (its store is opened there when it is not yet open);
    // questions go through `ui` with `title` as caption.
    LearningModel(LearnedFilter& filter, const Options& options, UiPort& ui, QString folder,
                  std::function<QString()> title, QObject* parent = nullptr);

    // The mail programs' folders are looked for under these (by default the user's home and
    // XDG data folder).
    void setMailFolders(const QString& home, const QString& dataHome);

    // "Appresi 1200 messaggi spam e 3400 legittimi", and what is still missing before the
    // filter judges.
    QString lblAppresi() const;
    // The learning from the mail programs: its progress (0-100), what it is doing, whether it
    // runs, and the button's caption.
    int prgImpara() const;
    QString lblImpara() const;
    bool learning() const;
    QString cmdImparaCaption() const;

    // "Impara dalla posta di Thunderbird": starts learning, or stops it while it runs.
    void cmdImpara();
    // "Dimentica tutto": asks, then forgets everything learned.
    void cmdDimentica();
    // The wizards' question, asked when a mail program's folders exist; a yes starts
    // learning. True when it started.
    bool askToLearn();

    // At start and after each check: learns what changed in the mail programs' folders since
    // the first learning or the last pass (MailProgramLearning::follow), when chkLearnMail is
    // checked and a first learning has been made; what it learned goes to the log. A pass
    // asked for while a learning runs follows it.
    void follow();
    // The same in `delay` (after a check, the mail program is still sorting what it
    // fetched), unless a pass is due sooner.
    void followAfter(std::chrono::milliseconds delay);

signals:
    // A label, the progress or the button's caption changed.
    void changed();

private:
    bool openStore();
    void learningEnded();
    void startLearning();

    LearnedFilter& m_filter;
    const Options& m_options;
    UiPort& m_ui;
    QString m_folder;
    std::function<QString()> m_title;
    QString m_home;
    QString m_dataHome;
    MailProgramLearning m_learning;
    // What the window shows of the learning that "Impara" started (a pass that follows shows
    // nothing there).
    QString m_status;
    // Asked for while a learning ran: a pass, or "Impara" (which stops a pass first).
    bool m_followPending = false;
    bool m_learnPending = false;
    // A pass due later (followAfter).
    QTimer m_followTimer;
};

} // namespace nettoria
