#pragma once

#include <QDialog>

namespace nettoria {

// frmAbout: the about box. "OK" closes it; "Home page" asks for the Home address to open.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    // `title` is the program title; `webSite` the maker's address shown in the description.
    AboutBox(const QString& title, const QString& webSite, QWidget* parent = nullptr);

signals:
    void homeRequested();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace nettoria
