#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace nettoria {

// The model behind a form, as the widget binder sees it: fields found by the names of their
// widgets, their values both ways, which widgets are enabled, and the rules of typing into
// them. Only the binder and tests use the names; code uses each model's typed members.
class FormModel : public QObject {
    Q_OBJECT
public:
    // A number field's range and the size of one step of its arrows and track.
    struct Range {
        int lowest;
        int highest;
        int step;
    };

    using QObject::QObject;

    // What the widget named `name` shows: a check state (0, 1, 2), a text, an index or a
    // number; invalid when the model has no field of that name.
    virtual QVariant value(const QString& name) const = 0;
    // The person changed the field. The model may refuse or correct the value; what it
    // keeps comes back through `changed`.
    virtual void setValue(const QString& name, const QVariant& value) = 0;
    // Whether the widget named `name` is enabled; nothing when the model does not decide.
    virtual std::optional<bool> enabled(const QString&) const { return std::nullopt; }
    // A key typed into a text field; false discards it.
    virtual bool acceptsKey(const QString&, QChar) const { return true; }
    // The most characters a text field takes from the keyboard; 0 for no limit.
    virtual int maxLength(const QString&) const { return 0; }
    // The focus left a text field for another control of the same window.
    virtual void leftField(const QString&) {}
    // How many characters of a text field are selected when it gets the focus; 0 for none.
    virtual int selectedOnEntry(const QString&) const { return 0; }
    // The entries of a list field, whose value is the selected row (-1 for none), and the
    // text shown, not choosable, while it has none.
    virtual QStringList items(const QString&) const { return {}; }
    virtual QString noItems(const QString&) const { return {}; }
    // A number field moved by its arrows and track: its range, and `steps` steps up (or
    // down, when negative) as the model steps it.
    virtual std::optional<Range> range(const QString&) const { return std::nullopt; }
    virtual void step(const QString&, int) {}

signals:
    // The field's value changed; an empty name: any value or enabled state may have.
    void changed(const QString& name);
    void enabledChanged(const QString& name, bool enabled);
};

} // namespace nettoria
