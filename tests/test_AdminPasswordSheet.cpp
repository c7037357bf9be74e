#include "ui/AdminPasswordSheet.h"

#include "TestSupport.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class AdminPasswordSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(500, 300);
        window.show();
        sheet = new AdminPasswordSheet(
            [this](const QString &password) {
                // What the sheet looked like when it handed the password on.
                submitted.push_back({password, sheet->isVisible(), field()->text()});
            },
            &window);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    }

    QLineEdit *field() const { return sheet->findChild<QLineEdit *>(QStringLiteral("password")); }
    QPushButton *button(const char *name) const
    {
        return sheet->findChild<QPushButton *>(QLatin1String(name));
    }

    struct Submission
    {
        QString password;
        bool sheetVisible;
        QString fieldText;
    };

    QWidget window;
    QPointer<AdminPasswordSheet> sheet;
    std::vector<Submission> submitted;
};

TEST_F(AdminPasswordSheetTest, AsksForTheMaskedPasswordInAFixedLayout)
{
    EXPECT_EQ(sheet->width(), 360);
    EXPECT_EQ(sheet->layout()->spacing(), 12);
    EXPECT_EQ(sheet->layout()->contentsMargins(), QMargins(20, 20, 20, 20));
    QStringList texts;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Administrator password"));
    EXPECT_TRUE(
        texts.contains(u"sstpc needs root. Enter your own account password for sudo. It is not saved."));
    EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(button("connect")->isDefault());
    // The wrapped message gets its full height inside the fixed width.
    auto *message = sheet->findChild<QLabel *>(QStringLiteral("message"));
    EXPECT_GE(message->height(), message->heightForWidth(message->width()));
}

TEST_F(AdminPasswordSheetTest, ConnectIsEnabledOnlyWithAPasswordAndReturnInAnEmptyFieldDoesNothing)
{
    EXPECT_FALSE(button("connect")->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClicks(field(), QStringLiteral("x"));
    EXPECT_TRUE(button("connect")->isEnabled());
    QTest::keyClick(field(), Qt::Key_Backspace);
    EXPECT_FALSE(button("connect")->isEnabled());
    sheet->submit();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(submitted.empty());
}

TEST_F(AdminPasswordSheetTest, ReturnClearsClosesThenHandsOnTheExactPasswordOnce)
{
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    QTest::keyClicks(field(), QStringLiteral(" pass word "));
    // Return reaches the field and then the dialog's default button.
    QTest::keyClick(field(), Qt::Key_Return);
    sheet->submit(); // and once more, as a second delivery would
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].password, u" pass word ");
    EXPECT_FALSE(submitted[0].sheetVisible);
    EXPECT_TRUE(submitted[0].fieldText.isEmpty());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), QDialog::Accepted);
    // Nothing of it is left in the field, not even in its undo history.
    field()->setEchoMode(QLineEdit::Normal);
    field()->undo();
    EXPECT_TRUE(field()->text().isEmpty());
    field()->setEchoMode(QLineEdit::Password);

    // The next request starts empty and Connect works by click as well.
    sheet->open();
    EXPECT_TRUE(field()->text().isEmpty());
    QTest::keyClicks(field(), QStringLiteral("second"));
    button("connect")->click();
    ASSERT_EQ(submitted.size(), 2u);
    EXPECT_EQ(submitted[1].password, u"second");
}

// sudo reads at most 1023 bytes of a password, up to its first line break: what it could not read
// whole is said at once and never handed on, so a cut one never reaches sudo.
TEST_F(AdminPasswordSheetTest, PasswordSudoCannotReadWholeIsRefusedWithAMessage)
{
    auto *problem = sheet->findChild<QLabel *>(QStringLiteral("problem"));
    ASSERT_TRUE(problem);
    EXPECT_FALSE(problem->isVisible());
    const int height = sheet->height();

    field()->setText(QString(1024, u'a'));
    EXPECT_TRUE(problem->isVisible());
    EXPECT_EQ(problem->text(), u"sudo reads at most 1023 bytes of a password, and this one is longer.");
    EXPECT_FALSE(button("connect")->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    sheet->submit();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(submitted.empty());
    QTRY_VERIFY(sheet->height() > height);
    EXPECT_GE(problem->height(), problem->heightForWidth(problem->width()));

    field()->setText(QStringLiteral("line\nbreak"));
    EXPECT_EQ(problem->text(),
              u"sudo reads a password only up to a line break or a null character, and this one holds one.");
    EXPECT_FALSE(button("connect")->isEnabled());

    // One byte less is what sudo takes: the message goes, and the password is handed on whole.
    field()->setText(QString(1023, u'a'));
    EXPECT_FALSE(problem->isVisible());
    EXPECT_TRUE(button("connect")->isEnabled());
    QTest::keyClick(field(), Qt::Key_Return);
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].password, QString(1023, u'a'));
}

TEST_F(AdminPasswordSheetTest, CancelAndEscapeCloseWithoutHandingAnythingOn)
{
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    QTest::keyClicks(field(), QStringLiteral("typed"));
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(field()->text().isEmpty());
    field()->setEchoMode(QLineEdit::Normal);
    field()->undo();
    EXPECT_TRUE(field()->text().isEmpty());
    field()->setEchoMode(QLineEdit::Password);

    sheet->open();
    QTest::keyClicks(field(), QStringLiteral("typed"));
    button("cancel")->click();
    EXPECT_FALSE(sheet->isVisible());

    sheet->open();
    sheet->close();

    EXPECT_TRUE(submitted.empty());
    ASSERT_EQ(finished.size(), 3);
    for (const QList<QVariant> &result : finished)
        EXPECT_EQ(result[0].toInt(), QDialog::Rejected);
}

} // namespace
