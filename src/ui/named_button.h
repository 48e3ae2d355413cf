#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace nettoria {

// A push button of a window, found by `name` (its objectName), with its caption and tool
// tip. It never takes Enter for itself when it gets the focus: a window says which button
// is its default.
QPushButton* NamedButton(QWidget* parent, const QString& name, const QString& caption,
                         const QString& tip);

} // namespace nettoria
