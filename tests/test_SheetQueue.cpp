#include "ui/SheetQueue.h"

#include "TestSupport.h"

#include <QDialog>
#include <QTest>

#include <array>

namespace {

// Three sheets over one window, each with a flag the test sets, as the model's flags are.
class SheetQueueTest : public ::testing::Test
{
protected:
    struct Flag
    {
        bool wanted = false;
        int made = 0;
        int prepared = 0;
        std::vector<int> results;
        QDialog *dialog = nullptr;
    };

    SheetQueueTest()
    {
        window.resize(400, 300);
        std::vector<SheetQueue::Sheet> sheets;
        for (Flag &flag : flags)
            sheets.push_back({[&flag] { return flag.wanted; },
                              [this, &flag] {
                                  ++flag.made;
                                  return flag.dialog = new QDialog(&window);
                              },
                              [&flag](QDialog &dialog) {
                                  EXPECT_EQ(&dialog, flag.dialog);
                                  EXPECT_FALSE(dialog.isVisible());
                                  ++flag.prepared;
                              },
                              [this, &flag](int result) {
                                  flag.results.push_back(result);
                                  flag.wanted = false;
                                  if (onFinished)
                                      onFinished();
                              }});
        queue = new SheetQueue(window, std::move(sheets));
    }

    void showWindow()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Which sheet is open, -1 for none; fails where more than one is.
    int open() const
    {
        int found = -1;
        for (int index = 0; index < int(flags.size()); ++index) {
            const QDialog *dialog = flags[index].dialog;
            if (dialog && dialog->isVisible()) {
                EXPECT_EQ(found, -1) << "two sheets open";
                found = index;
            }
        }
        if (found >= 0)
            EXPECT_EQ(queue->openDialog(), flags[found].dialog);
        else
            EXPECT_EQ(queue->openDialog(), nullptr);
        return found;
    }

    QWidget window;
    std::array<Flag, 3> flags;
    std::function<void()> onFinished;
    SheetQueue *queue = nullptr;
};

TEST_F(SheetQueueTest, OneAtATimeInTheGivenOrderEachMadeOnce)
{
    // Wanted while the window is hidden: nothing opens until it is shown.
    flags[2].wanted = true;
    flags[0].wanted = true;
    queue->update();
    EXPECT_EQ(flags[0].made + flags[2].made, 0);
    showWindow();
    queue->update();
    // The first in the order, not the first wanted.
    ASSERT_EQ(open(), 0);
    EXPECT_EQ(flags[0].dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(flags[0].prepared, 1);

    // Another one wanted waits.
    flags[1].wanted = true;
    queue->update();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(flags[1].made, 0);

    // The user's answer goes to its sheet, and the next in order follows.
    flags[0].dialog->reject();
    EXPECT_EQ(flags[0].results, std::vector<int>{QDialog::Rejected});
    ASSERT_EQ(open(), 1);
    flags[1].dialog->accept();
    EXPECT_EQ(flags[1].results, std::vector<int>{QDialog::Accepted});
    ASSERT_EQ(open(), 2);
    flags[2].dialog->accept();
    EXPECT_EQ(open(), -1);

    // Wanted again: the same dialog comes back, prepared anew.
    flags[0].wanted = true;
    queue->update();
    EXPECT_EQ(open(), 0);
    EXPECT_EQ(flags[0].made, 1);
    EXPECT_EQ(flags[0].prepared, 2);
}

TEST_F(SheetQueueTest, AFlagClearedFromOutsideClosesItsSheet)
{
    showWindow();
    flags[1].wanted = true;
    flags[2].wanted = true;
    queue->update();
    ASSERT_EQ(open(), 1);

    // Still wanted: updating again leaves it alone.
    queue->update();
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(flags[1].prepared, 1);

    flags[1].wanted = false;
    queue->update();
    EXPECT_EQ(flags[1].results, std::vector<int>{QDialog::Rejected});
    ASSERT_EQ(open(), 2);

    // A dialog closed while it is not the open one does not close the one that is.
    flags[1].dialog->reject();
    EXPECT_EQ(open(), 2);
    EXPECT_EQ(flags[1].results.size(), 2u);
}

// Clearing a flag tells the window, which updates the queue at once, from inside the sheet's end:
// the next sheet still opens once.
TEST_F(SheetQueueTest, AnUpdateFromInsideTheEndOpensTheNextOnce)
{
    showWindow();
    flags[0].wanted = true;
    queue->update();
    ASSERT_EQ(open(), 0);
    onFinished = [this] {
        flags[1].wanted = true;
        queue->update();
    };
    flags[0].dialog->accept();
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(flags[1].made, 1);
    EXPECT_EQ(flags[1].prepared, 1);
    onFinished = nullptr;
    flags[1].dialog->reject();
    EXPECT_EQ(open(), -1);
}

} // namespace
