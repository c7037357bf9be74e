/*
 * Shows a certificate review in a dialog and passes the user's decision to the callback given at
 * construction. The constructor builds every widget once, the optional parts included; setReview
 * then only changes texts, visibility and whether trusting is possible. Both trust buttons lead to
 * trust(), which relies on the button states setReview left, runs the callback and closes the
 * sheet only on success. An error goes through setError and leaves the sheet open for another try.
 * Whenever texts or parts change, the height is fitted again to the fixed sheet width.
 */
#include "ui/CertificateTrustSheet.h"

#include "tunnel/ServerCertificate.h"
#include "ui/CertificateText.h"
#include "ui/ScreenFit.h"
#include "ui/SheetBody.h"
#include "ui/Style.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The fingerprint as text to select and copy whole. It has no spaces and is wider than the sheet:
// its lines end after a byte's colon, never inside a byte. In a monospaced font every byte is as
// wide as the next, so a line as wide as a whole number of bytes (and a little, less than a
// character) breaks there, while the text stays the fingerprint itself, for copying and for a
// screen reader.
class FingerprintField final : public QTextEdit
{
public:
    explicit FingerprintField(QWidget *parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        setAcceptRichText(false);
        setTabChangesFocus(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // There is no space to break at, so a line may end at any character; lineWidth() alone
        // makes that place fall after a colon.
        setWordWrapMode(QTextOption::WrapAnywhere);
        // The wrap width is set by hand: wrapping at the widget's own edge could split a byte.
        setLineWrapMode(QTextEdit::FixedPixelWidth);
        setFrameShape(QFrame::NoFrame);
        // No scroll bars are needed, as heightForWidth() asks for room for every line. A vertical
        // one would also take width from the text.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFont(zelvo::smallMonospacedFont());
        // lineWidth() counts only the frame and the characters, so a document margin would make
        // its sums wrong.
        document()->setDocumentMargin(0);
        // It reads as text on the sheet, not as a field to type in.
        viewport()->setAutoFillBackground(false);
        // The layout has to ask heightForWidth() for the height, since a narrower field needs more
        // lines. Fixed keeps it from stretching the field beyond that.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setLineWrapColumnOrWidth(lineWidth(sizeHint().width()));
    }

    bool hasHeightForWidth() const override { return true; }

    // Measures a copy of the document, so asking about a width the field does not have leaves the
    // shown text's layout alone. The height is rounded up so that a fraction of a pixel does not
    // cut off the last line.
    int heightForWidth(int width) const override
    {
        const std::unique_ptr<QTextDocument> measure(document()->clone());
        measure->setTextWidth(lineWidth(width));
        return int(std::ceil(measure->size().height())) + 2 * frameWidth();
    }

    // Room for 16 bytes to a line, which puts the 32 bytes of a SHA-256 fingerprint on two lines.
    // The extra character covers the half character lineWidth() takes off, so rounding cannot lose
    // the sixteenth byte.
    QSize sizeHint() const override
    {
        const int width = int(std::ceil(byteWidth() * 16 + characterWidth()));
        return {width, heightForWidth(width)};
    }

    // At least 8 bytes to a line, so a SHA-256 fingerprint takes four lines at its narrowest.
    QSize minimumSizeHint() const override
    {
        const int width = int(std::ceil(byteWidth() * 8 + characterWidth()));
        return {width, heightForWidth(width)};
    }

protected:
    // A new width can change how many bytes fit on a line and so the number of lines;
    // updateGeometry() makes the layout ask for the height again.
    void resizeEvent(QResizeEvent *event) override
    {
        setLineWrapColumnOrWidth(lineWidth(event->size().width()));
        QTextEdit::resizeEvent(event);
        updateGeometry();
    }

private:
    // Any character would do here, as the font is monospaced.
    qreal characterWidth() const { return QFontMetricsF(font()).horizontalAdvance(u'0'); }
    qreal byteWidth() const { return QFontMetricsF(font()).horizontalAdvance(QStringLiteral("00:")); }

    // The line's width in a field `width` wide: whole bytes, and half a character more.
    int lineWidth(int width) const
    {
        // With characters 7 pixels wide a byte takes 21, so a frameless field of 343 gives (343 -
        // 3.5) / 21 = 16 whole bytes and a line of 339 pixels: the 16 bytes need 336, and one more
        // character would need 343. At least one byte is kept, so a very narrow field still gets a
        // usable width.
        const int bytes = std::max(1, int((width - 2 * frameWidth() - characterWidth() / 2) / byteWidth()));
        return int(bytes * byteWidth() + characterWidth() / 2);
    }
};

// The text can be selected with the mouse, so a value can be copied and compared elsewhere. The
// name becomes the object name.
QLabel *valueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(zelvo::textFont(zelvo::TextStyle::callout));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The form has no parent yet; the layout it is added to takes it over. Its fields grow to the full
// column, which gives a fingerprint the width for as many bytes as fit.
QFormLayout *detailsForm()
{
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(6);
    return form;
}

// The field must already exist with its own parent; only the title label is made here. The buddy
// ties that title to its value.
void addRow(QFormLayout *form, QWidget *parent, const QString &title, QWidget *field)
{
    auto *label = new QLabel(title, parent);
    label->setFont(zelvo::textFont(zelvo::TextStyle::callout));
    zelvo::useSecondaryText(label);
    label->setBuddy(field);
    form->addRow(label, field);
}

QLabel *heading(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(zelvo::textFont(zelvo::TextStyle::headline));
    return label;
}

// A part of the sheet shown only for some reviews: its heading over its details; the layout takes
// what else the part has.
QVBoxLayout *section(QWidget *part, const char *headingName, const QString &title, QFormLayout *details)
{
    auto *label = heading(part, headingName);
    label->setText(title);
    // Given the part as its parent, the layout installs itself there and is owned by it; callers
    // may add to the returned layout but must not delete it.
    auto *layout = new QVBoxLayout(part);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(label);
    layout->addLayout(details);
    return layout;
}

// One bulleted line for each problem: "a" and "b" become "• a" over "• b". No problems give an
// empty text, and setReview() then hides the label.
QString problemList(const QStringList &problems)
{
    QStringList lines;
    for (const QString &problem : problems)
        lines << QStringLiteral("• ") + problem;
    return lines.join(u'\n');
}

} // namespace

