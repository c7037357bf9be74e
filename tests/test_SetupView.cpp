#include "ui/SetupView.h"

#include "SheetTestModel.h"
#include "ui/LogTextView.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using Kind = SetupChecker::Kind;

namespace {

class SetupViewTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Let a fake brew that still waits go, so no program outlives the test.
        release();
        test::waitUntil([this] { return !sheet || !fake.model().setup().installing(); });
    }

    void open()
    {
        if (!sheet)
            sheet = new SetupView(fake.model(), fake.window());
        test::SheetTestModel::present(*sheet);
    }

    QWidget *row(Kind kind) const
    {
        auto *widget = sheet->findChild<QWidget *>(QStringLiteral("row:") + SetupChecker::rawValue(kind));
        EXPECT_NE(widget, nullptr) << SetupChecker::rawValue(kind).toStdString();
        return widget;
    }
    QPushButton *action(Kind kind) const
    {
        return row(kind)->findChild<QPushButton *>(QStringLiteral("action"));
    }
    QString symbol(Kind kind) const
    {
        return row(kind)->findChild<QLabel *>(QStringLiteral("status"))->property("symbol").toString();
    }
    QColor symbolColor(Kind kind) const
    {
        return row(kind)
            ->findChild<QLabel *>(QStringLiteral("status"))
            ->property("symbolColor")
            .value<QColor>();
    }
    bool spinning(Kind kind) const { return row(kind)->findChild<QWidget *>(QStringLiteral("spinner")); }
    QPushButton *button(const char *name) const
    {
        return sheet->findChild<QPushButton *>(QLatin1String(name));
    }
    LogTextView *output() const { return sheet->findChild<LogTextView *>(QStringLiteral("output")); }
    QString summary() const { return sheet->findChild<QLabel *>(QStringLiteral("summary"))->text(); }
    QMessageBox *confirmation() const
    {
        auto *box = sheet->findChild<QMessageBox *>(QStringLiteral("confirmation"));
        return box && box->isVisible() ? box : nullptr;
    }
    void answer(const char *buttonName)
    {
        QMessageBox *box = confirmation();
        ASSERT_NE(box, nullptr);
        box->findChild<QPushButton *>(QLatin1String(buttonName))->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A brew that prints a line, waits until released, prints another and installs sstpc.
    void waitingBrew()
    {
        fake.program(QStringLiteral("/opt/homebrew/bin/brew"),
                     QStringLiteral("echo '==> Downloading sstp-client'\n"
                                    "while [ ! -e '%1' ]; do sleep 0.02; done\n"
                                    "echo '==> Pouring sstp-client'\n"
                                    "printf '#!/bin/sh\\n' > '%2'; chmod 755 '%2'\n")
                         .arg(releaseFile(), fake.at(QStringLiteral("/opt/homebrew/bin/sstpc"))));
    }
    QString releaseFile() const { return fake.dir.filePath(QStringLiteral("release")); }
    void release() const { QFile(releaseFile()).open(QIODevice::WriteOnly); }

    test::SheetTestModel fake;
    QPointer<SetupView> sheet;
};

