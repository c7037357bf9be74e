/*
 * Drives the set-up window as a user would and reads the result from its widgets, found by object
 * name. A press on a row's button opens a question, its answer may start an install on the model's
 * checker, and the rows, output pane and buttons must then follow the checker's state. The package
 * service, terminal and file system behind it are fakes reached through one fixture object, so
 * tests can change them while the window is open. New files show up in the window once the checks
 * run again: on showing, on Check Again or at the end of an install.
 */
#include "ui/SetupView.h"

#include "SheetTestModel.h"
#include "ui/LogTextView.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

using Kind = SetupChecker::Kind;

namespace {

class SetupViewTest : public ::testing::Test
{
protected:
    void open()
    {
        // The same sheet is used when a test opens it twice, so a later showing starts from the
        // state the earlier one left.
        if (!sheet)
            sheet = new SetupView(fake.model(), fake.window());
        test::SheetTestModel::present(*sheet);
    }

    QWidget *findRow(Kind kind) const
    {
        return sheet->findChild<QWidget *>(QStringLiteral("row:") + SetupChecker::rawValue(kind));
    }
    QWidget *row(Kind kind) const
    {
        QWidget *widget = findRow(kind);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in
        // a function that has one to return.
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
        // findChild() also finds hidden boxes, so one that has been closed but not yet deleted has
        // to be ruled out here.
        return box && box->isVisible() ? box : nullptr;
    }
    void answer(const char *buttonName)
    {
        QMessageBox *box = confirmation();
        ASSERT_NE(box, nullptr);
        box->findChild<QPushButton *>(QLatin1String(buttonName))->click();
        // Carries out waiting deleteLater() calls now; they would otherwise stay until control
        // returns to an event loop, and the answered box could still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    test::FakePackageInstaller &packages() const { return *fake.services.packages; }

    test::SheetTestModel fake;
    QPointer<SetupView> sheet;
};

TEST_F(SetupViewTest, MissingPackagesOfferInstallAndHomebrewRowsStayAway)
{
    open();
    EXPECT_EQ(sheet->width(), 560);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("title"))->text(), u"Zelvo Components");
    EXPECT_EQ(summary(), u"Some components Zelvo needs are missing. Install them below.");
    // findChild() returns hidden widgets too, so a null here means the row does not exist rather
    // than that it is out of sight.
    EXPECT_EQ(findRow(Kind::homebrew), nullptr);
    EXPECT_EQ(findRow(Kind::commandLineTools), nullptr);

    for (Kind kind : {Kind::sstpc, Kind::pppd}) {
        ASSERT_NE(action(kind), nullptr);
        EXPECT_TRUE(action(kind)->isEnabled());
        EXPECT_EQ(action(kind)->text(), u"Install…");
        EXPECT_EQ(symbol(kind), u"xmark.circle.fill");
        EXPECT_TRUE(row(kind)->findChild<QLabel *>(QStringLiteral("required")));
    }
    // Nothing Zelvo can supply: the grey minus and nothing to press, and the row says it is optional.
    EXPECT_EQ(symbol(Kind::fingerprint), u"minus.circle");
    EXPECT_EQ(action(Kind::fingerprint), nullptr);
    EXPECT_EQ(action(Kind::kernelPpp), nullptr);
    EXPECT_FALSE(row(Kind::fingerprint)->findChild<QLabel *>(QStringLiteral("required")));
    EXPECT_EQ(row(Kind::fingerprint)->findChild<QLabel *>(QStringLiteral("optional"))->text(), u"optional");
    // The exact colours are left open; a missing required part just must not look like a missing
    // optional one.
    EXPECT_NE(symbolColor(Kind::sstpc), symbolColor(Kind::fingerprint));
    EXPECT_EQ(row(Kind::kernelPpp)->findChild<QLabel *>(QStringLiteral("required"))->text(), u"required");
    EXPECT_FALSE(row(Kind::kernelPpp)->findChild<QLabel *>(QStringLiteral("optional")));

