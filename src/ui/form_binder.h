#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QWidget;

namespace nettoria {

class FormModel;

// Binds the widgets under a window to the fields of its model that have the same names
// (objectName), both ways: what the person types, ticks, picks or scrolls goes to the model,
// and every change the model makes shows in the widget, with the enabled states it decides.
// Text fields discard the keys the model refuses and report leaving the field; scroll bars
// and sliders take their range from the model and step as it steps. The binder holds no
// rule of its own.
//
// Fields: check boxes and radio buttons (check state), line edits (text), combo boxes
// (index), list widgets (selected row, entries), scroll bars and sliders (number); shown
// only: labels (text), stacked widgets (page), push buttons (caption).
class FormBinder : public QObject {
    Q_OBJECT
public:
    // Binds every widget under `root` that names a field or a widget whose enabled state the
    // model decides. Call after the widgets exist; the binder belongs to `root`.
    FormBinder(FormModel& model, QWidget& root);

    // How many widgets are bound to fields.
    int boundCount() const { return int(m_fields.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void bindField(QWidget* widget, const QString& name);
    void show(const QString& name);
    void showAll();
    void showEnabled(const QString& name);

    FormModel& m_model;
    QHash<QString, QWidget*> m_fields;  // bound widgets by name
    QHash<QString, QWidget*> m_widgets; // every named widget, for the enabled states
    bool m_showing = false;
};

} // namespace nettoria
