#pragma once

#include "core/ui_port.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QSoundEffect;

namespace nettoria {

class LoadingPanel;

// The desktop program's UI port: message and input boxes, the start-up windows, the loading
// panel, the desktop's document opener, the beep and the spam sound.
class WidgetUiPort : public UiPort {
public:
    // `title` gives the program title at the moment of use (it changes during start-up);
    // `version` is "2.3.71"; `webSite` is the maker's address shown in the about box.
    WidgetUiPort(std::function<QString()> title, const QString& version, const QString& webSite);
    ~WidgetUiPort() override;

    // What the about box's "Home page" does (opening the Home address).
    void setHomeAction(std::function<void()> action) { m_home = std::move(action); }

    // An empty caption is the program title. A Yes/No box answers its default on Esc.
    Answer messageBox(const QString& text, Icon icon, Buttons buttons, Answer defaultAnswer,
                      const QString& caption) override;
    // An empty caption is the program title; Cancel answers empty.
    QString inputBox(const QString& prompt, const QString& caption,
                     const QString& initial) override;
    void showSplash() override;
    bool showAbout() override;
    // The desktop opens the wizard window; without it nothing opens.
    void setWizardAction(std::function<void(bool)> action) { m_wizard = std::move(action); }
    void showWizard(bool modal) override {
        if (m_wizard)
            m_wizard(modal);
    }
    void showLoadingPanel() override;
    void setLoadingStatus(const QString& text) override;
    void closeLoadingPanel() override;
    // NoApplication when the desktop associates no program with the document's type.
    OpenResult openDocument(const QString& target) override;
    void beep() override;
    void playSound(const QString& path) override;

private:
    std::function<QString()> m_title;
    QString m_version;
    QString m_webSite;
    std::function<void()> m_home;
    std::function<void(bool)> m_wizard;
    QPointer<LoadingPanel> m_loading;
    std::unique_ptr<QSoundEffect> m_sound;
};

} // namespace nettoria