// The callback may be empty; trust() then does nothing.
CertificateTrustSheet::CertificateTrustSheet(TrustAction onTrust, QWidget *parent)
    : QDialog(parent), m_onTrust(std::move(onTrust))
{
    setObjectName(QStringLiteral("certificateTrust"));

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(zelvo::textFont(zelvo::TextStyle::sheetTitle, QFont::DemiBold));
    m_title->setWordWrap(true);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setFont(zelvo::textFont(zelvo::TextStyle::callout));
    m_message->setWordWrap(true);
    zelvo::useSecondaryText(m_message);

    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("problems"));
    m_problems->setFont(zelvo::textFont(zelvo::TextStyle::callout));
    m_problems->setWordWrap(true);
    zelvo::setTextTone(m_problems, zelvo::TextTone::critical);

    m_presentedHeading = heading(this, "presentedHeading");
    m_presentedHeading->setText(tr("The new certificate"));
    m_server = valueLabel(this, "server");
    m_subject = valueLabel(this, "subject");
    m_names = valueLabel(this, "names");
    m_issuer = valueLabel(this, "issuer");
    m_validity = valueLabel(this, "validity");
    m_fingerprint = new FingerprintField(this);
    m_fingerprint->setObjectName(QStringLiteral("fingerprint"));
    // The row's title is just the name of the hash, so the field says in full what it holds.
    m_fingerprint->setAccessibleName(tr("SHA-256 fingerprint"));

    auto *details = detailsForm();
    addRow(details, this, tr("Server"), m_server);
    addRow(details, this, tr("Subject"), m_subject);
    addRow(details, this, tr("Names"), m_names);
    addRow(details, this, tr("Issuer"), m_issuer);
    addRow(details, this, tr("Valid"), m_validity);
    addRow(details, this, tr("SHA-256"), m_fingerprint);

    // Only for a changed certificate: the one the user trusted before.
    m_previous = new QWidget(this);
    // Everything in this part is a child of this one widget, so a single setVisible() in
    // setReview() shows or hides it all.
    m_previous->setObjectName(QStringLiteral("previous"));
    m_previousValidity = valueLabel(m_previous, "previousValidity");
    m_previousFingerprint = new FingerprintField(m_previous);
    m_previousFingerprint->setObjectName(QStringLiteral("previousFingerprint"));
    m_previousFingerprint->setAccessibleName(tr("SHA-256 fingerprint trusted before"));
    auto *previousDetails = detailsForm();
    addRow(previousDetails, m_previous, tr("Valid"), m_previousValidity);
    addRow(previousDetails, m_previous, tr("SHA-256"), m_previousFingerprint);
    section(m_previous, "previousHeading", tr("The certificate you trusted before"), previousDetails);

    // Only where the server's chain holds an authority: a private one the user may trust instead.
    m_authority = new QWidget(this);
    // The button that trusts the authority sits with the other buttons, outside this widget, and
    // has to be shown and hidden separately.
    m_authority->setObjectName(QStringLiteral("authority"));
    m_authoritySubject = valueLabel(m_authority, "authoritySubject");
    m_authorityFingerprint = new FingerprintField(m_authority);
    m_authorityFingerprint->setObjectName(QStringLiteral("authorityFingerprint"));
    m_authorityFingerprint->setAccessibleName(tr("SHA-256 fingerprint of the authority"));
    auto *authorityDetails = detailsForm();
    addRow(authorityDetails, m_authority, tr("Subject"), m_authoritySubject);
    addRow(authorityDetails, m_authority, tr("SHA-256"), m_authorityFingerprint);
    auto *authorityNote = new QLabel(
        tr("Trusting the authority accepts every certificate it issues for this server's name, also "
           "after a renewal."),
        m_authority);
    authorityNote->setWordWrap(true);
    authorityNote->setFont(zelvo::textFont(zelvo::TextStyle::caption));
    zelvo::useSecondaryText(authorityNote);
    section(m_authority, "authorityHeading", tr("The authority that issued it"), authorityDetails)
        ->addWidget(authorityNote);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setFont(zelvo::textFont(zelvo::TextStyle::caption));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    zelvo::setTextTone(m_error, zelvo::TextTone::critical);
    m_error->hide();

    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_trust = new QPushButton(this);
    m_trust->setObjectName(QStringLiteral("trust"));
    // A push button in a dialog is auto-default unless told otherwise: it would become the default
    // on getting the focus, and Return would then trust the certificate.
    m_trust->setAutoDefault(false);
    connect(m_trust, &QPushButton::clicked, this, [this] { trust(Trust::serverCertificate); });
    m_trustAuthority = new QPushButton(tr("Trust the Authority"), this);
    m_trustAuthority->setObjectName(QStringLiteral("trustAuthority"));
    m_trustAuthority->setAutoDefault(false);
    connect(m_trustAuthority, &QPushButton::clicked, this, [this] { trust(Trust::authority); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(m_trustAuthority, 0, Qt::AlignVCenter);
    buttons->addWidget(m_trust, 0, Qt::AlignVCenter);

    // What the sheet says between its title and its buttons, scrolled on a screen too low for it.
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("body"));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setSpacing(12);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(m_message);
    bodyLayout->addWidget(m_problems);
    bodyLayout->addWidget(m_presentedHeading);
    bodyLayout->addLayout(details);
    bodyLayout->addWidget(m_previous);
    bodyLayout->addWidget(m_authority);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_title);
    m_bodyScroll = new zelvo::SheetBody(body, this);
    layout->addWidget(m_bodyScroll);
    // Kept out of the scrolled body, so that an error stays in sight beside the buttons on a low
    // screen.
    layout->addWidget(m_error);
    layout->addLayout(buttons);

    // Has to come after all widgets exist, since it writes to nearly all of them. The empty review
    // holds no certificate, so the trust button stays disabled until a real one is set.
    setReview(CertificateReview{});
    // As tall as its content at the sheet's width, inside the screen.
    new ScreenFit(this, sheetWidth);
}

