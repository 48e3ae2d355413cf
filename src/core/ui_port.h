#pragma once

#include <QString>

namespace nettoria {

// What only a person can answer or see. The desktop program answers with windows,
// nettoriad with its headless port, the tests with a scripted fake.
class UiPort {
public:
    enum class Icon { None, Error, Warning, Question, Information };
    enum class Buttons { Ok, YesNo };
    enum class Answer { Ok, Yes, No };
    // What the desktop said when asked to open a document.
    enum class OpenResult { Opened, NoApplication, Failed };

    virtual ~UiPort() = default;

    // A modal message box; `defaultAnswer` is the default button of a Yes/No question.
    virtual Answer messageBox(const QString& text, Icon icon, Buttons buttons, Answer defaultAnswer,
                              const QString& caption) = 0;
    virtual QString inputBox(const QString& prompt, const QString& caption,
                             const QString& initial) = 0;

    // The modal windows of start-up; each returns when the window has closed.
    virtual void showSplash() = 0;
    // False when no window was shown (the headless port).
    virtual bool showAbout() = 0;
    // The setup wizard: modal at the first start (returns when closed), modeless otherwise.
    virtual void showWizard(bool modal) = 0;

    // The loading panel and its status line.
    virtual void showLoadingPanel() = 0;
    virtual void setLoadingStatus(const QString& text) = 0;
    virtual void closeLoadingPanel() = 0;

    // Opens an existing file or folder, or a web address, with the desktop's associated
    // program. Checks nothing: callers go through ApriDocumento.
    virtual OpenResult openDocument(const QString& target) = 0;
    virtual void beep() = 0;
    virtual void playSound(const QString& path) = 0;
};

// nettoriad's port: a message box becomes a log line and a line on standard error and is
// answered with its default button; an input box answers empty; windows are skipped.
class HeadlessUiPort : public UiPort {
public:
    Answer messageBox(const QString& text, Icon icon, Buttons buttons, Answer defaultAnswer,
                      const QString& caption) override;
    QString inputBox(const QString& prompt, const QString& caption,
                     const QString& initial) override;
    void showSplash() override {}
    bool showAbout() override { return false; }
    void showWizard(bool) override {}
    void showLoadingPanel() override {}
    void setLoadingStatus(const QString&) override {}
    void closeLoadingPanel() override {}
    OpenResult openDocument(const QString& target) override;
    void beep() override {}
    void playSound(const QString&) override {}
};

} // namespace nettoria
