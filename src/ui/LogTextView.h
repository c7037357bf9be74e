#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <functional>

// A read-only, selectable, monospaced view of a growing log. It follows the end while the reader is
// at the end and leaves the scroll position alone while they read further up.
//
// It never holds a reference to the text it shows: a producer that appends to its log would then
// copy the whole log on every append. It keeps the shown length and a hash instead, and edits the
// document only where the text changed: it appends when the text merely grew, and drops the front
// and appends when a producer trimmed its log's front, so a long log is never laid out anew.
class LogTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    // New text follows the end when the visible area ended at most this far above it.
    static constexpr qreal followDistance = 20;
    // Updates from a bound source are applied one frame after a change, but no sooner than the
    // busy interval after the last update: a flood of output is laid out and painted a few times
    // a second instead of on every frame, while a quiet log still shows each line at once.
    static constexpr int frameMs = 16;
    static constexpr int busyIntervalMs = 200;

    explicit LogTextView(QWidget *parent = nullptr);

    // Shows `text` now. Unchanged text does nothing; text that continues the shown one (an end of
    // it, then anything) is shown by dropping the front and appending; other text replaces the
    // whole. Scrolls to the end when the reader was at the end or the text is empty; otherwise the
    // scroll position stays.
    void setText(const QString &text);

    // Follows a source's text: every `changed` schedules one update (see frameMs), which reads
    // `text` when it runs. Updates wait while the view is hidden. Replaces any earlier source.
    template <typename Source>
    void bind(Source *source, void (Source::*changed)(), const QString &(Source::*text)() const)
    {
        QPointer<Source> guard(source);
        bindReader(source,
                   [guard, text]() -> const QString * { return guard ? &(guard->*text)() : nullptr; });
        m_sourceChanged = QObject::connect(source, changed, this, &LogTextView::scheduleUpdate);
        flush();
    }
    void unbind();

protected:
    void showEvent(QShowEvent *event) override;

private:
    class ScrollBar;

    void bindReader(QObject *source, std::function<const QString *()> reader);
    void scheduleUpdate();
    void flush();
    // Whether the visible area ends at most followDistance above the end of the document. Only the
    // lines near the visible area are counted, so a reader far up costs no more than one at the end.
    bool readerAtEnd() const;
    bool continueWith(QStringView text);
    qsizetype keptEnd(QStringView text) const;
    void remember(const QString &text);
    bool shows(QStringView text) const;
    void scrollToEnd();

    ScrollBar *m_scrollBar;
    qsizetype m_length = 0; // of the shown text, in UTF-16 units
    size_t m_hash = 0;      // of the shown text
    std::function<const QString *()> m_reader;
    QMetaObject::Connection m_sourceChanged;
    QMetaObject::Connection m_sourceGone;
    QTimer m_flushTimer;
    QElapsedTimer m_lastFlush;
    bool m_pending = false;
};
