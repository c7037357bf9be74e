#include "ui/LogTextView.h"

#include "TestSupport.h"
#include "tunnel/TunnelLog.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>

namespace {

// A line takes 19 characters plus the digits of its number, so lines(100) has 10 * 20 + 90 * 21 =
// 2090 characters and lines(400) has 8690. The text ends with a newline, which leaves an empty
// last block in the document.
QString lines(int count, int from = 0)
{
    QString text;
    for (int i = from; i < from + count; ++i)
        text += QStringLiteral("sstpc[1234]: line %1\n").arg(i);
    return text;
}

// A copy that shares nothing with the original, as a producer's next value would.
QString fresh(const QString &text)
{
    // Copying the QString itself would only share its buffer; going through a view forces a new
    // one.
    return QStringView(text).toString();
}

// One contentsChange report. The numbers are document positions, which match string offsets only
// while the text has no "\r\n".
struct Change
{
    int position, removed, added;
};

class LogTextViewTest : public ::testing::Test
{
protected:
    void SetUp() override { view = show(); }

    static std::unique_ptr<LogTextView> show()
    {
        auto v = std::make_unique<LogTextView>();
        v->resize(400, 240);
        v->show();
        return v;
    }

    QScrollBar *bar() const { return view->verticalScrollBar(); }
    // Also true when everything fits, as value and maximum are then both 0.
    bool atEnd() const { return bar()->value() == bar()->maximum(); }

    void recordChanges()
    {
        // The view is the context object, so the connection ends with it and a replaced view needs
        // a new call.
        QObject::connect(view->document(), &QTextDocument::contentsChange, view.get(),
                         [this](int p, int r, int a) {
                             changes.push_back({p, r, a});
                         });
    }

    // Scrolls so that line `top` is the first visible one and sizes the visible area so that it
    // ends `distance` points above the end of the document, measured from the laid-out lines.
    void placeEnd(int top, int distance)
    {
        // What the widget needs around its visible area, to turn a wanted visible height into a
        // widget height.
        const int frame = view->height() - view->viewport()->height();
        // Resizing changes the scroll bar's range and may move its value, and documentEnd()
        // depends on the scroll position, so the second pass measures again from the new size.
        for (int pass = 0; pass < 2; ++pass) {
            bar()->setValue(top);
            view->resize(view->width(), int(documentEnd()) - distance + frame);
        }
        bar()->setValue(top);
        // These assertions leave only this helper, so callers have to check HasFatalFailure().
        // They catch a line that cannot be scrolled to the top and a document end that is not on a
        // whole point, since the cast above drops the fraction.
        ASSERT_EQ(bar()->value(), top);
        ASSERT_DOUBLE_EQ(documentEnd() - view->viewport()->height(), distance);
    }

    // The bottom of the document, bottom margin included, in the visible area's coordinates.
    qreal documentEnd() const
    {
        QTextCursor end(view->document());
        end.movePosition(QTextCursor::End);
        const qreal lineHeight = view->document()->lastBlock().layout()->lineAt(0).height();
        return view->cursorRect(end).top() + lineHeight + view->document()->documentMargin();
    }

