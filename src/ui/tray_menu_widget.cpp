#include "ui/tray_menu_widget.h"

using namespace Qt::StringLiterals;

namespace nettoria {

namespace {

// A caption shown as it is: "&" is no mnemonic (dial-up entries are named by the user).
QString literal(const QString& caption) {
    QString text = caption;
    return text.replace(u'&', u"&&"_s);
}

void collect(const QList<TrayMenu::Item>& items, QList<const TrayMenu::Item*>& all) {
    for (const TrayMenu::Item& item : items) {
        all << &item;
        collect(item.children, all);
    }
}

} // namespace

TrayMenuWidget::TrayMenuWidget(TrayMenu& model, QWidget* parent) : QMenu(parent), m_model(model) {
    setObjectName(u"mnuPop"_s);
    build(*this, model.items());
    connect(&model, &TrayMenu::changed, this, &TrayMenuWidget::refresh);
}

void TrayMenuWidget::build(QMenu& menu, const QList<TrayMenu::Item>& items) {
    for (const TrayMenu::Item& item : items) {
        if (item.isSeparator()) {
            menu.addSeparator()->setObjectName(item.name);
        } else if (item.isSubmenu()) {
            auto* submenu = new QMenu(literal(item.caption), &menu);
            submenu->setObjectName(item.name);
            build(*submenu, item.children);
            menu.addMenu(submenu);
        } else {
            QAction* action = menu.addAction(literal(item.caption));
            action->setObjectName(item.name);
            action->setEnabled(item.enabled);
            const QString name = item.name;
            connect(action, &QAction::triggered, this, [this, name] { m_model.trigger(name); });
        }
    }
}

// The dial-up submenu's entries come and go; every other item keeps its place and only
// its enabled state follows the model. Submenus stay the same objects, so a menu exported
// to the desktop stays valid.
void TrayMenuWidget::refresh() {
    const QList<TrayMenu::Item> items = m_model.items();
    for (const TrayMenu::Item& item : items) {
        if (!item.isSubmenu())
            continue;
        QMenu* submenu = findChild<QMenu*>(item.name);
        if (submenu && item.name == u"mnuPopRAS") {
            submenu->clear();
            build(*submenu, item.children);
        }
    }
    QList<const TrayMenu::Item*> all;
    collect(items, all);
    for (const TrayMenu::Item* item : all) {
        if (item->isSeparator() || item->isSubmenu())
            continue;
        if (QAction* action = findChild<QAction*>(item->name))
            action->setEnabled(item->enabled);
    }
}

} // namespace nettoria
