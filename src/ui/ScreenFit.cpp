#include "ui/ScreenFit.h"

#include "ui/Style.h"
#include "ui/WindowActivation.h"

#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

ScreenFit::ScreenFit(QWidget *window) : QObject(window), m_window(window)
{
    // The layout would raise the window's minimum to the content's, past the screen's edge.
    if (QLayout *layout = window->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    window->installEventFilter(this);
    fit();
}

ScreenFit::ScreenFit(QWidget *window, int width)
    : QObject(window), m_window(window), m_width(std::max(width, 1))
{
    window->installEventFilter(this);
    fit();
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
            fit();
            break;
        // Where the window grows, it may grow past the screen's edge; where the user moves it
        // there, it stays.
        case QEvent::Show:
            // Sent before the window is mapped: a position given now is the one it appears at.
            restore();
            m_shown = true;
            m_moved = false;
            m_framingWaits = 0;
            m_placeTries = 0;
            fit();
            schedulePlace();
            waitForFrame();
            break;
        case QEvent::Move:
            // The window manager's answer to a place of our own may be a pixel off: one more look.
            if (m_shown && (!std::exchange(m_moved, true) || std::exchange(m_answerDue, false)))
                schedulePlace();
            remember();
            break;
        case QEvent::Hide:
            // Not read now: the window manager may have taken its frame away already.
            m_shown = false;
            break;
        case QEvent::Resize:
            // A sheet's own resizes are its fitting's.
            if (m_width == 0)
                fit();
            schedulePlace();
            remember();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScreenFit::schedulePlace()
{
    // After the window's own show has placed it: a dialog centres itself over its parent then.
    if (std::exchange(m_placeScheduled, true))
        return;
    QTimer::singleShot(0, this, [this] {
        m_placeScheduled = false;
        place();
        remember();
    });
}

void ScreenFit::fit()
{
    if (m_width > 0) {
        zelvo::fitHeightToWidth(m_window, m_width);
        return;
    }
    const QSize room = ScreenFit::room(m_window);
    QSize minimum;
    if (QLayout *layout = m_window->layout())
        minimum = layout->totalMinimumSize().boundedTo(room);
    m_window->setMinimumSize(minimum);
    m_window->setMaximumSize(room);
    if (m_window->width() > room.width() || m_window->height() > room.height())
        m_window->resize(m_window->size().boundedTo(room));
}

void ScreenFit::waitForFrame()
{
    // The window manager frames the window soon after it is shown, and tells nobody here: the
    // room then counts the frame, and the window is brought inside where it is not.
    if (!m_window->isVisible())
        return;
    const QWindow *handle = m_window->windowHandle();
    if (handle && !handle->frameMargins().isNull()) {
        fit();
        schedulePlace();
        return;
    }
    if (m_framingWaits++ < 200)
        QTimer::singleShot(50, this, &ScreenFit::waitForFrame);
}

bool ScreenFit::placed() const
{
    const QWindow *handle = m_window->windowHandle();
    return m_moved || (handle && !handle->frameMargins().isNull());
}

void ScreenFit::remember()
{
    if (!m_shown || !m_window->isVisible() || m_window->isMinimized() || !placed())
        return;
    m_closedAt = m_window->frameGeometry().topLeft();
    if (const QWindow *handle = m_window->windowHandle())
        m_closedMargins = handle->frameMargins();
    m_closedOn = m_window->screen() ? m_window->screen()->name() : QString();
}

void ScreenFit::restore()
{
    if (!m_closedAt || !zelvo::canPlaceWindows() || m_window->isMinimized())
        return;
    const QScreen *screen = m_window->screen();
    if (!screen || screen->name() != m_closedOn)
        return;
    // The frame as it was, at the window's size now; a screen that has shrunk since leaves the
    // window to the window manager.
    const QRect frame(*m_closedAt, m_window->frameGeometry().size());
    // Through the window itself: the widget, which still has that position, would not ask again.
    // The window's own corner, with the frame it had: the frame is gone until it is mapped again.
    if (screen->availableGeometry().contains(frame) && m_window->windowHandle())
        m_window->windowHandle()->setPosition(*m_closedAt +
                                              QPoint(m_closedMargins.left(), m_closedMargins.top()));
}

void ScreenFit::place()
{
    // Placing a window is not a Wayland client's to do; elsewhere one that hangs off the screen's
    // edge comes back inside it, once it has a place of its own.
    if (!m_window->isVisible() || !zelvo::canPlaceWindows())
        return;
    if (!placed())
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
    if (m_placeTries++ > 4)
        return;
    m_answerDue = true;
    m_window->move(corner);
}
