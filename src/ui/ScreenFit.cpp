#include "ui/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

ScreenFit::ScreenFit(QWidget *window) : QObject(window), m_window(window)
{
    // The layout would raise the window's minimum to the content's, past the screen's edge.
    if (QLayout *layout = window->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    window->installEventFilter(this);
    fit(false);
}

QSize ScreenFit::room(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The frame is known once the window is shown; before that it counts as none.
    const QSize frame =
        window->isVisible() ? window->frameGeometry().size() - window->geometry().size() : QSize();
    return (screen->availableGeometry().size() - frame).expandedTo(QSize(1, 1));
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::LayoutRequest:
        case QEvent::ScreenChangeInternal:
            fit(false);
            break;
        // Where the window grows, it may grow past the screen's edge; where the user moves it
        // there, it stays.
        case QEvent::Show:
        case QEvent::Resize:
            fit(true);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFit::fit(bool place)
{
    const QSize room = ScreenFit::room(m_window);
    QSize minimum;
    if (QLayout *layout = m_window->layout())
        minimum = layout->totalMinimumSize().boundedTo(room);
    m_window->setMinimumSize(minimum);
    m_window->setMaximumSize(room);
    if (m_window->width() > room.width() || m_window->height() > room.height())
        m_window->resize(m_window->size().boundedTo(room));
    // Placing a window is not a Wayland client's to do; elsewhere one that hangs off the screen's
    // edge comes back inside it.
    if (!place || !m_window->isVisible() ||
        QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const QScreen *screen = m_window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = m_window->frameGeometry();
    if (available.contains(frame))
        return;
    QPoint corner = frame.topLeft();
    corner.setX(std::clamp(corner.x(), available.left(),
                           std::max(available.left(), available.right() - frame.width() + 1)));
    corner.setY(std::clamp(corner.y(), available.top(),
                           std::max(available.top(), available.bottom() - frame.height() + 1)));
    m_window->move(corner);
}
