#pragma once

#include <QDialog>

class QLabel;
class QTimer;

namespace nettoria {

// frmSplash: the start-up splash, without title bar or task bar entry. It closes itself
// when tmrClose fires (10 s) or when its frame is clicked.
class SplashWindow : public QDialog {
    Q_OBJECT
public:
    // `title` is the program title; `version` is "2.3.71".
    SplashWindow(const QString& title, const QString& version, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The Change of lblProductName: its shadow lblProductName1 follows.
    void setProductName(const QString& name);

    QWidget* m_frame;
    QLabel* m_productName;
    QLabel* m_productShadow;
    QTimer* m_close;
};

} // namespace nettoria
