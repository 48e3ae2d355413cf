/*
 * Implements the headless port's answers: a message box is logged and echoed to standard error, an
 * input box answers an empty string, and opening a document always reports Failed.
 */
#include "core/ui_port.h"

#include "core/activity_log.h"
#include "core/text.h"

#include <QTextStream>

using namespace Qt::StringLiterals;

namespace nettoria {

UiPort::Answer HeadlessUiPort::messageBox(const QString& text, Icon icon, Buttons buttons,
                                          Answer defaultAnswer, const QString& caption) {
    // Each "\r\n" pair becomes a space, so a message of several lines stays one log line.
    const QString line = caption + u": " + QString(text).replace(u"\r\n"_s, u" "_s);
    ScriviLog(icon == Icon::Error ? 0 : 1, line);
    QTextStream(stderr) << line << Qt::endl;
    return buttons == Buttons::YesNo ? defaultAnswer : Answer::Ok;
}

QString HeadlessUiPort::inputBox(const QString&, const QString&, const QString&) {
    return QString();
}

UiPort::OpenResult HeadlessUiPort::openDocument(const QString&) {
    return OpenResult::Failed;
}

} // namespace nettoria
