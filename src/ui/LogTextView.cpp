#include "ui/LogTextView.h"

#include "tunnel/TunnelLog.h"
#include "ui/Style.h"

#include <QHash>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>

#include <algorithm>
#include <optional>

// Repaints only when what it draws changed. Every update of a growing log changes the range and the
// value, mostly leaving the handle of a long log where it was; and a styled scroll bar need not be
// opaque (Fusion's is not), so each repaint also repaints the frame and the window behind it.
class LogTextView::ScrollBar final : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

    // Changes made until release() repaint at most once, at release, and only if they show.
    void hold() { m_held = true; }
    void release()
    {
        m_held = false;
        if (look() != m_painted)
            update();
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (!m_held || change == SliderOrientationChange)
            QScrollBar::sliderChange(change);
    }

    void paintEvent(QPaintEvent *event) override
    {
        m_painted = look();
        QScrollBar::paintEvent(event);
    }

private:
    // The handle, and whether it touches either end (the arrows are drawn by that).
    struct Look
    {
        QRect handle;
        bool atStart = false, atEnd = false;
        bool operator==(const Look &) const = default;
    };

    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }

    bool m_held = false;
    std::optional<Look> m_painted;
};

LogTextView::LogTextView(QWidget *parent)
    : QPlainTextEdit(parent), m_scrollBar(new ScrollBar(Qt::Vertical, this))
{
    setVerticalScrollBar(m_scrollBar);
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
    connect(&m_flushTimer, &QTimer::timeout, this, &LogTextView::flush);
}

void LogTextView::setText(const QString &text)
{
    if (shows(text))
        return;
    // An empty view is no taller than its visible area, so its reader is at the end.
    const bool atEnd = m_length == 0 || readerAtEnd();
    const int position = m_scrollBar->value();
    m_scrollBar->hold();
    // The document copies the text into its own buffer.
    if (!continueWith(text))
        setPlainText(text);
    remember(text);
    // Replacing resets the scroll position, which the update rule leaves where it was.
    if (atEnd || text.isEmpty())
        scrollToEnd();
    else
        m_scrollBar->setValue(position);
    m_scrollBar->release();
}

void LogTextView::bind(const TunnelLog *log)
{
    unbind();
    m_log = log;
    m_connections = {
        QObject::connect(log, &TunnelLog::appended, this, &LogTextView::appended),
        QObject::connect(log, &TunnelLog::trimmed, this, &LogTextView::trimmed),
        QObject::connect(log, &TunnelLog::replaced, this, &LogTextView::replaced),
        QObject::connect(log, &QObject::destroyed, this, &LogTextView::unbind),
    };
    m_whole = true;
    flush();
}

void LogTextView::unbind()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
    m_log = nullptr;
    m_reader = nullptr;
    m_pending = false;
    m_whole = false;
    m_cut = 0;
    m_appended.clear();
    m_flushTimer.stop();
}

void LogTextView::appended(QStringView text)
{
    // A hidden view keeps nothing: it is shown the whole log when it is shown again.
    if (!isVisible())
        m_whole = true;
    if (!m_whole)
        m_appended += text;
    scheduleUpdate();
}

void LogTextView::trimmed(qsizetype units)
{
    if (!isVisible())
        m_whole = true;
    if (!m_whole) {
        // The shown text's front goes first, then what was gathered after it.
        const qsizetype shown = std::min(units, m_length - m_cut);
        m_cut += shown;
        m_appended.remove(0, units - shown);
    }
    scheduleUpdate();
}

