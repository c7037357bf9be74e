#pragma once

#include <QScrollArea>

namespace zelvo {

// A sheet's middle, between its title and its buttons: as tall as its content at the width it gets,
// so that the sheet fits itself to it; where the screen is lower, down to a few lines, which then
// scroll, title and buttons still in view.
class SheetBody final : public QScrollArea
{
public:
    SheetBody(QWidget *body, QWidget *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace zelvo
