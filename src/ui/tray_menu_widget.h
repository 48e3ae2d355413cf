#pragma once

#include "hub/tray_menu.h"

#include <QMenu>

namespace nettoria {

// mnuPop on screen: built once from the tray menu's model (objectName = each item's name),
// kept current when the model changes, a chosen item forwarded to the model.
class TrayMenuWidget : public QMenu {
    Q_OBJECT
public:
    explicit TrayMenuWidget(TrayMenu& model, QWidget* parent = nullptr);

private:
    void build(QMenu& menu, const QList<TrayMenu::Item>& items);
    void refresh();

    TrayMenu& m_model;
};

} // namespace nettoria
