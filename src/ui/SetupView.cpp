/*
 * Builds the components dialog: one row for each item of the setup checker, with its state, its
 * detail text and, where something can be started, a button. The checker's signals drive the
 * display: refresh rebuilds the rows, while two smaller slots show or hide the installer's output
 * and the manual command, and the height is fitted again when parts come or go. A row's button
 * leads to ask, which opens a question; its Allow button leads to allow, which starts the
 * checker's work and has the model check again afterwards. The dialog keeps no copy of the items,
 * only the kind that waits for an answer.
 */
#include "ui/SetupView.h"

#include "app/AppModel.h"
#include "ui/AboutPanel.h"
#include "ui/LogTextView.h"
#include "ui/ScreenFit.h"
#include "ui/Style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

using Kind = SetupChecker::Kind;
using Status = SetupChecker::Status;

namespace {

// The list's panel: the control background inside a rounded outline.
class ListPanel final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, the middle of the 1-wide pen falls on pixel centres and
        // the outline stays sharp and unclipped: a widget 100 wide is outlined from 0.5 to 99.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(zelvo::separatorColor(palette()), 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(box, 8, 8);
    }
};

// "required" or "optional", in a thin capsule.
class Badge final : public QLabel
{
public:
    Badge(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setFont(zelvo::textFont(zelvo::TextStyle::caption2));
        setContentsMargins(5, 1, 5, 1);
        zelvo::useSecondaryText(this);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // This painter lives in a block of its own because it must have ended before
            // QLabel::paintEvent opens another on the same widget; Qt allows one active painter
            // per device.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QColor line = zelvo::secondaryTextColor(palette());
            line.setAlphaF(0.5);
            p.setPen(QPen(line, 1));
            p.setBrush(Qt::NoBrush);
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            // A radius of half the height turns both ends into half circles, whatever the font
            // makes the height.
            p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        }
        QLabel::paintEvent(event);
    }
};

// A small spinning progress indicator.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(16, 16);
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The step runs from 0 to 7 and starts over, so at 80 ms a step a full turn takes 640
            // ms.
            m_step = (m_step + 1) % ticks;
            update();
        });
        m_timer.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        const QColor base = palette().color(QPalette::WindowText);
        for (int i = 0; i < ticks; ++i) {
            QColor c = base;
            // The tick just behind m_step is opaque and the others fade back from it. At step 3,
            // tick 2 gives (2 - 3 + 8) % 8 = 7 and so 0.15 + 0.85 = 1.0, while tick 3 gives 0 and
            // so 0.15. Adding ticks first keeps the remainder from going negative.
            c.setAlphaF(float(0.15 + 0.85 * ((i - m_step + ticks) % ticks) / (ticks - 1)));
            p.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap));
            // The same short upright line is drawn each time; the rotation below, 45 degrees for 8
            // ticks, adds up over the loop and carries it round the centre.
            p.drawLine(QPointF(0, -3.5), QPointF(0, -7));
            p.rotate(360.0 / ticks);
        }
    }

private:
    static constexpr int ticks = 8;
    QTimer m_timer;
    int m_step = 0;
};

struct StatusLook
{
    zelvo::Symbol symbol;
    QColor color;
};

// Picks symbol and colour for a row. An unavailable component gets the red cross if it is required
// and the grey minus if it is optional, so only the required one looks like a problem.
StatusLook look(Status status, bool required, const QPalette &palette)
{
    // A required component that cannot be installed from here is missing all the same.
    if (status == Status::unavailable && required)
        status = Status::missing;
    switch (status) {
    case Status::ok:
        return {zelvo::Symbol::checkmarkCircleFill, zelvo::toneColor(zelvo::Tone::positive, palette)};
    case Status::missing:
        return {zelvo::Symbol::xmarkCircleFill, zelvo::toneColor(zelvo::Tone::critical, palette)};
    case Status::off:
        return {zelvo::Symbol::circleDashed, zelvo::toneColor(zelvo::Tone::caution, palette)};
    case Status::unavailable:
        break;
    }
    // Reached by a break from the switch, for an optional component that is unavailable.
    return {zelvo::Symbol::minusCircle, zelvo::secondaryTextColor(palette)};
}

