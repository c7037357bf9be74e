#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <functional>

// A read-only, selectable, monospaced view of a growing log. It follows the end while the reader is
// at the end and leaves the scroll position alone while they read further up.
//
// It never holds a reference to the text it shows: a producer that appends to its log would then
// copy the whole log on every append. It keeps the shown length and a hash instead, and appends
// only the new part when the text merely grew.
class LogTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    // New text follows the end when the visible area ended at most this far above it.
    static constexpr qreal followDistance = 20;
    // Updates from a bound source are applied at most once per this interval (one frame).
    static constexpr int frameMs = 16;

    explicit LogTextView(QWidget *parent = nullptr);

    // Shows `text` now. Unchanged text does nothing; grown text is appended; other text replaces
    // the whole. Scrolls to the end when the reader was at the end or the text is empty.
    void setText(const QString &text);

    // Follows a source's text: every `changed` schedules one update, at most once a frame, which
    // reads `text` when it runs. Updates wait while the view is hidden. Replaces any earlier source.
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
    void bindReader(QObject *source, std::function<const QString *()> reader);
    void scheduleUpdate();
    void flush();
    // Whether the visible area ends at most followDistance above the end of the document. Only the
    // lines near the visible area are counted, so a reader far up costs no more than one at the end.
    bool readerAtEnd() const;
    void replaceAll(const QString &text);
    void remember(const QString &text);
    bool shows(QStringView text) const;
    void scrollToEnd();

    qsizetype m_length = 0; // of the shown text, in UTF-16 units
    size_t m_hash = 0;      // of the shown text
    std::function<const QString *()> m_reader;
    QMetaObject::Connection m_sourceChanged;
    QMetaObject::Connection m_sourceGone;
    QTimer m_flushTimer;
    bool m_pending = false;
};