CertificateTrustSheet::~CertificateTrustSheet() = default;

// Writes every part anew, with empty texts where the review has nothing, so no detail of an
// earlier review stays on show. It also sets the button states that trust() checks.
void CertificateTrustSheet::setReview(const CertificateReview &review)
{
    const bool changed = review.changed();
    m_title->setText(changed ? tr("The server's certificate has changed")
                             : tr("The server's certificate is not trusted"));
    setWindowTitle(m_title->text());
    m_message->setText(
        changed ? tr("The server presented a different certificate from the one you trusted. That is "
                     "expected when its certificate was renewed, but it can also mean that someone is "
                     "listening in on the connection. Trust the new certificate only if you know why "
                     "it changed. Your user name and password have not been sent.")
                : tr("The system cannot confirm that this is the server you meant to reach. Compare the "
                     "fingerprint with the one the server's administrator gave you, and trust the "
                     "certificate only if they match. Your user name and password have not been sent."));
    m_problems->setText(problemList(review.problems));
    m_problems->setVisible(!review.problems.isEmpty());
    m_presentedHeading->setVisible(changed);
    m_trust->setText(changed ? tr("Trust the New Certificate") : tr("Trust and Connect"));

    // Without a host the text would be a lone colon and port.
    m_server->setText(review.server.host.isEmpty() ? QString() : certificateText::server(review.server));
    // presented() is asked only when the chain has a certificate; otherwise a null one stands in,
    // and the values below stay empty.
    const QSslCertificate presented = review.chain.isEmpty() ? QSslCertificate() : review.presented();
    const bool known = !presented.isNull();
    m_subject->setText(known ? certificateText::subject(presented) : QString());
    const QString names = certificateText::alternativeNames(presented);
    // "None" is said only of a certificate that is there but lists no names. Without a certificate
    // the row stays blank.
    m_names->setText(known && names.isEmpty() ? tr("None") : names);
    m_issuer->setText(known ? certificateText::issuer(presented) : QString());
    m_validity->setText(known ? certificateText::validity(presented) : QString());
    m_fingerprint->setPlainText(known ? sha256Fingerprint(presented) : QString());
    // Nothing to trust without a certificate.
    m_trust->setEnabled(known);

    // On first use: a changed certificate is about the one trusted before.
    const std::optional<QSslCertificate> authority = known && !changed ? review.authority() : std::nullopt;
    m_authority->setVisible(authority.has_value());
    // trust() refuses the authority while this button is hidden, so the button must follow the
    // same condition as the part that describes the authority.
    m_trustAuthority->setVisible(authority.has_value());
    m_authoritySubject->setText(authority ? certificateText::subject(*authority) : QString());
    m_authorityFingerprint->setPlainText(authority ? sha256Fingerprint(*authority) : QString());

    m_previous->setVisible(changed);
    // Relies on changed() being true only when the review holds a previous certificate, which is
    // read here and in the next line.
    m_previousValidity->setText(changed ? certificateText::validity(*review.previous) : QString());
    m_previousFingerprint->setPlainText(changed ? sha256Fingerprint(*review.previous) : QString());
    // Parts shown or hidden while the sheet is hidden tell nobody: the sheet measures again.
    m_bodyScroll->updateGeometry();

    // Comes last because it also fits the sheet's height, which depends on all the texts and parts
    // set above.
    setError(QString());
}