// What the symbol says in colour, for a screen reader.
QString statusName(Status status)
{
    switch (status) {
    case Status::ok:
        return SetupView::tr("Ready");
    case Status::missing:
        return SetupView::tr("Missing");
    case Status::off:
        return SetupView::tr("Turned off");
    case Status::unavailable:
        break;
    }
    return SetupView::tr("Not available");
}

} // namespace

SetupView::SetupView(AppModel &model, QWidget *parent)
    : QDialog(parent), m_model(model), m_setup(model.setup())
{
    setObjectName(QStringLiteral("setup"));
    setWindowTitle(tr("Zelvo Components"));

    auto *title = new QLabel(tr("Zelvo Components"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(zelvo::textFont(zelvo::TextStyle::sheetTitle, QFont::DemiBold));

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setWordWrap(true);
    zelvo::useSecondaryText(m_summary);

    m_list = new ListPanel(this);
    m_list->setObjectName(QStringLiteral("components"));
    m_rows = new QVBoxLayout(m_list);
    m_rows->setSpacing(0);
    m_rows->setContentsMargins(0, 0, 0, 0);

    m_output = new LogTextView(this);
    m_output->setObjectName(QStringLiteral("output"));
    m_output->setFixedHeight(outputHeight);
    m_output->hide();
    // The pane takes its text from the checker through this binding; updateOutput only decides
    // whether the pane is shown.
    m_output->bind(&m_setup, &SetupChecker::outputChanged, &SetupChecker::output);

    // Where no package service is here: the command to run, to copy or open in a terminal.
    m_manual = new QWidget(this);
    m_manual->setObjectName(QStringLiteral("manual"));
    m_manualCommand = new QLabel(m_manual);
    m_manualCommand->setObjectName(QStringLiteral("manualCommand"));
    m_manualCommand->setTextFormat(Qt::PlainText);
    m_manualCommand->setWordWrap(true);
    m_manualCommand->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_manualCommand->setFont(zelvo::smallMonospacedFont());
    auto *copy = new QPushButton(tr("Copy"), m_manual);
    copy->setObjectName(QStringLiteral("copyCommand"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // this one while it has the focus. Turned off here and on the other side buttons, Enter goes
    // to Done.
    copy->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, this, [this] {
        // The command is optional and is read at the moment of the click, so what is copied is the
        // current one, and nothing is copied when there is none.
        if (m_setup.manualCommand())
            QGuiApplication::clipboard()->setText(*m_setup.manualCommand());
    });
    auto *openTerminal = new QPushButton(tr("Open in Terminal"), m_manual);
    openTerminal->setObjectName(QStringLiteral("openCommand"));
    openTerminal->setAutoDefault(false);
    connect(openTerminal, &QPushButton::clicked, this, [this] { m_setup.openManualCommand(); });
    auto *manualLine = new QHBoxLayout(m_manual);
    manualLine->setContentsMargins(0, 0, 0, 0);
    manualLine->addWidget(m_manualCommand, 1);
    manualLine->addWidget(copy, 0, Qt::AlignTop);
    manualLine->addWidget(openTerminal, 0, Qt::AlignTop);
    m_manual->hide();

    m_checkAgain = new QPushButton(tr("Check Again"), this);
    m_checkAgain->setObjectName(QStringLiteral("checkAgain"));
    m_checkAgain->setAutoDefault(false);
    connect(m_checkAgain, &QPushButton::clicked, this, [this] { m_model.recheckSetup(); });
    auto *done = new QPushButton(tr("Done"), this);
    // showEvent looks the button up by this name to give it the focus, so the name has to stay the
    // same in both places.
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_checkAgain);
    buttons->addStretch(1);
    buttons->addWidget(done);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(title, 0, Qt::AlignLeft);
    layout->addWidget(m_summary);
    layout->addWidget(m_list);
    layout->addWidget(m_output);
    layout->addWidget(m_manual);
    layout->addLayout(buttons);

    connect(&m_setup, &SetupChecker::itemsChanged, this, &SetupView::refresh);
    connect(&m_setup, &SetupChecker::installingChanged, this, &SetupView::refresh);
    connect(&m_setup, &SetupChecker::outputChanged, this, &SetupView::updateOutput);
    connect(&m_setup, &SetupChecker::manualCommandChanged, this, &SetupView::updateManualCommand);
    // The signals tell only of later changes, so the present state is filled in once by hand. The
    // widgets these calls touch must all exist by now.
    refresh();
    updateOutput();
    updateManualCommand();
    // As tall as its content at the sheet's width, inside the screen.
    new ScreenFit(this, sheetWidth);
}

SetupView::~SetupView() = default;

bool SetupView::event(QEvent *event)
{
    // Wrapped texts change height with their content; the sheet's height follows.
    const bool handled = QDialog::event(event);
    // A label whose text changes asks its layout for a new pass, which arrives here as this event,
    // so even changes made without a fit of their own end up with the right height.
    if (event->type() == QEvent::LayoutRequest)
        zelvo::fitHeightToWidth(this, sheetWidth);
    return handled;
}

void SetupView::showEvent(QShowEvent *event)
{
    // Each showing looks at the machine as it is now; itemsChanged refreshes the rows if it differs.
    if (!event->spontaneous())
        m_model.recheckSetup();
    // Spontaneous show events come from the window system, as when a minimized window is restored.
    // They neither start a new check nor move the focus away from where the user left it.
    QDialog::showEvent(event);
    // The way out first: Check Again is one Tab away.
    if (!event->spontaneous())
        findChild<QPushButton *>(QStringLiteral("done"))->setFocus();
}

void SetupView::changeEvent(QEvent *event)
{
    // The status icons and dividers are drawn in the theme's colours.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QDialog::changeEvent(event);
}

void SetupView::done(int result)
{
    // Accepting and rejecting both come through here, so an open question never outlives the
    // sheet. Rejecting it emits its finished signal at once with no click on Allow, which clears
    // the pending kind and installs nothing.
    if (m_confirmation)
        m_confirmation->reject();
    QDialog::done(result);
}

// Rebuilds summary and rows from the checker's current items. It also runs when an installation
// starts or ends and when the palette changes, since the spinner, the enabled buttons and the
// colours are all settled while a row is built.
void SetupView::refresh()
{
    // What cannot be installed from here (the kernel's PPP) is named: it is never "everything".
    QStringList lacking;
    for (const SetupChecker::Item &item : m_setup.items()) {
        if (item.required && item.status == Status::unavailable)
            lacking << item.name;
    }
    // Both problems can hold at once, and then both sentences are shown, joined by a space; the
    // good news appears only when neither does.
    QStringList summary;
    if (m_setup.missingRequired())
        summary << tr("Some components Zelvo needs are missing. Install them below.");
    if (!lacking.isEmpty())
        summary << tr("Zelvo cannot connect without %1: see below.").arg(lacking.join(QStringLiteral(", ")));
    if (summary.isEmpty())
        summary << tr("Everything Zelvo needs is installed.");
    m_summary->setText(summary.join(u' '));
    m_checkAgain->setEnabled(!m_setup.installing());

    // Deleting a layout item leaves its widget alive, so both are deleted, until takeAt returns
    // null. The widgets go at once, buttons included, so a row's click handler must not bring
    // about a refresh before it returns; ask only opens a question.
    while (QLayoutItem *old = m_rows->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    const QList<SetupChecker::Item> &items = m_setup.items();
    for (const SetupChecker::Item &item : items) {
        // The last row is recognised by its kind, which relies on each kind being in the list
        // once. Items A, B and C get dividers after A and B. With an empty list the loop does not
        // run, so last() is not called.
        QWidget *row = makeRow(item, item.kind == items.last().kind);
        m_rows->addWidget(row);
        // Shown now, not later from the event loop, so the height fitted below counts it.
        row->show();
        if (item.kind != items.last().kind) {
            auto *divider = new QFrame(m_list);
            divider->setObjectName(QStringLiteral("divider"));
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            // A plain QFrame line is drawn in the palette's WindowText colour, so that is the role
            // to replace.
            QPalette pal = divider->palette();
            pal.setColor(QPalette::WindowText, zelvo::separatorColor(palette()));
            divider->setPalette(pal);
            m_rows->addWidget(divider);
            divider->show();
        }
    }
    // Without items the panel would be left as an empty outline, so it is hidden.
    m_list->setVisible(!items.isEmpty());
    zelvo::fitHeightToWidth(this, sheetWidth);
}

void SetupView::updateOutput()
{
    const bool shown = !m_setup.output().isEmpty();
    // isVisibleTo tells whether the pane would show with the dialog open; isVisible would be false
    // for as long as the dialog is hidden, as it is during construction. Most output only adds
    // text to a pane already shown, so this returns early and the sheet is fitted only when the
    // pane comes or goes.
    if (m_output->isVisibleTo(this) == shown)
        return;
    m_output->setVisible(shown);
    zelvo::fitHeightToWidth(this, sheetWidth);
}

void SetupView::updateManualCommand()
{
    const std::optional<QString> &command = m_setup.manualCommand();
    // Set before the early return below, so that one command replacing another still shows. The
    // new text may wrap differently; its layout request then refits the sheet through event.
    m_manualCommand->setText(command.value_or(QString()));
    if (m_manual->isVisibleTo(this) == command.has_value())
        return;
    m_manual->setVisible(command.has_value());
    zelvo::fitHeightToWidth(this, sheetWidth);
}

// Builds one row as icon, texts and action part, from left to right. The row belongs to the panel
// and lives until the next refresh; `last` is only recorded as a property, as the dividers are
// added by refresh.
QWidget *SetupView::makeRow(const SetupChecker::Item &item, bool last)
{
    auto *row = new QWidget(m_list);
    row->setObjectName(QStringLiteral("row:") + SetupChecker::rawValue(item.kind));
    row->setProperty("last", last);

    const StatusLook status = look(item.status, item.required, palette());
    const QFont titleFont = zelvo::textFont(zelvo::TextStyle::sheetTitle);
    // The symbol is as tall as the title font's ascent, so it grows with the text size, while the
    // fixed column below keeps the names of all rows aligned.
    const int iconSize = QFontMetrics(titleFont).ascent();
    auto *icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("status"));
    icon->setFixedWidth(22);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(zelvo::symbolIcon(status.symbol, status.color, iconSize).pixmap(iconSize, iconSize));
    icon->setProperty("symbol", zelvo::symbolName(status.symbol));
    icon->setProperty("symbolColor", status.color);
    icon->setAccessibleName(statusName(item.status));

    auto *name = new QLabel(item.name, row);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(zelvo::textFont(zelvo::TextStyle::body, QFont::Medium));
    auto *firstLine = new QHBoxLayout;
    firstLine->setSpacing(6);
    firstLine->addWidget(name, 0, Qt::AlignVCenter);
    // Each row says which it is: a missing optional one leaves Zelvo working.
    auto *badge = new Badge(item.required ? tr("required") : tr("optional"), row);
    badge->setObjectName(item.required ? QStringLiteral("required") : QStringLiteral("optional"));
    firstLine->addWidget(badge, 0, Qt::AlignVCenter);
    firstLine->addStretch(1);

    auto *detail = new QLabel(item.detail, row);
    detail->setObjectName(QStringLiteral("detail"));
    detail->setFont(zelvo::textFont(zelvo::TextStyle::caption));
    detail->setWordWrap(true);
    // Shown literally, so that a detail with angle brackets is not taken for markup.
    detail->setTextFormat(Qt::PlainText);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    zelvo::useSecondaryText(detail);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    column->addLayout(firstLine);
    column->addWidget(detail);

    auto *line = new QHBoxLayout(row);
    line->setSpacing(10);
    line->setContentsMargins(10, 10, 10, 10);
    line->addWidget(icon, 0, Qt::AlignTop);
    line->addLayout(column, 1);

    // The first rule that applies decides the action part.
    if (m_setup.installing() == item.kind) {
        // installing() is empty while nothing runs and then equals no kind. This test comes first,
        // so the component being installed shows the spinner whatever its status says.
        auto *spinner = new Spinner(row);
        spinner->setObjectName(QStringLiteral("spinner"));
        line->addWidget(spinner, 0, Qt::AlignTop);
    } else if (item.status == Status::ok || item.status == Status::unavailable ||
               item.kind == Kind::kernelPpp || item.kind == Kind::rightToConnect) {
        // nothing to do here
    } else {
        auto *button = new QPushButton(item.kind == Kind::fingerprint ? tr("Enable…") : tr("Install…"), row);
        button->setObjectName(QStringLiteral("action"));
        button->setAutoDefault(false);
        // While one installer runs, the other rows keep their buttons but cannot start a second
        // one; the refresh at its end enables them again.
        button->setEnabled(!m_setup.installing());
        // Copied for the handler: `item` refers into the checker's list, which may have changed by
        // the time of the click.
        const Kind kind = item.kind;
        connect(button, &QPushButton::clicked, this, [this, kind] { ask(kind); });
        line->addWidget(button, 0, Qt::AlignTop);
    }
    return row;
}

// Opens the question for one component and returns at once; the answer arrives later in the
// finished handler. A second request while a question is open is ignored.
void SetupView::ask(Kind kind)
{
    if (m_confirmation)
        return;
    setPending(kind);

    QString title;
    for (const SetupChecker::Item &item : m_setup.items()) {
        if (item.kind == kind) {
            title = (kind == Kind::fingerprint ? tr("Enable %1?") : tr("Install %1?")).arg(item.name);
            break;
        }
    }
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("confirmation"));
    box->setWindowTitle(title);
    box->setText(title);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(SetupChecker::permissionText(kind));
    // The question reads as the alert's title.
    if (auto *question = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        // The label is found by a name internal to Qt; where it is not found, the question just
        // keeps its normal weight.
        QFont bold = question->font();
        bold.setBold(true);
        question->setFont(bold);
    }
    box->setIconPixmap(AboutPanel::applicationIcon().pixmap(64, 64));
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *allowButton = box->addButton(tr("Allow"), QMessageBox::AcceptRole);
    allowButton->setObjectName(QStringLiteral("allow"));
    box->setDefaultButton(allowButton);
    // Escape and closing the box count as Cancel, so only a press of Allow, which Enter also
    // gives, starts anything.
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // Answered through its finished signal, never a nested event loop: any way it goes away counts.
    connect(box, &QMessageBox::finished, this, [this, box, allowButton] {
        if (box->clickedButton() == allowButton)
            allow();
        else
            setPending(std::nullopt);
        // Cleared by hand because the box is deleted only later, and until then the pointer would
        // still be set and ask would ignore a new click. The deletion waits because the box is
        // still emitting this signal.
        m_confirmation = nullptr;
        box->deleteLater();
    });
    m_confirmation = box;
    box->open();
}

void SetupView::allow()
{
    const std::optional<Kind> kind = m_pending;
    // Checked again here because an installer may have started while the question was open; the
    // permission is then dropped, not queued.
    if (kind && !m_setup.installing()) {
        // The callback may run long after this call, so it holds the model through a guarded
        // pointer and does nothing once the model is gone. It does not capture this dialog, which
        // need not live that long either.
        QPointer<AppModel> model(&m_model);
        auto recheck = [model] {
            if (model)
                model->recheckSetup();
        };
        // The kinds that start nothing are listed too instead of being left to a default, so that
        // a compiler can warn when a new Kind is not handled here.
        switch (*kind) {
        case Kind::commandLineTools:
        case Kind::sstpc:
        case Kind::pppd:
            m_setup.install(*kind, recheck);
            break;
        case Kind::fingerprint:
            m_setup.enableFingerprint(recheck);
            break;
        case Kind::homebrew:
        case Kind::kernelPpp:
        case Kind::rightToConnect:
            break;
        }
    }
    // Reached on each path, started or not, so no kind stays pending after its question was
    // answered.
    setPending(std::nullopt);
}

// The one place that writes m_pending; ask sets it before the box opens, and either answer clears
// it.
void SetupView::setPending(std::optional<Kind> kind)
{
    m_pending = kind;
}
