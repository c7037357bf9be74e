/*
 * Drives one CertificateTrustSheet through its named child widgets, as a user would, and checks
 * what it shows and what it hands to its trust action. The fixture replaces that action with a
 * lambda that counts the calls, records the choice and returns the error text a test has set. A
 * test calls present() to load a review and open the sheet, then clicks or presses keys and looks
 * at the result. Several tests show one review after another in the same sheet, so anything left
 * over from the earlier one comes to light.
 */
#include "ui/CertificateTrustSheet.h"

#include "SampleCertificates.h"
#include "TestSupport.h"
#include "tunnel/ServerCertificate.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace certs = test::certificates;

namespace {

class CertificateTrustSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(640, 480);
        window.show();
        // The window is the sheet's parent and deletes it, so nothing here does.
        sheet = new CertificateTrustSheet(
            [this](CertificateTrustSheet::Trust what) -> zelvo::Result<void, QString> {
                ++trustCalls;
                lastTrust = what;
                // An empty text stands for success, so a test that leaves trustError alone gets an
                // action that works.
                if (trustError.isEmpty())
                    return {};
                return trustError;
            },
            &window);
    }

    // The review is set before the sheet opens, so the first layout already has its texts. open()
    // returns at once, unlike exec(), and the events processed after it let the layout settle
    // before a test reads sizes.
    void present(const CertificateReview &review)
    {
        sheet->setReview(review);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
        QCoreApplication::processEvents();
    }

    // Finds a widget only if both its object name and its type match, so the names used in the
    // tests are part of what the sheet must keep. It returns a value, which rules out ASSERT; the
    // EXPECT puts the missing name into the report.
    template <typename T = QLabel> T *child(const char *name) const
    {
        T *widget = sheet->findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char *name) const { return child(name)->text(); }
    // isVisible() is also false for a widget inside a hidden parent, so this needs the window
    // shown in SetUp and the sheet open.
    bool shown(const char *name) const { return child<QWidget>(name)->isVisible(); }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QTextEdit *fingerprint(const char *name) const { return child<QTextEdit>(name); }

    // The whole fingerprint is in view: its field is as tall as its wrapped text, whose lines break
    // only after a byte's colon. Selected and copied, or read by a screen reader, it is the
    // fingerprint itself, with nothing invisible in it.
    static void expectWhole(QTextEdit *field)
    {
        const std::string name = field->objectName().toStdString();
        const QString fingerprint = field->toPlainText();
        // The document's height is a fraction, so it is rounded up: a field even part of a pixel
        // too short would cut the last line.
        EXPECT_GE(field->viewport()->height(), int(std::ceil(field->document()->size().height()))) << name;
        EXPECT_LE(field->width(), CertificateTrustSheet::sheetWidth);
        // At the width it has, and at every other width the sheet could give it.
        const QSize size = field->size();
        // Steps of three pixels keep the loop short and still move the line breaks through many
        // positions. Each width gets the height the field itself asks for, as a layout would give
        // it.
        for (int width = field->minimumSizeHint().width(); width <= CertificateTrustSheet::sheetWidth;
             width += 3) {
            field->resize(width, field->heightForWidth(width));
            int lines = 0;
            for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next()) {
                const QTextLayout *layout = block.layout();
                for (int i = 0; i < layout->lineCount(); ++i, ++lines) {
                    const QTextLine line = layout->lineAt(i);
                    // A byte takes three characters, two digits and a colon, so bytes start at 0,
                    // 3, 6 and so on up to 93. A line that starts at 48 is right, and one at 49
                    // would split a byte.
                    EXPECT_EQ(line.textStart() % 3, 0)
                        << name << " " << width << " wide: a line starts inside a byte at "
                        << line.textStart();
                    // Guards against the opposite mistake, a line that keeps its bytes whole but
                    // runs out of view at the side.
                    EXPECT_LE(line.naturalTextWidth(), field->viewport()->width()) << name;
                }
            }
            // With a single line the check of the breaks would prove nothing, as that line starts
            // at 0 in any case.
            EXPECT_GT(lines, 1) << name << ": the fingerprint was meant to wrap";
            EXPECT_GE(field->heightForWidth(width), int(std::ceil(field->document()->size().height())))
                << name;
        }
        // Puts back the size the sheet gave the field, so the checks that follow in the test see
        // the sheet as it was laid out.
        field->resize(size);
        field->selectAll();
        field->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), fingerprint) << name;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Value), fingerprint) << name;
        // 32 bytes make 64 digits and 31 colons, 95 characters in all. An invisible character
        // added to steer the line breaks would make the text longer.
        EXPECT_EQ(fingerprint.size(), 32 * 3 - 1) << name;
    }

    // The server's own certificate comes first and its authority second. There is no previous
    // certificate, which is what makes this a first use.
    static CertificateReview firstUse()
    {
        CertificateReview review;
        review.server = {QStringLiteral("vpn.example.com"), 443};
        review.chain = {certs::load(certs::leafPem), certs::load(certs::caPem)};
        review.problems = {QStringLiteral("It is issued by an authority this system does not trust.")};
        return review;
    }

    QWidget window;
    // Does not own the sheet, and turns null by itself if the sheet is deleted.
    QPointer<CertificateTrustSheet> sheet;
    int trustCalls = 0;
    // Empty until the action is called, so no choice can be mistaken for one of the enum's values.
    std::optional<CertificateTrustSheet::Trust> lastTrust;
    // Read at the moment of the call, so a test can change it while the sheet is open.
    QString trustError;
};

