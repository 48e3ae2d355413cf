/*
 * Binds named widgets to option fields. The constructor walks every descendant of root, records
 * each named one, disables those the options call disabled, and binds those the options hold a
 * valid value for. Binding writes the current value into the widget and sends the widget's change
 * signal to setValue; each options changed signal reruns show for that name and refreshes the
 * shown labels, and enabledChanged switches the recorded widget. Line edits also pass through
 * eventFilter for key and focus checks.
 */
#include "ui/options_binder.h"

#include "core/options.h"
#include "ui/rising_scroll_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <functional>

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// Labels that show a value the model keeps beside its fields.
const QHash<QString, std::function<QString(const Options&)>>& shownLabels() {
    // Maps a label's objectName to the model getter it shows; showLabels recomputes every entry
    // after any field change.
    static const QHash<QString, std::function<QString(const Options&)>> labels = {
        {u"lblMaxDest"_s, [](const Options& o) { return o.lblMaxDest(); }},
    };
    return labels;
}

// The model's check states: 0 unchecked, 1 checked, 2 grey.
Qt::CheckState toCheckState(int state) {
    // Any other number counts as checked, so 1 and, say, 5 both tick the box.
    return state == 0 ? Qt::Unchecked : state == 2 ? Qt::PartiallyChecked : Qt::Checked;
}

int fromCheckState(int state) {
    return state == Qt::Unchecked ? 0 : state == Qt::PartiallyChecked ? 2 : 1;
}

} // namespace

OptionsBinder::OptionsBinder(Options& options, QWidget& root) : QObject(&root), m_options(options) {
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (name.isEmpty())
            continue;
        m_widgets.insert(name, widget);
        // Only disabling happens here: a widget the model enables keeps whatever state it was
        // built with.
        if (!m_options.isEnabled(name))
            widget->setEnabled(false);
        // A widget is a field only if the model has a valid value under its name; other named
        // widgets are kept just for enabled states and labels.
        if (m_options.value(name).isValid())
            bindField(widget, name);
    }
    showLabels();
    connect(&m_options, &Options::changed, this, [this](const QString& name) {
        show(name);
        showLabels();
    });
    connect(&m_options, &Options::enabledChanged, this, [this](const QString& name, bool enabled) {
        if (QWidget* widget = m_widgets.value(name))
            widget->setEnabled(enabled);
    });
}

void OptionsBinder::bindField(QWidget* widget, const QString& name) {
    m_fields.insert(name, widget);
    show(name);
    const auto toModel = [this, name](const QVariant& value) {
        // show sets m_showing while writing into the widget; the widget's own change signal then
        // reaches here and is dropped, so a value just read from the model is not written back to
        // it.
        if (!m_showing)
            m_options.setValue(name, value);
    };
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        connect(box, &QCheckBox::stateChanged, this,
                [toModel](int state) { toModel(fromCheckState(state)); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // A zero length from the model leaves the edit's own limit in place.
        if (const int length = Options::maxLength(name))
            edit->setMaxLength(length);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [toModel](const QString& t) { toModel(t); });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        connect(combo, &QComboBox::currentIndexChanged, this, [toModel](int i) { toModel(i); });
    } else if (auto* bar = qobject_cast<RisingScrollBar*>(widget)) {
        connect(bar, &RisingScrollBar::numberChanged, this, [toModel](int n) { toModel(n); });
    } else {
        qWarning("OptionsBinder: %s is no kind of field the binder knows", qPrintable(name));
        // show already ran for this widget but matched no kind, so it wrote nothing.
        m_fields.remove(name);
    }
}

void OptionsBinder::show(const QString& name) {
    QWidget* widget = m_fields.value(name);
    if (!widget)
        return;
    const QVariant value = m_options.value(name);
    m_showing = true;
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        box->setCheckState(toCheckState(value.toInt()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // Rewriting equal text would reset the edit's cursor while the person types, since each
        // typed key comes back here through the changed signal.
        if (edit->text() != value.toString())
            edit->setText(value.toString());
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setCurrentIndex(value.toInt());
    } else if (auto* bar = qobject_cast<RisingScrollBar*>(widget)) {
        bar->setNumber(value.toInt());
    }
    m_showing = false;
}

void OptionsBinder::showLabels() {
    for (auto it = shownLabels().cbegin(); it != shownLabels().cend(); ++it)
        if (auto* label = qobject_cast<QLabel*>(m_widgets.value(it.key())))
            label->setText(it.value()(m_options));
}

bool OptionsBinder::eventFilter(QObject* watched, QEvent* event) {
    const QString name = watched->objectName();
    if (event->type() == QEvent::KeyPress) {
        // Only typed characters are filtered; moving, deleting and the shortcuts still work.
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // One printable character or character 8 is put to acceptsKey; returning true swallows the
        // key. Keys with empty or longer text pass untouched.
        if (typed.size() == 1 && (typed[0].isPrint() || typed[0] == QChar(8)) &&
            !Options::acceptsKey(name, typed[0]))
            return true;
    } else if (event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // Another window taking the focus is no leaving of the field.
        m_options.lostFocus(name);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace nettoria
