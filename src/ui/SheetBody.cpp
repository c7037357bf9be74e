#include "ui/SheetBody.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace zelvo {

SheetBody::SheetBody(QWidget *body, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("bodyScroll"));
    setWidget(body);
    setWidgetResizable(true);
    body->installEventFilter(this);
    // Its height is its height at its width: the least height of its wrapped texts, each at its
    // narrowest, would make it taller than that, and scroll.
    body->setMinimumHeight(1);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from field to field; the area scrolls to the one that takes the focus.
    setFocusPolicy(Qt::NoFocus);
    // It reads as part of the sheet.
    viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The sheet measures this part again whenever its content changes.
bool SheetBody::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

int SheetBody::heightForWidth(int width) const
{
    // Measured beside a scroll bar: where it shows for a moment while the sheet grows, the
    // content is narrower and taller, and would need it for good.
    const int inside = width - 2 * frameWidth() - verticalScrollBar()->sizeHint().width();
    return widget()->heightForWidth(std::max(inside, 1)) + 2 * frameWidth();
}

QSize SheetBody::sizeHint() const
{
    const int width = widget()->sizeHint().width() + 2 * frameWidth();
    return {width, heightForWidth(width)};
}

QSize SheetBody::minimumSizeHint() const
{
    const int width = widget()->minimumSizeHint().width() + 2 * frameWidth();
    return {width, std::min(heightForWidth(width), 4 * fontMetrics().lineSpacing())};
}

} // namespace zelvo
