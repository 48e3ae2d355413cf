/*
 * Binds the named widgets under a root to a FormModel. The constructor scans the root's children
 * once: every named widget is tracked for its enabled state, and those whose name has a valid
 * model value are also bound as fields. A user edit reaches the model through setValue, and the
 * model's changed signal comes back through show. While show is writing, m_showing stops that
 * write from echoing back to the model. Line edits also get key filtering, selection on entry and
 * a leftField notice through the event filter. Slider arrows and track clicks step through the
 * model. Widgets added after construction are never seen.
 */
#include "ui/form_binder.h"

#include "core/form_model.h"
#include "ui/rising_scroll_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QWidget>

namespace nettoria {

namespace {

// The model's check states: 0 unchecked, 1 checked, 2 grey.
Qt::CheckState toCheckState(int state) {
    // Any value other than 0 or 2 reads as checked, so a model value of 5 shows a ticked box.
    return state == 0 ? Qt::Unchecked : state == 2 ? Qt::PartiallyChecked : Qt::Checked;
}

int fromCheckState(int state) {
    return state == Qt::Unchecked ? 0 : state == Qt::PartiallyChecked ? 2 : 1;
}

// A scroll bar that rises shows its numbers negated; every other slider shows them as they are.
int numberOf(const QAbstractSlider& slider) {
    // A RisingScrollBar gives its model number; a plain slider's value is taken as it stands.
    const auto* rising = qobject_cast<const RisingScrollBar*>(&slider);
    return rising ? rising->number() : slider.value();
}

int positionOf(const QAbstractSlider& slider, int number) {
    // On a RisingScrollBar a model number of 3 is slider position -3; other sliders use the number
    // as the position.
    return qobject_cast<const RisingScrollBar*>(&slider) ? -number : number;
}

// How many steps up an arrow or track action asks for; 0 for any other action.
int stepsOf(const QAbstractSlider& slider, int action) {
    // Maps an add action to +1 and a sub action to -1, then negates it on a RisingScrollBar.
    // SliderSingleStepAdd on a rising bar therefore gives -1 and on a plain slider +1.
    int up = 0;
    if (action == QAbstractSlider::SliderSingleStepAdd ||
        action == QAbstractSlider::SliderPageStepAdd)
        up = 1;
    else if (action == QAbstractSlider::SliderSingleStepSub ||
             action == QAbstractSlider::SliderPageStepSub)
        up = -1;
    return positionOf(slider, up);
}

// The entries a list shows: the model's, or the one that says there are none.
QStringList listed(const QStringList& items, const QString& none) {
    // An empty model list with a non-empty noItems text shows that text as the single entry; with
    // no such text the list stays empty.
    return items.isEmpty() && !none.isEmpty() ? QStringList{none} : items;
}

} // namespace

// Parented to the root, so the binder is destroyed with it.
FormBinder::FormBinder(FormModel& model, QWidget& root) : QObject(&root), m_model(model) {
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (name.isEmpty())
            continue;
        m_widgets.insert(name, widget);
        showEnabled(name);
        // A name with an invalid model value is still tracked in m_widgets for enabled state, but
        // gets no value binding.
        if (m_model.value(name).isValid())
            bindField(widget, name);
    }
    // An empty name means the whole model changed.
    connect(&m_model, &FormModel::changed, this, [this](const QString& name) {
        if (name.isEmpty())
            showAll();
        else
            show(name);
    });
    connect(&m_model, &FormModel::enabledChanged, this, [this](const QString& name, bool enabled) {
        // Looked up in m_widgets rather than m_fields, so buttons and other unbound widgets can
        // also be enabled or disabled.
        if (QWidget* widget = m_widgets.value(name))
            widget->setEnabled(enabled);
    });
}

