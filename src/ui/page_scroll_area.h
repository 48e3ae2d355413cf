#pragma once

#include <QScrollArea>

namespace nettoria {

// A scroll area around a page of a window that asks for the whole page: the window takes
// its natural size where the screen has room for it, and scrolls the page where it has not
// (a small screen, large fonts, a scale factor).
class PageScrollArea : public QScrollArea {
public:
    // Takes `page` as its widget.
    explicit PageScrollArea(QWidget* page, QWidget* parent = nullptr);

    QSize sizeHint() const override;
};

} // namespace nettoria
