#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace nettoria {

class Dialup;
class DialupTab;

// The "Connessioni" tab: the dial-up frame headed by chkUsaRAS (the entries, the selected
// entry's server and tariffs, "Registra", "Aggiorna") and the default SMTP server. The
// entry fields follow the DialupTab model; chkUsaRAS and txtDefaultSMTP are option fields
// that the window's binder binds.
class ConnectionsTab : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionsTab(Dialup& dialup, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One entry field: its edit and the model's text it shows.
    struct Field {
        QLineEdit* edit;
        QString DialupTab::*text;
    };

    QLineEdit* addField(const QString& name, const QString& tip, QString DialupTab::*text);
    void fillList();
    void showFields();
    void showButtons();

    Dialup& m_dialup;
    DialupTab& m_tab;
    QListWidget* m_list;
    QPushButton* m_modifica;
    std::vector<Field> m_fields;
    bool m_showing = false;
};

} // namespace nettoria