    std::unique_ptr<LogTextView> view;
    std::vector<Change> changes;
};

TEST_F(LogTextViewTest, IsReadOnlySelectablePlainMonospacedWithAnInsetAndAlwaysAScrollBar)
{
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(view->verticalScrollBar()->isVisible());
    EXPECT_EQ(view->document()->documentMargin(), 4);
    // Monospaced as a reader sees it: every glyph of a log line takes the same width. Fontconfig's
    // spacing flag is no proof (Noto Sans Mono, a common desktop's monospace, has it unset).
    const QFontMetricsF metrics(view->font());
    for (const QChar glyph : QStringLiteral("iWm.0 _|[:]-\u2026")) {
        EXPECT_EQ(metrics.horizontalAdvance(glyph), metrics.horizontalAdvance(QLatin1Char('M')))
            << QString(glyph).toStdString();
    }
    // The font set this run was given (scripts/test-session makes them), so each set is really met.
    if (const QString family = qEnvironmentVariable("ZELVO_EXPECT_MONOSPACED_FAMILY"); !family.isEmpty()) {
        EXPECT_EQ(QFontInfo(view->font()).family(), family);
    }
    EXPECT_LT(view->font().pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_FALSE(view->document()->isUndoRedoEnabled());

    // What a producer hands over as text stays text: no markup is read.
    view->setText(QStringLiteral("<b>bold</b>\n"));
    EXPECT_EQ(view->toPlainText(), QStringLiteral("<b>bold</b>\n"));
}

TEST_F(LogTextViewTest, FollowsTheEndOnlyWhenTheVisibleAreaEndedWithinTwentyPointsOfIt)
{
    struct Row
    {
        int distance;
        bool follows;
    };
    // The limit is inclusive: at 20 points the view follows, at 21 it stays.
    for (const Row row : {Row{0, true}, Row{20, true}, Row{21, false}, Row{40, false}}) {
        SCOPED_TRACE(row.distance);
        view = show();
        const QString text = lines(100);
        view->setText(text);
        placeEnd(60, row.distance);
        if (HasFatalFailure())
            return;

        view->setText(text + QStringLiteral("one more line\n"));

        if (row.follows) {
            EXPECT_TRUE(atEnd());
            // A scroll bar at its maximum does not prove that the last line is fully visible, so
            // the laid-out end is checked too.
            EXPECT_LE(documentEnd(), view->viewport()->height());
        } else {
            EXPECT_EQ(bar()->value(), 60);
            EXPECT_FALSE(atEnd());
        }
    }
}

TEST_F(LogTextViewTest, AFreshViewOpensAtTheLastLines)
{
    view->setText(lines(200));
    EXPECT_GT(bar()->maximum(), 0);
    EXPECT_TRUE(atEnd());
    EXPECT_LE(documentEnd(), view->viewport()->height());
}

TEST_F(LogTextViewTest, UnchangedTextChangesNothing)
{
    const QString text = lines(100);
    view->setText(text);
    bar()->setValue(10);
    QTextCursor selection(view->document());
    selection.setPosition(30);
    selection.setPosition(90, QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    bar()->setValue(10);
    const int revision = view->document()->revision();
    recordChanges();

    // The equal text comes in another buffer, so the view has to compare contents to find it
    // unchanged.
    view->setText(fresh(text));

    EXPECT_TRUE(changes.empty());
    // The revision also rises for edits that leave the same text behind.
    EXPECT_EQ(view->document()->revision(), revision);
    EXPECT_EQ(bar()->value(), 10);
    EXPECT_EQ(view->textCursor().anchor(), 30);
    EXPECT_EQ(view->textCursor().position(), 90);
}

TEST_F(LogTextViewTest, GrownTextAppendsOnlyTheNewPartAndEndsLikeTheWholeText)
{
    const QString first = lines(150);
    const QString grown = first + lines(40, 150) + QStringLiteral("partial line without an end");
    view->setText(first);
    recordChanges();

    view->setText(fresh(grown));

    // A single insertion is expected: 3190 characters stay untouched and 880 + 27 = 907 are added
    // at position 3190.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].position, first.size());
    EXPECT_EQ(changes[0].removed, 0);
    EXPECT_EQ(changes[0].added, grown.size() - first.size());
    EXPECT_EQ(view->toPlainText(), grown);

    auto whole = show();
    whole->setText(grown);
    EXPECT_EQ(whole->document()->blockCount(), view->document()->blockCount());
    EXPECT_EQ(whole->verticalScrollBar()->maximum(), bar()->maximum());
    EXPECT_EQ(whole->verticalScrollBar()->value(), bar()->value());
    EXPECT_TRUE(atEnd());

    // A reader further up stays where they are while the log grows.
    bar()->setValue(5);
    view->setText(grown + QStringLiteral(" and its end\n"));
    EXPECT_EQ(bar()->value(), 5);
    // The continuation joins the unfinished line instead of starting a new one.
    EXPECT_TRUE(view->toPlainText().endsWith(QStringLiteral("partial line without an end and its end\n")));
}

// How the view went from one text to the next, read from the document's changes.
enum class Edit
{
    appended,
    trimmed,
    replaced
};

TEST_F(LogTextViewTest, ShowsEveryNextTextAsAFreshViewWouldEditingOnlyWhereItContinues)
{
    const QString log = lines(400);
    // The producer's trim keeps the last part of its log, cutting wherever the count falls.
    const QString trimmed = log.sliced(log.size() / 4 + 7);
    QString identical;
    for (int i = 0; i < 300; ++i)
        identical += QStringLiteral("Sending Echo-Reply Message\n");
    // A new log whose last lines are the shown ones, but whose first lines are not.
    const QString restarted = QStringLiteral("Connecting to vpn.example.com\u2026\n") + identical;
    // Changing one character detaches this copy and leaves log as it is. Length alone cannot
    // reveal the difference.
    QString sameLength = log;
    sameLength[3] = u'X';
    const QString crlf = QStringLiteral("first\r\nsecond\r\n").repeated(200);

    // The text shown first, the one that follows, and the kind of edit expected between them.
    struct Row
    {
        const char *what;
        QString shown, next;
        Edit edit;
    };
    // In the identical-lines row the next text has 7100 + 270 = 7370 characters, and these are
    // also the last 7370 of the shown 8100. Cutting 730 and adding nothing is thus as right as
    // cutting 1000 and adding 270, and the checks accept both. The carriage-return rows that lose
    // their front expect a full replacement: Qt stores "\r\n" as one separator, so 1500 characters
    // of that string are just 1300 document positions.
    const Row rows[] = {
        {"grown by a partial line", log, log + QStringLiteral("partial"), Edit::appended},
        {"front cut inside a line, lines added", log, trimmed + lines(5, 400), Edit::trimmed},
        {"front cut at a line start, nothing added", log, log.sliced(log.indexOf(u'\n', 900) + 1),
         Edit::trimmed},
        {"identical lines, front cut and more added", identical,
         identical.sliced(1000) + identical.first(270), Edit::trimmed},
        {"a new log ending in the shown lines", identical, restarted, Edit::replaced},
        {"same length, one character changed", log, sameLength, Edit::replaced},
        {"an unrelated shorter text", log, lines(3, 1000), Edit::replaced},
        {"carriage returns, grown", crlf, crlf + QStringLiteral("third\r\n"), Edit::appended},
        {"carriage returns, front cut", crlf, crlf.sliced(1500), Edit::replaced},
        {"carriage returns only in the cut part", crlf + log, log.sliced(100) + lines(5, 400),
         Edit::replaced},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        view = show();
        view->setText(row.shown);
        // The document counts a final separator that is not part of the text, hence the 1. For the
        // carriage-return text this gives 2600, not the string's 3000, and an append must start
        // there.
        const int before = view->document()->characterCount() - 1;
        changes.clear();
        recordChanges();

        view->setText(fresh(row.next));

        // The reference never saw the earlier text, so leftovers of a wrong cut or append show up
        // as a difference.
        auto whole = show();
        whole->setText(row.next);
        EXPECT_EQ(view->toPlainText(), whole->toPlainText());
        EXPECT_EQ(view->document()->blockCount(), whole->document()->blockCount());
        EXPECT_TRUE(atEnd());
        ASSERT_FALSE(changes.empty());
        switch (row.edit) {
        case Edit::appended:
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0].position, before);
            EXPECT_EQ(changes[0].removed, 0);
            break;
        case Edit::trimmed:
            // The front goes first, by itself; then the new end, if any, is appended.
            EXPECT_EQ(changes[0].position, 0);
            EXPECT_GT(changes[0].removed, 0);
            EXPECT_LT(changes[0].removed, before);
            EXPECT_EQ(changes[0].added, 0);
            ASSERT_LE(changes.size(), 2u);
            if (changes.size() == 2) {
                // Once the front is gone, the remaining text ends that much earlier, and the new
                // part has to go exactly there.
                EXPECT_EQ(changes[1].position, before - changes[0].removed);
                EXPECT_EQ(changes[1].removed, 0);
            }
            break;
        case Edit::replaced:
            EXPECT_EQ(changes[0].position, 0);
            // A full replacement may also count the final separator, so the removed length can
            // exceed the text.
            EXPECT_GE(changes[0].removed, before);
            break;
        }
    }
}

TEST_F(LogTextViewTest, KeepsTheScrollRuleAcrossTrimsOfTheFront)
{
    const QString log = lines(400);
    const QString trimmed = log.sliced(log.size() / 4 + 7) + lines(30, 400);

    // A reader at the end stays at the end.
    view->setText(log);
    ASSERT_TRUE(atEnd());
    view->setText(trimmed);
    EXPECT_TRUE(atEnd());
    EXPECT_LE(documentEnd(), view->viewport()->height());

    // A reader further up keeps their scroll position; so they do when the text is replaced.
    view = show();
    view->setText(log);
    bar()->setValue(40);
    view->setText(trimmed);
    EXPECT_EQ(view->toPlainText(), trimmed);
    EXPECT_EQ(bar()->value(), 40);
    view->setText(lines(300, 5000));
    EXPECT_EQ(bar()->value(), 40);

    // A reader within twenty points of the end is followed, as when the text only grows.
    view = show();
    view->setText(log);
    placeEnd(385, 20);
    if (HasFatalFailure())
        return;
    view->setText(trimmed);
    EXPECT_TRUE(atEnd());
}

TEST_F(LogTextViewTest, TheScrollBarIsRepaintedWhenItsHandleMoves)
{
    struct PaintCounter : QObject
    {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Adds 1 for a paint event and 0 otherwise; returning false lets the scroll bar handle
            // the event as usual.
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    view->setText(lines(5));
    // Lets the paints of the first showing pass before counting starts.
    test::spin(50);
    bar()->installEventFilter(&counter);

    view->setText(lines(300));
    ASSERT_TRUE(test::waitUntil([&] { return counter.paints > 0; }));

    // Starts over, so that paints from the growing text do not count for the scrolling.
    counter.paints = 0;
    bar()->setValue(0);
    ASSERT_TRUE(test::waitUntil([&] { return counter.paints > 0; }));
}

TEST_F(LogTextViewTest, EmptyTextEmptiesTheViewAndScrollsToTheEnd)
{
    view->setText(lines(100));
    bar()->setValue(3);

    view->setText(QString());

    EXPECT_TRUE(view->toPlainText().isEmpty());
    EXPECT_EQ(bar()->maximum(), 0);
    EXPECT_TRUE(atEnd());

    // The next log after clearing opens at its end again.
    view->setText(lines(100));
    EXPECT_TRUE(atEnd());
}

TEST_F(LogTextViewTest, NeverHoldsOnToTheProducersText)
{
    QString log = lines(50);
    view->setText(log);
    // A QString is detached only while nobody shares its buffer. If the view kept a copy, the
    // producer's next change would have to duplicate the whole log first.
    EXPECT_TRUE(log.isDetached());
    log += lines(50, 50);
    view->setText(log);
    EXPECT_TRUE(log.isDetached());
    log.remove(0, 700);
    log += lines(5, 100);
    view->setText(log);
    EXPECT_TRUE(log.isDetached());
}

TEST_F(LogTextViewTest, ABoundLogIsShownOncePerFrameAndOnlyWhileVisible)
{
    auto log = std::make_unique<TunnelLog>();
    log->setText(fresh(QStringLiteral("first\n")));

    view->bind(log.get());
    EXPECT_EQ(view->toPlainText(), QStringLiteral("first\n"));
    EXPECT_TRUE(log->text().isDetached());

    recordChanges();
    log->append(u"second\n");
    log->append(u"third\n");
    EXPECT_EQ(view->toPlainText(), QStringLiteral("first\n")); // not yet: once per frame
    ASSERT_TRUE(test::waitUntil([&] { return view->toPlainText() == log->text(); }));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].position, 6);
    EXPECT_EQ(changes[0].removed, 0);
    EXPECT_TRUE(log->text().isDetached());

