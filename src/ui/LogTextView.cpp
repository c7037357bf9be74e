#include "ui/LogTextView.h"

#include "ui/Style.h"

#include <QHash>
#include <QScrollBar>
#include <QTextBlock>

LogTextView::LogTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // An undo history would keep every appended piece of the log.
    setUndoRedoEnabled(false);
    setLineWrapMode(WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFont(zelvo::smallMonospacedFont());
    document()->setDocumentMargin(4);
    remember(QString());

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(frameMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogTextView::flush);
}

void LogTextView::setText(const QString &text)
{
    if (shows(text))
        return;
    // An empty view is no taller than its visible area, so its reader is at the end.
    const bool atEnd = m_length == 0 || readerAtEnd();
    if (m_length > 0 && text.size() > m_length && shows(QStringView(text).first(m_length))) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringView(text).sliced(m_length).toString());
    } else {
        replaceAll(text);
    }
    remember(text);
    if (atEnd || text.isEmpty())
        scrollToEnd();
}

void LogTextView::unbind()
{
    QObject::disconnect(m_sourceChanged);
    QObject::disconnect(m_sourceGone);
    m_reader = nullptr;
    m_pending = false;
    m_flushTimer.stop();
}

bool LogTextView::readerAtEnd() const
{
    QTextBlock block = firstVisibleBlock();
    if (!block.isValid())
        return true;
    const qreal limit = viewport()->height() + followDistance;
    qreal y = blockBoundingGeometry(block).translated(contentOffset()).top();
    // The last block's rectangle includes the bottom margin.
    for (; block.isValid(); block = block.next()) {
        y += blockBoundingRect(block).height();
        if (y > limit)
            return false;
    }
    return true;
}

void LogTextView::showEvent(QShowEvent *event)
{
    QPlainTextEdit::showEvent(event);
    if (m_pending)
        flush();
}

void LogTextView::bindReader(QObject *source, std::function<const QString *()> reader)
{
    unbind();
    m_reader = std::move(reader);
    m_sourceGone = QObject::connect(source, &QObject::destroyed, this, &LogTextView::unbind);
}

void LogTextView::scheduleUpdate()
{
    // A hidden view catches up when it is shown, and meanwhile costs no wake-ups.
    if (!isVisible()) {
        m_pending = true;
        return;
    }
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void LogTextView::flush()
{
    m_flushTimer.stop();
    if (!m_reader)
        return;
    if (!isVisible()) {
        m_pending = true;
        return;
    }
    m_pending = false;
    if (const QString *text = m_reader())
        setText(*text);
}

void LogTextView::replaceAll(const QString &text)
{
    // The document copies the text into its own buffer. Replacing resets the scroll position,
    // which the update rule leaves where it was.
    QScrollBar *bar = verticalScrollBar();
    const int position = bar->value();
    setPlainText(text);
    bar->setValue(position);
}

void LogTextView::remember(const QString &text)
{
    m_length = text.size();
    m_hash = qHash(QStringView(text));
}

bool LogTextView::shows(QStringView text) const
{
    return text.size() == m_length && qHash(text) == m_hash;
}

void LogTextView::scrollToEnd()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}