    auto *detail = row(Kind::sstpc)->findChild<QLabel *>(QStringLiteral("detail"));
    EXPECT_EQ(detail->text(), u"Makes the VPN connection. Debian package: sstp-client.");
    EXPECT_TRUE(detail->wordWrap());
    EXPECT_TRUE(detail->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Nothing printed yet: no output pane and no command. Return is Done.
    EXPECT_FALSE(output()->isVisible());
    EXPECT_FALSE(sheet->findChild<QWidget *>(QStringLiteral("manual"))->isVisible());
    EXPECT_TRUE(button("checkAgain")->isEnabled());
    EXPECT_TRUE(button("done")->isDefault());
    // It opens on the way out, with Check Again one Tab away.
    EXPECT_TRUE(test::waitUntil([&] { return button("done")->hasFocus(); }));
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SetupViewTest, RunningInstallerSpinsDisablesTheRestAndItsOutputGrows)
{
    open();
    packages().hold = true;
    packages().lines = {u"sstp-client 1.0.19-1"_s};
    action(Kind::sstpc)->click();
    // pending() names the kind the open question is about. Nothing is installed until the question
    // is answered with allow, and either answer empties it.
    EXPECT_EQ(sheet->pending(), Kind::sstpc);
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_EQ(confirmation()->text(), u"Install sstpc (SSTP client)?");
    EXPECT_EQ(confirmation()->informativeText(), SetupChecker::permissionText(Kind::sstpc));
    EXPECT_EQ(confirmation()->windowModality(), Qt::WindowModal);
    answer("allow");
    EXPECT_FALSE(sheet->pending());
    EXPECT_EQ(fake.model().setup().installing(), Kind::sstpc);
    EXPECT_EQ(packages().asked, std::vector<QStringList>{{u"sstp-client"_s}});

    EXPECT_TRUE(spinning(Kind::sstpc));
    // The spinner takes the place of the button in the busy row, while the pppd row keeps its own,
    // disabled.
    EXPECT_EQ(action(Kind::sstpc), nullptr);
    ASSERT_NE(action(Kind::pppd), nullptr);
    EXPECT_FALSE(action(Kind::pppd)->isEnabled());
    EXPECT_FALSE(button("checkAgain")->isEnabled());
    EXPECT_TRUE(output()->isVisible());
    EXPECT_EQ(output()->height(), 150);
    EXPECT_TRUE(test::waitUntil([this] {
        return output()->toPlainText().startsWith(u"Installing sstp-client with the package manager…");
    }));
    // The window grew to hold the pane: nothing is squeezed or cut off.
    QCoreApplication::processEvents();
    EXPECT_LE(button("done")->geometry().bottom(), sheet->height());
    // Wrapped text needs more height the narrower the row is, so each row is measured against the
    // height its layout asks for at the present width.
    for (const SetupChecker::Item &item : fake.model().setup().items())
        EXPECT_GE(row(item.kind)->height(),
                  row(item.kind)->layout()->totalHeightForWidth(row(item.kind)->width()))
            << SetupChecker::rawValue(item.kind).toStdString();

    // The installer's end runs the checks again: the row turns green by itself.
    fake.program(QStringLiteral("/usr/sbin/sstpc"));
    // sstpc has to exist before this call: finish() runs the checks on its way, and a file placed
    // afterwards would go unnoticed and leave the row marked as missing.
    packages().finish();
    EXPECT_FALSE(fake.model().setup().installing());
    EXPECT_TRUE(test::waitUntil([this] {
        return output()->toPlainText().contains(u"sstp-client 1.0.19-1\nsstp-client installed.");
    })) << output()->toPlainText().toStdString();
    EXPECT_EQ(symbol(Kind::sstpc), u"checkmark.circle.fill");
    EXPECT_FALSE(spinning(Kind::sstpc));
    EXPECT_EQ(action(Kind::sstpc), nullptr);
    EXPECT_TRUE(button("checkAgain")->isEnabled());
    EXPECT_TRUE(action(Kind::pppd)->isEnabled());
}

TEST_F(SetupViewTest, AllowWhileAnInstallerRunsStartsNothingAndCancelStartsNothing)
{
    open();
    packages().hold = true;
    action(Kind::pppd)->click();
    EXPECT_EQ(sheet->pending(), Kind::pppd);
    EXPECT_EQ(confirmation()->text(), u"Install pppd (PPP daemon)?");
    answer("cancel");
    EXPECT_FALSE(sheet->pending());
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_TRUE(packages().asked.empty());

    action(Kind::pppd)->click();
    // Another installer starts while the question is open.
    fake.model().setup().install(Kind::sstpc, [] {});
    ASSERT_EQ(fake.model().setup().installing(), Kind::sstpc);
    // The held request keeps the sstpc install running, so this allow comes too late for pppd: it
    // closes the question without asking for the ppp package.
    answer("allow");
    EXPECT_FALSE(sheet->pending());
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_EQ(packages().asked, std::vector<QStringList>{{u"sstp-client"_s}});

    // Closing the window takes the question with it.
    packages().finish();
    // finish() came first because click() does nothing on a disabled button, and this one is
    // disabled while an install runs.
    action(Kind::pppd)->click();
    ASSERT_NE(confirmation(), nullptr);
    sheet->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(confirmation(), nullptr);
    EXPECT_FALSE(sheet->pending());
}

TEST_F(SetupViewTest, WithoutAPackageServiceTheCommandCanBeCopiedOrOpened)
{
    open();
    // Availability counts at the time of the install, so the change still takes effect although
    // the window is already open.
    packages().isAvailable = false;
    action(Kind::pppd)->click();
    answer("allow");
    auto *manual = sheet->findChild<QWidget *>(QStringLiteral("manual"));
    ASSERT_TRUE(manual->isVisible());
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("manualCommand"))->text(),
              u"sudo apt-get install ppp");
    // Lets the layout settle after the command has appeared, as geometry read before that could be
    // the old one.
    QCoreApplication::processEvents();
    EXPECT_LE(button("done")->geometry().bottom(), sheet->height());

    button("copyCommand")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"sudo apt-get install ppp");
    button("openCommand")->click();
    EXPECT_EQ(fake.services.terminal->opened.size(), 1);
    EXPECT_TRUE(test::waitUntil(
        [this] { return output()->toPlainText().contains(u"The command opened in a terminal."); }));
}

