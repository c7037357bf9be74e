#include "ui/HostWindow.h"

#include "ui/ScreenFit.h"

#include <QLayout>
#include <QTimer>

WindowReader::WindowReader(std::function<void(QWidget *)> onWindow, QWidget *parent)
    : QWidget(parent), m_onWindow(std::move(onWindow))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
}

void WindowReader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (QWidget *host = window())
            m_onWindow(host);
    });
}

QSize HostWindow::room() const
{
    if (!m_window || m_window == &m_content)
        return m_window ? ScreenFit::room(m_window) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // What the window has above the content (its menu bar) stays; read from where the content is,
    // since its size may be out of date while the window is resized.
    const QPoint at = m_content.mapTo(m_window, QPoint(0, 0));
    return (ScreenFit::room(m_window) - QSize(at.x(), at.y())).expandedTo(QSize(1, 1));
}

void HostWindow::activateLayouts() const
{
    if (QLayout *own = m_content.layout())
        own->activate();
    if (m_window && m_window != &m_content && m_window->layout())
        m_window->layout()->activate();
}

void HostWindow::resizeContent(std::optional<int> width, int height) const
{
    if (!m_window || height <= 0)
        return;
    const int dh = height - m_content.height();
    const int dw = width ? *width - m_content.width() : 0;
    if (dh == 0 && dw == 0)
        return;
    // Qt keeps a window's top-left corner when only its size changes; the frame around the content
    // (title bar, menu bar) keeps its size because only the differences are applied.
    m_window->resize(m_window->width() + dw, m_window->height() + dh);
}
