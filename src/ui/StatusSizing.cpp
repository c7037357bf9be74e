#include "ui/StatusSizing.h"

#include "ui/LogTextView.h"
#include "ui/StatusCard.h"

#include <QCoreApplication>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

StatusSizing::StatusSizing(Parts parts) : m_parts(parts), m_host(parts.content) {}

int StatusSizing::compactWidth(int buttonsWidth, int detailsWidth)
{
    if (buttonsWidth <= 0)
        return 0;
    return std::max(buttonsWidth, detailsWidth + 2 * StatusCard::horizontalInset) + 2 * padding;
}

int StatusSizing::logMinimum() const
{
    // On a screen too low for the log's usual minimum, two lines of it, and the scroll bar.
    const LogTextView &log = m_parts.log;
    const int lines = 2 * log.fontMetrics().lineSpacing() + 2 * log.frameWidth() +
                      2 * int(log.document()->documentMargin());
    const int left = m_host.room().height() - (m_buttonsBottom + padding + sectionSpacing);
    return std::clamp(left, std::min(lines, logMinimumHeight), logMinimumHeight);
}

void StatusSizing::applyConstraints()
{
    // Never below what the layout itself needs, so nothing is ever squeezed, nor wider than the
    // screen: there the texts wrap into more lines.
    QWidget &content = m_parts.content;
    const QSize layoutMinimum = content.minimumSizeHint();
    const QSize room = m_host.room();
    if (m_logShown) {
        m_parts.log.setMinimumHeight(logMinimum());
        content.setMinimumSize(
            std::min(std::max(logShownMinimumWidth, layoutMinimum.width()), room.width()),
            std::max(m_buttonsBottom + padding + sectionSpacing + m_parts.log.minimumHeight(),
                     layoutMinimum.height()));
    } else {
        // 0 leaves the minimum to the layout.
        content.setMinimumSize(
            compactWidth() > 0 ? std::min(std::max(compactWidth(), layoutMinimum.width()), room.width()) : 0,
            0);
    }
}

void StatusSizing::measure()
{
    // Geometry is only meaningful once the layout has placed the children.
    if (!m_parts.content.isVisible())
        return;
    // The buttons and the grid always get their full ideal width, so that is what they measure,
    // even while a narrow window still clips them.
    const int top = std::max(m_parts.top.geometry().bottom() + 1, 0);
    const int buttons = m_parts.buttons.sizeHint().width();
    const int details = std::max(m_parts.details.sizeHint().width(), 0);

    const bool changed = top != m_buttonsBottom || buttons != m_buttonsWidth || details != m_detailsWidth;
    m_buttonsBottom = top;
    m_buttonsWidth = buttons;
    m_detailsWidth = details;
    // The layout's own minimum may settle a pass later than the measurements.
    applyConstraints();
    if (changed && !m_logShown)
        scheduleCompactFit();
}

void StatusSizing::attach(QWidget *window)
{
    m_host.keep(window);
    if (m_logShown || m_buttonsBottom <= 0)
        return;
    scheduleCompactFit();
}

void StatusSizing::setLogShown(bool shown)
{
    if (m_logShown && !shown && m_host.window()) {
        m_savedHeight = m_parts.content.height();
        m_savedWidth = m_parts.content.width();
    }
    m_logShown = shown;
}

void StatusSizing::refit()
{
    applyConstraints();
    if (m_logShown)
        QTimer::singleShot(0, &m_parts.content, [this] { logShownFit(); });
    else
        scheduleCompactFit();
}

void StatusSizing::scheduleCompactFit()
{
    QTimer::singleShot(0, &m_parts.content, [this] { compactFit(); });
}

void StatusSizing::settleLayout()
{
    // Layout requests travel up one widget per event; take them all before sizing the window, or
    // it would be clamped to a minimum from before the change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    applyConstraints();
    m_host.activateLayouts();
}

void StatusSizing::compactFit()
{
    settleLayout();
    const int width = std::min(compactWidth(), m_host.room().width());
    if (width > 0 && width != m_parts.content.width()) {
        // The top section's height at the width it gets, its texts wrapped there.
        setContentSize(width, m_parts.content.height());
        settleLayout();
        m_buttonsBottom = m_parts.top.geometry().bottom() + 1;
    }
    setContentSize(width > 0 ? std::optional<int>(width) : std::nullopt, m_buttonsBottom + padding);
}

void StatusSizing::logShownFit()
{
    settleLayout();
    const int width = std::min(m_savedWidth <= logShownMinimumWidth ? logShownMinimumWidth : m_savedWidth,
                               m_host.room().width());
    setContentSize(width, std::max(m_buttonsBottom + padding + sectionSpacing + logMinimum(), m_savedHeight));
}

void StatusSizing::setContentSize(std::optional<int> width, int height)
{
    if (!m_host.window() || height <= 0)
        return;
    settleLayout();
    m_host.resizeContent(width, height);
}