void FormBinder::bindField(QWidget* widget, const QString& name) {
    m_fields.insert(name, widget);
    // Any write that show() causes is dropped here, so a model value shown on a widget is not
    // written back.
    const auto toModel = [this, name](const QVariant& value) {
        if (!m_showing)
            m_model.setValue(name, value);
    };
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        connect(box, &QCheckBox::stateChanged, this,
                [toModel](int state) { toModel(fromCheckState(state)); });
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        connect(radio, &QRadioButton::toggled, this, [toModel](bool on) { toModel(on ? 1 : 0); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // A maximum length of 0 leaves the line edit's own limit.
        if (const int length = m_model.maxLength(name))
            edit->setMaxLength(length);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [toModel](const QString& t) { toModel(t); });
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        connect(combo, &QComboBox::currentIndexChanged, this, [toModel](int i) { toModel(i); });
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        connect(list, &QListWidget::currentRowChanged, this, [toModel](int row) {
            // A list that is being cleared reports row -1, which is not passed to the model.
            if (row >= 0)
                toModel(row);
        });
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        // Without a model range the slider keeps its own range and steps.
        if (const auto range = m_model.range(name)) {
            if (auto* rising = qobject_cast<RisingScrollBar*>(slider)) {
                rising->setNumberRange(range->lowest, range->highest);
            } else {
                slider->setRange(range->lowest, range->highest);
            }
            // Single and page steps are the same model step, so an arrow and a track click move
            // equally.
            slider->setSingleStep(range->step);
            slider->setPageStep(range->step);
        }
        // Arrows and track step as the model steps: what the slider moved by itself is
        // put back to the model's number before the slider reports it.
        connect(slider, &QAbstractSlider::actionTriggered, this, [this, slider, name](int action) {
            const int steps = stepsOf(*slider, action);
            if (steps == 0)
                return;
            m_model.step(name, steps);
            slider->setSliderPosition(positionOf(*slider, m_model.value(name).toInt()));
        });
        connect(slider, &QAbstractSlider::valueChanged, this,
                [toModel, slider] { toModel(numberOf(*slider)); });
    } else if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QStackedWidget*>(widget) &&
               !qobject_cast<QPushButton*>(widget)) {
        qWarning("FormBinder: %s is no kind of field the binder knows", qPrintable(name));
        m_fields.remove(name);
        return;
    }
    // The widget starts out showing the model's current value.
    show(name);
}

void FormBinder::show(const QString& name) {
    QWidget* widget = m_fields.value(name);
    if (!widget)
        return;
    const QVariant value = m_model.value(name);
    // Held for the whole update so that every signal these setters fire is ignored by toModel.
    m_showing = true;
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        box->setCheckState(toCheckState(value.toInt()));
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        radio->setChecked(value.toInt() == 1);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // setText would move the cursor to the end, so the text is set only when it actually
        // differs.
        if (edit->text() != value.toString())
            edit->setText(value.toString());
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        combo->setCurrentIndex(value.toInt());
    } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
        const QStringList items = m_model.items(name);
        // With no items and noItems set to, say, "(nessuna)", wanted is that one entry and none is
        // true.
        const QStringList wanted = listed(items, m_model.noItems(name));
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        const bool none = items.isEmpty() && !wanted.isEmpty();
        // The placeholder is recognised as a single entry carrying no item flags.
        const bool showsNone = list->count() == 1 && list->item(0)->flags() == Qt::NoItemFlags;
        // The list is rebuilt only when its texts or its placeholder state differ. This keeps the
        // current row and the scroll position during ordinary updates.
        if (shown != wanted || none != showsNone) {
            list->clear();
            list->addItems(wanted);
            // With no flags the placeholder can be neither selected nor enabled.
            if (none)
                list->item(0)->setFlags(Qt::NoItemFlags);
        }
        list->setCurrentRow(value.toInt());
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
        slider->setValue(positionOf(*slider, value.toInt()));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value.toString());
    } else if (auto* stack = qobject_cast<QStackedWidget*>(widget)) {
        stack->setCurrentIndex(value.toInt());
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(value.toString());
    }
    m_showing = false;
}

void FormBinder::showAll() {
    // Enabled states first, then the values of the bound fields.
    for (auto it = m_widgets.cbegin(); it != m_widgets.cend(); ++it)
        showEnabled(it.key());
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        show(it.key());
}

void FormBinder::showEnabled(const QString& name) {
    // A model with no view on a name leaves the widget's enabled state untouched.
    if (const auto enabled = m_model.enabled(name))
        m_widgets.value(name)->setEnabled(*enabled);
}

bool FormBinder::eventFilter(QObject* watched, QEvent* event) {
    const QString name = watched->objectName();
    // Only line edits bound by bindField install this filter.
    if (event->type() == QEvent::KeyPress) {
        // Only typed characters are filtered; moving, deleting and the shortcuts still work.
        const QString typed = static_cast<QKeyEvent*>(event)->text();
        // A single printable character or a backspace is offered to acceptsKey, and a refusal
        // swallows the key. Multi-character input and keys that produce no text pass untouched.
        if (typed.size() == 1 && (typed[0].isPrint() || typed[0] == QChar(8)) &&
            !m_model.acceptsKey(name, typed[0]))
            return true;
    } else if (event->type() == QEvent::FocusIn) {
        // A length of 0 selects nothing on entry.
        if (const int length = m_model.selectedOnEntry(name)) {
            // After the line edit's own focus handling, which places the cursor.
            auto* edit = static_cast<QLineEdit*>(watched);
            // Queued so that it runs after the line edit has placed its own cursor on focus, which
            // would otherwise undo the selection.
            QMetaObject::invokeMethod(
                edit, [edit, length] { edit->setSelection(0, length); }, Qt::QueuedConnection);
        }
    } else if (event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // Another window taking the focus is no leaving of the field.
        m_model.leftField(name);
    }
    // Every event, filtered or not, still goes on to the base handling, except the key that was
    // swallowed above.
    return QObject::eventFilter(watched, event);
}

} // namespace nettoria