TEST_F(SetupViewTest, SstpcMissingWithoutHomebrew)
{
    open();
    EXPECT_EQ(sheet->width(), 560);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("title"))->text(), u"Zelvo Components");
    EXPECT_EQ(summary(), u"Some components Zelvo needs are missing. Install them below.");

    ASSERT_NE(action(Kind::sstpc), nullptr);
    EXPECT_FALSE(action(Kind::sstpc)->isEnabled());
    EXPECT_EQ(action(Kind::sstpc)->toolTip(), u"Install Homebrew first");
    EXPECT_EQ(action(Kind::sstpc)->text(), u"Install…");
    EXPECT_EQ(symbol(Kind::sstpc), u"xmark.circle.fill");
    ASSERT_NE(action(Kind::homebrew), nullptr);
    EXPECT_TRUE(action(Kind::homebrew)->isEnabled());
    EXPECT_TRUE(action(Kind::homebrew)->toolTip().isEmpty());
    // Not required, switched off: orange, with a button.
    EXPECT_EQ(symbol(Kind::commandLineTools), u"circle.dashed");
    EXPECT_NE(action(Kind::commandLineTools), nullptr);
    EXPECT_FALSE(row(Kind::commandLineTools)->findChild<QLabel *>(QStringLiteral("required")));
    EXPECT_TRUE(row(Kind::sstpc)->findChild<QLabel *>(QStringLiteral("required")));
    // pppd absent: the grey minus and nothing to press.
    EXPECT_EQ(symbol(Kind::pppd), u"minus.circle");
    EXPECT_EQ(action(Kind::pppd), nullptr);
    EXPECT_EQ(action(Kind::touchID), nullptr);
    EXPECT_NE(symbolColor(Kind::sstpc), symbolColor(Kind::commandLineTools));

    auto *detail = row(Kind::sstpc)->findChild<QLabel *>(QStringLiteral("detail"));
    EXPECT_EQ(detail->text(), u"Makes the VPN connection.");
    EXPECT_TRUE(detail->wordWrap());
    EXPECT_TRUE(detail->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Nothing printed yet: no output pane. Return is Done.
    EXPECT_FALSE(output()->isVisible());
    EXPECT_TRUE(button("checkAgain")->isEnabled());
    EXPECT_TRUE(button("done")->isDefault());
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SetupViewTest, RunningInstallerSpinsDisablesTheRestAndItsOutputGrows)
{
    fake.program(QStringLiteral("/usr/sbin/pppd"));
    waitingBrew();
    open();
    EXPECT_EQ(symbol(Kind::pppd), u"checkmark.circle.fill");
    EXPECT_EQ(symbol(Kind::homebrew), u"checkmark.circle.fill");
    ASSERT_NE(action(Kind::sstpc), nullptr);
    ASSERT_TRUE(action(Kind::sstpc)->isEnabled());

    action(Kind::sstpc)->click();
    EXPECT_EQ(sheet->pending(), Kind::sstpc);
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_EQ(confirmation()->text(), u"Install sstpc (SSTP client)?");
    EXPECT_EQ(confirmation()->informativeText(), SetupChecker::permissionText(Kind::sstpc));
    EXPECT_EQ(confirmation()->windowModality(), Qt::WindowModal);
    answer("allow");
    EXPECT_FALSE(sheet->pending());
    EXPECT_EQ(fake.model().setup().installing(), Kind::sstpc);

    EXPECT_TRUE(spinning(Kind::sstpc));
    EXPECT_EQ(action(Kind::sstpc), nullptr);
    ASSERT_NE(action(Kind::commandLineTools), nullptr);
    EXPECT_FALSE(action(Kind::commandLineTools)->isEnabled());
    EXPECT_FALSE(button("checkAgain")->isEnabled());

    ASSERT_TRUE(test::waitUntil([this] { return output()->toPlainText().contains(u"==> Downloading"); }));
    EXPECT_TRUE(output()->isVisible());
    EXPECT_EQ(output()->height(), 150);
    EXPECT_TRUE(output()->toPlainText().startsWith(u"$ brew install sstp-client\n"));
    // The window grew to hold the pane: nothing is squeezed or cut off.
    QCoreApplication::processEvents();
    EXPECT_LE(button("done")->geometry().bottom(), sheet->height());
    for (Kind kind : SetupChecker::allKinds)
        EXPECT_GE(row(kind)->height(), row(kind)->layout()->totalHeightForWidth(row(kind)->width()))
            << SetupChecker::rawValue(kind).toStdString();
    const qsizetype before = output()->toPlainText().size();

    release();
    // The installer's end runs the checks again: the row turns green by itself.
    ASSERT_TRUE(test::waitUntil([this] { return !fake.model().setup().installing(); }));
    ASSERT_TRUE(test::waitUntil([this] { return output()->toPlainText().contains(u"sstpc installed."); }));
    EXPECT_GT(output()->toPlainText().size(), before);
    EXPECT_TRUE(output()->toPlainText().contains(u"==> Pouring"));
    EXPECT_EQ(symbol(Kind::sstpc), u"checkmark.circle.fill");
    EXPECT_FALSE(spinning(Kind::sstpc));
    EXPECT_EQ(action(Kind::sstpc), nullptr);
    EXPECT_TRUE(button("checkAgain")->isEnabled());
    EXPECT_TRUE(action(Kind::commandLineTools)->isEnabled());
    EXPECT_EQ(summary(), u"Everything Zelvo needs is installed.");
}