TEST_F(SetupViewTest, FingerprintOffOffersEnable)
{
    // Has to come before open(), since showing runs the checks. Without it the row has
    // minus.circle and no button, as in the first test; with it the dashed circle says the part
    // can be switched on.
    fake.biometrics = true;
    open();
    EXPECT_EQ(symbol(Kind::fingerprint), u"circle.dashed");
    ASSERT_NE(action(Kind::fingerprint), nullptr);
    EXPECT_EQ(action(Kind::fingerprint)->text(), u"Enable…");
    action(Kind::fingerprint)->click();
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_EQ(confirmation()->text(), u"Enable Fingerprint approval for sudo?");
    EXPECT_EQ(confirmation()->informativeText(), SetupChecker::permissionText(Kind::fingerprint));
    answer("cancel");
}

TEST_F(SetupViewTest, ChecksRunOnEachShowingAndOnCheckAgain)
{
    open();
    EXPECT_EQ(symbol(Kind::pppd), u"xmark.circle.fill");
    // Closes the sheet but keeps it; open() then shows the same one, whose rows must have been
    // checked afresh.
    sheet->accept();

    fake.program(QStringLiteral("/usr/sbin/pppd"));
    fake.program(QStringLiteral("/usr/sbin/sstpc"));
    open();
    EXPECT_EQ(symbol(Kind::pppd), u"checkmark.circle.fill");
    EXPECT_EQ(action(Kind::pppd), nullptr);
    EXPECT_EQ(summary(), u"Everything Zelvo needs is installed.");
    // Without the kernel's PPP, which nothing here installs, it is never "everything": the required
    // row is missing as the others are, not the grey of an optional one.
    QDir(fake.at(QStringLiteral("/sys/module/ppp_generic"))).removeRecursively();
    button("checkAgain")->click();
    EXPECT_EQ(summary(), u"Zelvo cannot connect without PPP support in the kernel: see below.");
    EXPECT_EQ(symbol(Kind::kernelPpp), u"xmark.circle.fill");
    EXPECT_NE(symbolColor(Kind::kernelPpp), symbolColor(Kind::fingerprint));

    // Homebrew, once there, brings its two rows.
    fake.program(QStringLiteral("/usr/local/bin/brew"));
    // The new program is there but no check has run since, so the row may not exist yet.
    EXPECT_EQ(findRow(Kind::homebrew), nullptr);
    button("checkAgain")->click();
    EXPECT_EQ(symbol(Kind::homebrew), u"checkmark.circle.fill");
    EXPECT_EQ(symbol(Kind::commandLineTools), u"circle.dashed");
    EXPECT_EQ(action(Kind::commandLineTools)->text(), u"Install…");
}

TEST_F(SetupViewTest, FollowsAThemeChange)
{
    open();
    // This local hides the fixture's summary(), which gives the text and not the label.
    auto *summary = sheet->findChild<QLabel *>(QStringLiteral("summary"));
    const QColor lightText = summary->palette().color(QPalette::WindowText);
    // The palette belongs to the whole application, so it is put back before the results are
    // compared and later tests see the usual colours.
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
    // 235 is the lightness of the full text colour set above, so a value below it shows that the
    // summary stays dimmed in the dark theme as well.
    EXPECT_LT(darkText.lightness(), 235);
    EXPECT_EQ(summary->palette().color(QPalette::WindowText), lightText);
}

} // namespace
