#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <functional>

class TunnelLog;

// A read-only, selectable, monospaced view of a growing log. It follows the end while the reader is
// at the end and leaves the scroll position alone while they read further up.
//
// It never holds a reference to the text it shows: a producer that appends to its log would then
// copy the whole log on every append. A bound log tells what it appended and cut, and the view
// applies just that; text given whole is compared by its length and a hash, and the document is
// edited only where it changed: appended to when the text merely grew, its front dropped when a
// producer trimmed its log's front. A long log is never laid out anew.
class LogTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    // New text follows the end when the visible area ended at most this far above it.
    static constexpr qreal followDistance = 20;
    // Updates from a bound log are applied one frame after a change, but no sooner than the busy
    // interval after the last update: a flood of output is laid out and painted a few times a
    // second instead of on every frame, while a quiet log still shows each line at once.
    static constexpr int frameMs = 16;
    static constexpr int busyIntervalMs = 200;

    explicit LogTextView(QWidget *parent = nullptr);

    // Shows `text` now. Unchanged text does nothing; text that continues the shown one (an end of
    // it, then anything) is shown by dropping the front and appending; other text replaces the
    // whole. Scrolls to the end when the reader was at the end or the text is empty; otherwise the
    // scroll position stays.
    void setText(const QString &text);

    // Follows a log: what it appends and cuts is gathered and applied at the next update (see
    // frameMs). A hidden view gathers nothing; it is shown the log's text when it is shown again.
    // Replaces any earlier log or source.
    void bind(const TunnelLog *log);
    // Follows a source's text, given whole: every `changed` schedules one update, which reads
    // `text` when it runs. Updates wait while the view is hidden. Replaces any earlier source.
    template <typename Source>
    void bind(Source *source, void (Source::*changed)(), const QString &(Source::*text)() const)
    {
        QPointer<Source> guard(source);
        unbind();
        m_reader = [guard, text]() -> const QString * { return guard ? &(guard->*text)() : nullptr; };
        m_connections = {QObject::connect(source, changed, this, &LogTextView::scheduleUpdate),
                         QObject::connect(source, &QObject::destroyed, this, &LogTextView::unbind)};
        flush();
    }
    void unbind();
    // Applies what the bound log or source did now, without waiting for the next update.
    void flush();

protected:
    void showEvent(QShowEvent *event) override;

private:
    class ScrollBar;

    void appended(QStringView text);
    void trimmed(qsizetype units);
    void replaced();
    void scheduleUpdate();
    // Applies what the log appended and cut since the last update; false when the document's
    // positions are not the text's, so only the whole text can be shown.
    bool applyChanges();
    // Whether the visible area ends at most followDistance above the end of the document. Only the
    // lines near the visible area are counted, so a reader far up costs no more than one at the end.
    bool readerAtEnd() const;
    bool continueWith(QStringView text);
    qsizetype keptEnd(QStringView text) const;
    void remember(const QString &text);
    bool shows(QStringView text) const;
    void scrollToEnd();

    ScrollBar *m_scrollBar;
    qsizetype m_length = 0;    // of the shown text, in UTF-16 units
    mutable size_t m_hash = 0; // of the shown text
    const TunnelLog *m_log = nullptr;
    std::function<const QString *()> m_reader;
    QList<QMetaObject::Connection> m_connections;
    // What the bound log did since the last update: the units cut from the shown text's front, and
    // the text appended after it; or it is to be shown whole.
    qsizetype m_cut = 0;
    QString m_appended;
    bool m_whole = false;
    // The hash is of text that was shown whole; after applied changes it is made when needed.
    mutable bool m_hashKnown = true;
    QTimer m_flushTimer;
    QElapsedTimer m_lastFlush;
    bool m_pending = false;
};