TEST_F(CertificateTrustSheetTest, ShowsWhatIdentifiesTheCertificateAndWhyItIsNotTrusted)
{
    struct Row
    {
        CertificateReview review;
        const char *server, *subject, *names, *issuer, *validity, *fingerprint, *problems;
    };
    // Differs from the first use wherever the display has a special case: an IPv6 server, which
    // needs brackets before its port, a certificate without alternative names, shown as "None", a
    // subject that is its own issuer, and two problems instead of one.
    CertificateReview selfSigned;
    selfSigned.server = {QStringLiteral("2001:db8::1"), 8443};
    selfSigned.chain = {certs::load(certs::oldPem)};
    selfSigned.problems = {
        QStringLiteral("It is self-signed: no authority this system trusts vouches for it."),
        QStringLiteral("It expired on Sunday, 1 March 2026.")};
    const Row rows[] = {
        // The presented certificate is the first of the chain: its issuer, not the authority's.
        {firstUse(), "vpn.example.com:443", "CN=vpn.example.com, OU=Network, O=Example Corp, C=DE",
         "vpn.example.com, vpn-backup.example.com, 192.0.2.10", "CN=Example Root CA, O=Example Corp, C=DE",
         "20 February 2026 to 18 February 2036", certs::leafFingerprint,
         "• It is issued by an authority this system does not trust."},
        {selfSigned, "[2001:db8::1]:8443", "CN=vpn.example.com", "None", "CN=vpn.example.com",
         "1 March 2025 to 1 March 2026", certs::oldFingerprint,
         "• It is self-signed: no authority this system trusts vouches for it.\n"
         "• It expired on Sunday, 1 March 2026."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.server);
        present(row.review);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(sheet->width(), CertificateTrustSheet::sheetWidth);
        EXPECT_EQ(text("title"), u"The server's certificate is not trusted");
        EXPECT_EQ(text("server"), QLatin1String(row.server));
        EXPECT_EQ(text("subject"), QLatin1String(row.subject));
        EXPECT_EQ(text("names"), QLatin1String(row.names));
        EXPECT_EQ(text("issuer"), QLatin1String(row.issuer));
        EXPECT_EQ(text("validity"), QLatin1String(row.validity));
        // Each problem gets its own line with a bullet. The bullet is not a Latin-1 character, so
        // this text is decoded as UTF-8, unlike the ones above.
        EXPECT_EQ(text("problems"), QString::fromUtf8(row.problems));
        EXPECT_TRUE(shown("problems"));
        // Copied whole, without breaks, and never edited.
        QTextEdit *field = fingerprint("fingerprint");
        EXPECT_EQ(field->toPlainText(), QLatin1String(row.fingerprint));
        EXPECT_TRUE(field->isReadOnly());
        EXPECT_TRUE(field->textInteractionFlags() & Qt::TextSelectableByMouse);
        expectWhole(field);
        EXPECT_FALSE(shown("previous"));
        EXPECT_FALSE(shown("presentedHeading"));
        EXPECT_FALSE(shown("error"));
        // The screen has room for all of it: nothing scrolls.
        EXPECT_EQ(child<QScrollArea>("bodyScroll")->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(button("trust")->text(), u"Trust and Connect");
        EXPECT_TRUE(button("trust")->isEnabled());
        // Closes the sheet so that the next row opens it anew.
        sheet->reject();
    }
}

TEST_F(CertificateTrustSheetTest, AChangedCertificateShowsBothFingerprintsAndBothDateRanges)
{
    CertificateReview review = firstUse();
    // The earlier certificate is the only difference from a first use, so it alone has to switch
    // the title, the headings, the second fingerprint and the button's text.
    review.previous = certs::load(certs::oldPem);
    present(review);
    EXPECT_EQ(text("title"), u"The server's certificate has changed");
    EXPECT_EQ(sheet->windowTitle(), u"The server's certificate has changed");
    EXPECT_TRUE(shown("presentedHeading"));
    EXPECT_EQ(fingerprint("fingerprint")->toPlainText(), QLatin1String(certs::leafFingerprint));
    EXPECT_EQ(text("validity"), u"20 February 2026 to 18 February 2036");
    EXPECT_TRUE(shown("previous"));
    EXPECT_EQ(fingerprint("previousFingerprint")->toPlainText(), QLatin1String(certs::oldFingerprint));
    EXPECT_EQ(text("previousValidity"), u"1 March 2025 to 1 March 2026");
    expectWhole(fingerprint("previousFingerprint"));
    EXPECT_EQ(button("trust")->text(), u"Trust the New Certificate");

    // The same sheet shows a first use afterwards without anything of the old pin.
    sheet->reject();
    // The sheet still holds the widgets it filled for the change, so setReview() has to hide them
    // again and restore the button.
    present(firstUse());
    EXPECT_FALSE(shown("previous"));
    EXPECT_EQ(button("trust")->text(), u"Trust and Connect");
}

TEST_F(CertificateTrustSheetTest, ReturnEscapeAndCancelCloseWithoutTrusting)
{
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    present(firstUse());
    EXPECT_TRUE(button("cancel")->isDefault());
    EXPECT_FALSE(button("trust")->isDefault());
    // An auto-default button becomes the default one when it gets the focus. Switched off, Return
    // cannot trust a certificate just because the focus moved there.
    EXPECT_FALSE(button("trust")->autoDefault());
    QTest::keyClick(sheet.data(), Qt::Key_Return);
    EXPECT_FALSE(sheet->isVisible());

    present(firstUse());
    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());

    present(firstUse());
    button("cancel")->click();
    EXPECT_FALSE(sheet->isVisible());

    EXPECT_EQ(trustCalls, 0);
    // Three ways to close, one signal each. The count is asserted first, since the loop below
    // would pass without checking anything if no signal had come.
    ASSERT_EQ(finished.size(), 3);
    for (const QList<QVariant> &result : finished)
        EXPECT_EQ(result[0].toInt(), QDialog::Rejected);
}