void CertificateTrustSheet::trust(Trust what)
{
    // Checked here as well as on the buttons, because trust() is public and can be called
    // directly. isHidden() tells whether the button itself was hidden; isVisible() would also be
    // false whenever the sheet is not on screen.
    if (!m_trust->isEnabled() || !m_onTrust || (what == Trust::authority && m_trustAuthority->isHidden()))
        return;
    // Runs while the sheet is still open, so that a failure can be shown in it and the user can
    // try again or cancel.
    const auto trusted = m_onTrust(what);
    if (!trusted) {
        setError(trusted.error());
        return;
    }
    // The action may have closed the sheet already: a new attempt ends the review.
    if (isVisible())
        accept();
}

// An empty text hides the label, so it takes no room. The height is fitted at once, as the error
// may add several wrapped lines.
void CertificateTrustSheet::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    zelvo::fitHeightToWidth(this, sheetWidth);
}

bool CertificateTrustSheet::event(QEvent *event)
{
    // Wrapped texts change height with their content; the sheet's height follows.
    const bool handled = QDialog::event(event);
    // Qt sends this event when something in the layout has changed its size hint or its
    // visibility.
    if (event->type() == QEvent::LayoutRequest)
        zelvo::fitHeightToWidth(this, sheetWidth);
    return handled;
}

void CertificateTrustSheet::showEvent(QShowEvent *event)
{
    // The safe answer has the focus, not the first field that can take it.
    if (!event->spontaneous()) {
        // A spontaneous show comes from the window system, such as a return from being minimised;
        // the focus then stays where the user left it.
        m_cancel->setFocus();
        m_bodyScroll->updateGeometry();
    }
    QDialog::showEvent(event);
}