    view->hide();
    log->setText(fresh(QStringLiteral("while hidden\n")));
    log->append(u"and more\n");
    test::spin(4 * LogTextView::frameMs);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("first\nsecond\nthird\n"));
    view->show();
    EXPECT_EQ(view->toPlainText(), QStringLiteral("while hidden\nand more\n"));

    // A log that goes away leaves its last text and no dangling reader behind.
    log->append(u"last words\n");
    log.reset();
    test::spin(4 * LogTextView::frameMs);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("while hidden\nand more\n"));

    // Another log replaces the first.
    TunnelLog other;
    other.setText(QStringLiteral("other\n"));
    view->bind(&other);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("other\n"));
    view->unbind();
    other.append(u"unbound\n");
    test::spin(4 * LogTextView::frameMs);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("other\n"));
}

// A log past its limit cuts its front: the view drops the same front and appends the rest, however
// the cuts and the appends fall between two updates, and ends with the log's text.
TEST_F(LogTextViewTest, ABoundLogsCutsAreFollowedWithoutShowingTheWholeAnew)
{
    TunnelLog log;
    view->bind(&log);
    const QString line = QStringLiteral("Dec 21 07:58:32 Received Echo Request, sending Echo Reply\n");
    for (qsizetype shown = 0; shown < TunnelLog::limit - 2 * line.size(); shown += line.size())
        log.append(line);
    ASSERT_TRUE(test::waitUntil([&] { return view->toPlainText() == log.text(); }));

    struct Row
    {
        const char *what;
        int lines; // appended before the next update; the cuts fall among them
        bool allShownCut;
    };
    const Row rows[] = {{"one cut", 3, false}, {"cuts into lines not shown yet", 3000, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const int before = view->document()->characterCount() - 1;
        changes.clear();
        recordChanges();
        for (int i = 0; i < row.lines; ++i)
            log.append(QStringLiteral("%1 ").arg(i) + line);
        ASSERT_TRUE(test::waitUntil([&] { return view->toPlainText() == log.text(); }));
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes[0].position, 0);
        if (row.allShownCut) {
            EXPECT_EQ(changes[0].removed, before);
        } else {
            EXPECT_GT(changes[0].removed, 0);
            EXPECT_LT(changes[0].removed, before);
        }
        EXPECT_EQ(changes[0].added, 0);
        EXPECT_EQ(changes.size(), 2u);
        EXPECT_TRUE(atEnd());
        QObject::disconnect(view->document(), &QTextDocument::contentsChange, view.get(), nullptr);
    }
}

} // namespace