TEST_F(CertificateTrustSheetTest, TrustCallsThroughAndAnErrorKeepsTheSheetOpen)
{
    QSignalSpy finished(sheet.data(), &QDialog::finished);
    present(firstUse());
    // Set after the sheet has opened, which works because the action reads it only when the button
    // is clicked.
    trustError = QStringLiteral("Could not save the trusted certificate: No space left on device");
    button("trust")->click();
    EXPECT_EQ(trustCalls, 1);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(shown("error"));
    EXPECT_EQ(text("error"), trustError);
    // The dialog must not report an end while the error is showing, or the caller would go on as
    // if the user had decided.
    EXPECT_TRUE(finished.isEmpty());

    trustError.clear();
    button("trust")->click();
    EXPECT_EQ(trustCalls, 2);
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), QDialog::Accepted);

    // The next review starts without the old error.
    present(firstUse());
    EXPECT_FALSE(shown("error"));
}

// A chain with an authority offers it too, with what identifies it; the choice reaches the action.
TEST_F(CertificateTrustSheetTest, TheAuthorityOfTheChainCanBeTrustedInstead)
{
    // The chain from firstUse() has two certificates, and the second is the authority on offer.
    CertificateReview review = firstUse();
    present(review);
    ASSERT_TRUE(shown("authority"));
    EXPECT_TRUE(shown("trustAuthority"));
    EXPECT_EQ(sheet->findChild<QTextEdit *>(u"authorityFingerprint"_s)->toPlainText(),
              sha256Fingerprint(certs::load(certs::caPem)));
    button("trustAuthority")->click();
    EXPECT_EQ(trustCalls, 1);
    EXPECT_EQ(lastTrust, CertificateTrustSheet::Trust::authority);
    EXPECT_FALSE(sheet->isVisible());

    present(review);
    button("trust")->click();
    EXPECT_EQ(lastTrust, CertificateTrustSheet::Trust::serverCertificate);

    // A certificate that came alone has no authority to offer.
    review.chain = {certs::load(certs::leafPem)};
    present(review);
    EXPECT_FALSE(shown("authority"));
    EXPECT_FALSE(shown("trustAuthority"));
    // The button is hidden, so the method is called directly: it has to refuse by itself when the
    // chain holds no authority. The count stays at the two calls made before.
    sheet->trust(CertificateTrustSheet::Trust::authority);
    EXPECT_EQ(trustCalls, 2);
}

TEST_F(CertificateTrustSheetTest, AReviewWithoutACertificateCannotBeTrusted)
{
    CertificateReview empty;
    empty.server = {QStringLiteral("vpn.example.com"), 443};
    present(empty);
    EXPECT_FALSE(button("trust")->isEnabled());
    // Goes past the disabled button, as above. Without a certificate the action is not called and
    // the sheet stays open.
    sheet->trust();
    EXPECT_EQ(trustCalls, 0);
    EXPECT_TRUE(sheet->isVisible());
}

} // namespace