TEST_F(SetupViewTest, AllowWhileAnInstallerRunsStartsNothingAndCancelStartsNothing)
{
    waitingBrew();
    open();
    action(Kind::commandLineTools)->click();
    EXPECT_EQ(sheet->pending(), Kind::commandLineTools);
    EXPECT_EQ(confirmation()->text(), u"Install Apple Command Line Tools?");
    answer("cancel");
    EXPECT_FALSE(sheet->pending());
    EXPECT_EQ(confirmation(), nullptr);

    action(Kind::commandLineTools)->click();
    // Another installer starts while the question is open.
    fake.model().setup().installSstpc([] {});
    ASSERT_EQ(fake.model().setup().installing(), Kind::sstpc);
    answer("allow");
    EXPECT_FALSE(sheet->pending());
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_FALSE(fake.model().setup().output().contains(u"Command Line Tools installer"));

    // Closing the window takes the question with it.
    release();
    ASSERT_TRUE(test::waitUntil([this] { return !fake.model().setup().installing(); }));
    action(Kind::commandLineTools)->click();
    ASSERT_NE(confirmation(), nullptr);
    sheet->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_FALSE(sheet->pending());
}

TEST_F(SetupViewTest, TouchIDOffOffersEnable)
{
    fake.biometrics = true;
    open();
    EXPECT_EQ(symbol(Kind::touchID), u"circle.dashed");
    EXPECT_EQ(symbolColor(Kind::touchID), symbolColor(Kind::commandLineTools));
    ASSERT_NE(action(Kind::touchID), nullptr);
    EXPECT_EQ(action(Kind::touchID)->text(), u"Enable…");
    action(Kind::touchID)->click();
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_EQ(confirmation()->text(), u"Enable Touch ID for administrator access?");
    EXPECT_EQ(confirmation()->informativeText(), SetupChecker::permissionText(Kind::touchID));
    answer("cancel");
}

TEST_F(SetupViewTest, ChecksRunOnEachShowingAndOnCheckAgain)
{
    open();
    EXPECT_EQ(symbol(Kind::pppd), u"minus.circle");
    sheet->accept();

    fake.program(QStringLiteral("/usr/sbin/pppd"));
    open();
    EXPECT_EQ(symbol(Kind::pppd), u"checkmark.circle.fill");

    fake.program(QStringLiteral("/usr/local/bin/brew"));
    EXPECT_EQ(action(Kind::homebrew)->text(), u"Install…");
    button("checkAgain")->click();
    EXPECT_EQ(action(Kind::homebrew), nullptr);
    EXPECT_EQ(symbol(Kind::homebrew), u"checkmark.circle.fill");
    EXPECT_TRUE(action(Kind::sstpc)->isEnabled());
    EXPECT_TRUE(action(Kind::sstpc)->toolTip().isEmpty());
}

TEST_F(SetupViewTest, FollowsAThemeChange)
{
    open();
    auto *summary = sheet->findChild<QLabel *>(QStringLiteral("summary"));
    const QColor lightText = summary->palette().color(QPalette::WindowText);
    const QPalette saved = QApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    const QColor darkText = summary->palette().color(QPalette::WindowText);
    QApplication::setPalette(saved);
    QCoreApplication::processEvents();
    // Dimmed, but still light on dark.
    EXPECT_GT(darkText.lightness(), lightText.lightness());
    EXPECT_LT(darkText.lightness(), 235);
    EXPECT_EQ(summary->palette().color(QPalette::WindowText), lightText);
}

} // namespace
