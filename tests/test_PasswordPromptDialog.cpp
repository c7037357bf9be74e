#include "ui/PasswordPromptDialog.h"

#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// Finds the prompt as a user would see it, among the application's visible windows. Hidden ones
// are passed over, so a dialog that is closed but not yet deleted is not taken for a new one. Null
// when none is open.
QDialog *openPrompt()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget);
            dialog && dialog->objectName() == u"passwordPrompt")
            if (dialog->isVisible())
                return dialog;
    return nullptr;
}

class PasswordPromptDialogTest : public ::testing::Test
{
protected:
    // Opens the prompt and returns it; the answer lands in `answers`.
    QDialog *ask()
    {
        prompt.ask(QStringLiteral("open the VPN connection config"), QStringLiteral("alice"),
                   [this](std::optional<QString> password, PasswordPrompt::Decide decideLater) {
                       answers.push_back(std::move(password));
                       decide = std::move(decideLater);
                   });
        QDialog *dialog = openPrompt();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    static QLineEdit *field(QDialog *dialog)
    {
        return dialog->findChild<QLineEdit *>(QStringLiteral("password"));
    }

    // The dialog is gone once it has answered.
    static void expectGone(const QPointer<QDialog> &dialog)
    {
        // No event loop runs here to carry out a deleteLater(), so the pending deletions are
        // delivered by hand. Only then does the QPointer turn null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
    }

    static void clickOk(QDialog *dialog)
    {
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }

    PasswordPromptDialog prompt;
    std::vector<std::optional<QString>> answers;
    // Replaced by each answer, so a verdict must be given before the next answer if it is meant
    // for the earlier one.
    PasswordPrompt::Decide decide; // the last answer's
};

TEST_F(PasswordPromptDialogTest, ShowsWhatThePasswordIsFor)
{
    QPointer<QDialog> dialog = ask();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), u"Zelvo: password needed");
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(u"Zelvo is trying to open the VPN connection config."))
        << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(u"Enter the password for alice to allow this."))
        << texts.join(u'|').toStdString();
    ASSERT_NE(field(dialog), nullptr);
    EXPECT_EQ(field(dialog)->echoMode(), QLineEdit::Password);
    // Laid out as an authentication prompt: whose request it is, at a fixed size, OK on Return.
    auto *icon = dialog->findChild<QLabel *>(QStringLiteral("icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_TRUE(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->isDefault());
    EXPECT_TRUE(answers.empty());
    dialog->reject();
    expectGone(dialog);
}

TEST_F(PasswordPromptDialogTest, OkAndReturnAnswerWithTheTypedPassword)
{
    QPointer<QDialog> dialog = ask();
    ASSERT_TRUE(dialog);
    // The spaces at both ends are part of the password and must come through untouched.
    QTest::keyClicks(field(dialog), QStringLiteral(" pass word "));
    clickOk(dialog);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], QStringLiteral(" pass word "));
    // Open and busy until the check's verdict; OK again does nothing meanwhile.
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->findChild<QWidget *>(QStringLiteral("busy"))->isVisible());
    EXPECT_FALSE(field(dialog)->isEnabled());
    // The field is emptied as soon as the answer is handed over, not when the verdict arrives.
    EXPECT_TRUE(field(dialog)->text().isEmpty());
    clickOk(dialog);
    EXPECT_EQ(answers.size(), 1u);
    decide(PasswordPrompt::Verdict::done);
    expectGone(dialog);
    EXPECT_EQ(answers.size(), 1u);

    dialog = ask();
    ASSERT_TRUE(dialog);
    QTest::keyClicks(field(dialog), QStringLiteral("second"));
    QTest::keyClick(field(dialog), Qt::Key_Return);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], QStringLiteral("second"));
    decide(PasswordPrompt::Verdict::done);
    expectGone(dialog);
    // A verdict for a prompt that is gone is harmless.
    decide(PasswordPrompt::Verdict::tryAgain);
}

TEST_F(PasswordPromptDialogTest, WrongPasswordKeepsThePromptOpenForAnotherTry)
{
    QPointer<QDialog> dialog = ask();
    ASSERT_TRUE(dialog);
    auto *error = dialog->findChild<QLabel *>(QStringLiteral("error"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isVisible());
    QTest::keyClicks(field(dialog), QStringLiteral("wrong"));
    clickOk(dialog);
    // The same dialog has to survive this verdict: the QPointer is checked next without a new
    // ask().
    decide(PasswordPrompt::Verdict::tryAgain);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), u"That password didn't work. Try again.");
    EXPECT_FALSE(dialog->findChild<QWidget *>(QStringLiteral("busy"))->isVisible());
    EXPECT_TRUE(field(dialog)->isEnabled());
    // The wrong text is gone, so the next try starts from an empty field and "again" arrives
    // without "wrong" in front.
    EXPECT_TRUE(field(dialog)->text().isEmpty());
    // The note fits: the prompt grew to show it.
    EXPECT_GE(dialog->height(), dialog->layout()->totalHeightForWidth(dialog->width()));

    QTest::keyClicks(field(dialog), QStringLiteral("again"));
    QTest::keyClick(field(dialog), Qt::Key_Return);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], QStringLiteral("again"));
    // Sending a new try hides the note about the last one, before any verdict on the new try.
    EXPECT_FALSE(error->isVisible());

    // Cancel while the second try is checked: the answer is the cancel.
    QTest::keyClick(dialog, Qt::Key_Escape);
    expectGone(dialog);
    // The cancel comes as a third answer after "wrong" and "again"; it does not replace the
    // second, whose verdict was never given.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_FALSE(answers[2].has_value());
}

TEST_F(PasswordPromptDialogTest, CancelEscapeAndCloseAnswerNothing)
{
    QPointer<QDialog> dialog = ask();
    // Text is typed first to show that a cancel drops it and answers with no value, rather than
    // with the text or an empty string.
    QTest::keyClicks(field(dialog), QStringLiteral("typed"));
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    expectGone(dialog);

    dialog = ask();
    QTest::keyClicks(field(dialog), QStringLiteral("typed"));
    QTest::keyClick(field(dialog), Qt::Key_Escape);
    expectGone(dialog);

    dialog = ask();
    dialog->close();
    expectGone(dialog);

    ASSERT_EQ(answers.size(), 3u);
    for (const auto &answer : answers)
        EXPECT_FALSE(answer.has_value());
}

} // namespace
