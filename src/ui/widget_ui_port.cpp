#include "ui/widget_ui_port.h"

#include "ui/about_box.h"
#include "ui/loading_panel.h"
#include "ui/splash_window.h"
#include "ui/window_placement.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QSoundEffect>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

QMessageBox::Icon boxIcon(UiPort::Icon icon) {
    switch (icon) {
    case UiPort::Icon::Error:
        return QMessageBox::Critical;
    case UiPort::Icon::Warning:
        return QMessageBox::Warning;
    case UiPort::Icon::Question:
        return QMessageBox::Question;
    case UiPort::Icon::Information:
        return QMessageBox::Information;
    case UiPort::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The MIME types whose default program would open `target`: a URL's scheme handler, or a
// local file's type and the types it derives from.
QStringList typesOf(const QString& target, const QUrl& url) {
    if (!url.isLocalFile())
        return {u"x-scheme-handler/"_s + url.scheme()};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(target));
    return QStringList{type.name()} + type.allAncestors();
}

// False only when the desktop's own tool says no program is associated with any of `types`;
// without that tool the opening itself tells.
bool hasAssociatedProgram(const QStringList& types) {
    for (const QString& type : types) {
        QProcess query;
        query.start(u"xdg-mime"_s, {u"query"_s, u"default"_s, type});
        if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit)
            return true;
        if (!query.readAllStandardOutput().trimmed().isEmpty())
            return true;
    }
    return false;
}

} // namespace

WidgetUiPort::WidgetUiPort(std::function<QString()> title, const QString& version,
                           const QString& webSite)
    : m_title(std::move(title)), m_version(version), m_webSite(webSite) {}

WidgetUiPort::~WidgetUiPort() {
    delete m_loading;
}

UiPort::Answer WidgetUiPort::messageBox(const QString& text, Icon icon, Buttons buttons,
                                        Answer defaultAnswer, const QString& caption) {
    QMessageBox box(boxIcon(icon), caption.isEmpty() ? m_title() : caption, text);
    StayAboveProgram(box);
    if (buttons == Buttons::Ok) {
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return Answer::Ok;
    }
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    const auto preferred = defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No;
    box.setDefaultButton(preferred);
    box.setEscapeButton(preferred);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes) ? Answer::Yes : Answer::No;
}

QString WidgetUiPort::inputBox(const QString& prompt, const QString& caption,
                               const QString& initial) {
    QInputDialog dialog;
    StayAboveProgram(dialog);
    dialog.setWindowTitle(caption.isEmpty() ? m_title() : caption);
    QString lines = prompt;
    dialog.setLabelText(lines.replace(u"\r\n"_s, u"\n"_s));
    dialog.setTextValue(initial);
    // The rule editors' prompts run to a thousand pixels and more on one line: wrapped, the
    // box keeps a readable width and its buttons stay on screen.
    if (auto* label = dialog.findChild<QLabel*>())
        label->setWordWrap(true);
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

void WidgetUiPort::showSplash() {
    SplashWindow splash(m_title(), m_version);
    splash.exec();
}

bool WidgetUiPort::showAbout() {
    // At the first start the loading panel, which stays on top, would cover the box.
    if (m_loading)
        m_loading->hide();
    AboutBox about(m_title(), m_webSite);
    QObject::connect(&about, &AboutBox::homeRequested, &about, [this] {
        if (m_home)
            m_home();
    });
    about.exec();
    return true;
}

void WidgetUiPort::showLoadingPanel() {
    if (!m_loading)
        m_loading = new LoadingPanel(m_title());
    m_loading->show();
    m_loading->raise();
}

void WidgetUiPort::setLoadingStatus(const QString& text) {
    if (m_loading)
        m_loading->setStatus(text);
}

void WidgetUiPort::closeLoadingPanel() {
    delete m_loading;
}

UiPort::OpenResult WidgetUiPort::openDocument(const QString& target) {
    const QUrl url = QFileInfo(target).isAbsolute() ? QUrl::fromLocalFile(target)
                                                    : QUrl(target, QUrl::StrictMode);
    if (!hasAssociatedProgram(typesOf(target, url)))
        return OpenResult::NoApplication;
    return QDesktopServices::openUrl(url) ? OpenResult::Opened : OpenResult::Failed;
}

void WidgetUiPort::beep() {
    QApplication::beep();
}

void WidgetUiPort::playSound(const QString& path) {
    if (!m_sound)
        m_sound = std::make_unique<QSoundEffect>();
    m_sound->setSource(QUrl::fromLocalFile(path));
    m_sound->play();
}

} // namespace nettoria
