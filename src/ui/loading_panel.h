#pragma once

#include <QFrame>

class QLabel;

namespace nettoria {

// frmMessage: the loading panel of start-up, without title bar or task bar entry; start-up
// writes what it is doing into its status line lblStatus.
class LoadingPanel : public QFrame {
    Q_OBJECT
public:
    explicit LoadingPanel(const QString& title, QWidget* parent = nullptr);

    // Sets the status line and paints it at once (start-up does not return to the event
    // loop between its steps).
    void setStatus(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_status;
};

} // namespace nettoria
