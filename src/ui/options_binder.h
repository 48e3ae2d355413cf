#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QWidget;

namespace nettoria {

class Options;

// Binds the widgets under a window to the option fields of the same name, both ways: what
// the user types, ticks or picks goes into the field (whose handler then runs), and every
// change the model makes (a handler's coupling, start-up loading) shows in the widget, with
// the enabled states the handlers switch. Number fields discard the keys the model refuses
// and report leaving the field. Widgets are matched by objectName; the binder holds no
// option logic of its own.
class OptionsBinder : public QObject {
    Q_OBJECT
public:
    // Binds every widget under `root` that names an option control, a frame or control the
    // handlers enable, or a label that shows a model value. Call after the widgets exist.
    OptionsBinder(Options& options, QWidget& root);

    // How many widgets are bound to option fields.
    int boundCount() const { return int(m_fields.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindField(QWidget* widget, const QString& name);
    void show(const QString& name);
    void showLabels();

    Options& m_options;
    QHash<QString, QWidget*> m_fields;  // option controls by name
    QHash<QString, QWidget*> m_widgets; // every named widget, for the enabled states
    bool m_showing = false;
};

} // namespace nettoria