void LogTextView::replaced()
{
    m_whole = true;
    m_appended.clear();
    scheduleUpdate();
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

void LogTextView::scheduleUpdate()
{
    // A hidden view catches up when it is shown, and meanwhile costs no wake-ups.
    if (!isVisible()) {
        m_pending = true;
        return;
    }
    if (m_flushTimer.isActive())
        return;
    const qint64 sinceLast = m_lastFlush.isValid() ? m_lastFlush.elapsed() : busyIntervalMs;
    m_flushTimer.start(int(std::max<qint64>(frameMs, busyIntervalMs - sinceLast)));
}

void LogTextView::flush()
{
    m_flushTimer.stop();
    if (!m_log && !m_reader)
        return;
    if (!isVisible()) {
        m_pending = true;
        return;
    }
    m_pending = false;
    m_lastFlush.start();
    if (m_reader) {
        if (const QString *text = m_reader())
            setText(*text);
        return;
    }
    if (!m_whole && applyChanges())
        return;
    m_whole = false;
    m_cut = 0;
    m_appended.clear();
    setText(m_log->text());
}

bool LogTextView::applyChanges()
{
    const qsizetype cut = std::exchange(m_cut, 0);
    const QString appended = std::exchange(m_appended, QString());
    if (cut == 0 && appended.isEmpty())
        return true;
    // Document positions are text positions only while every line break took one position.
    if (document()->characterCount() - 1 != m_length)
        return false;
    const bool atEnd = m_length == 0 || readerAtEnd();
    const int position = m_scrollBar->value();
    m_scrollBar->hold();
    // Two edits rather than one edit block, which would make the layout forget every line between.
    if (cut > 0) {
        QTextCursor front(document());
        front.setPosition(int(cut), QTextCursor::KeepAnchor);
        front.removeSelectedText();
    }
    if (!appended.isEmpty()) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(appended);
    }
    m_length += appended.size() - cut;
    m_hashKnown = false;
    if (atEnd || m_length == 0)
        scrollToEnd();
    else
        m_scrollBar->setValue(position);
    m_scrollBar->release();
    return true;
}

bool LogTextView::continueWith(QStringView text)
{
    if (m_length == 0)
        return false;
    qsizetype kept = 0;
    if (text.size() > m_length && shows(text.first(m_length)))
        kept = m_length;
    // Document positions are text positions only while every line break took one position: a
    // carriage return before a line feed takes none, and the front could not be cut by position.
    else if (document()->characterCount() - 1 == m_length)
        kept = keptEnd(text);
    if (kept == 0)
        return false;
    // Two edits rather than one edit block, which would make the layout forget every line between.
    if (kept < m_length) {
        QTextCursor front(document());
        front.setPosition(int(m_length - kept), QTextCursor::KeepAnchor);
        front.removeSelectedText();
    }
    if (text.size() > kept) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.sliced(kept).toString());
    }
    return true;
}

qsizetype LogTextView::keptEnd(QStringView text) const
{
    // What is shown, line breaks as paragraph separators. Compared in full: a guess from the last
    // lines alone would be wrong for a new log that happens to repeat them.
    const QString shown = document()->toRawText();
    const auto sameText = [](QStringView inDocument, QStringView given) {
        for (qsizetype i = 0; i < given.size(); ++i) {
            const QChar a = inDocument[i], b = given[i];
            if (a != b && !(a == QChar::ParagraphSeparator && b == u'\n'))
                return false;
        }
        return true;
    };
    // The shown text's last characters mark where the kept part may end in `text`; the longest
    // kept part that matches in full wins. Logs repeat lines, so a few places are tried.
    constexpr qsizetype markLength = 64;
    constexpr int attempts = 8;
    const qsizetype mark = std::min(markLength, m_length);
    QString ending = shown.right(mark);
    ending.replace(QChar::ParagraphSeparator, u'\n');
    qsizetype from = std::min(text.size(), m_length) - mark;
    for (int attempt = 0; attempt < attempts && from >= 0; ++attempt) {
        const qsizetype at = text.lastIndexOf(ending, from);
        if (at < 0)
            break;
        const qsizetype kept = at + mark;
        if (sameText(QStringView(shown).sliced(m_length - kept), text.first(kept)))
            return kept;
        from = at - 1;
    }
    return 0;
}

void LogTextView::remember(const QString &text)
{
    m_length = text.size();
    m_hash = qHash(QStringView(text));
    m_hashKnown = true;
}

bool LogTextView::shows(QStringView text) const
{
    if (text.size() != m_length)
        return false;
    if (!m_hashKnown) {
        // The document holds the text, line breaks as paragraph separators; a carriage return, which
        // takes no position, makes the two differ and the text is shown anew.
        QString shown = document()->toRawText();
        shown.replace(QChar::ParagraphSeparator, u'\n');
        m_hash = qHash(QStringView(shown));
        m_hashKnown = true;
    }
    return qHash(text) == m_hash;
}

void LogTextView::scrollToEnd()
{
    // With the viewport's updates off the view jumps to the new first line instead of laying out
    // every line it passes to scroll the old picture; the picture is repainted whole anyway.
    viewport()->setUpdatesEnabled(false);
    m_scrollBar->setValue(m_scrollBar->maximum());
    viewport()->setUpdatesEnabled(true);
}
