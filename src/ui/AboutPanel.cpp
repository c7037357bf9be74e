/*
 * Builds the About dialog, the menu action that opens it, and the application's icons from the
 * compiled-in resources. The action calls the panel with its window, and the panel either brings
 * forward the dialog that window already has or builds a new one. No pointer to the dialog is
 * stored: its object name among the window's direct children is the whole record of it being open.
 */
#include "ui/AboutPanel.h"

#include "common/Version.h"
#include "ui/ScreenFit.h"
#include "ui/Style.h"
#include "ui/WindowActivation.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QResource>
#include <QVBoxLayout>

namespace {

// Serves a new dialog and one already open, which may be hidden behind other windows; showing
// comes first, since a hidden window can't be activated.
void bringForward(QWidget *window)
{
    window->show();
    zelvo::raiseWindow(window);
    window->activateWindow();
}

QLabel *centredLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    // Without this the label would guess the format and could read markup in the text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QString AboutPanel::creditLine()
{
    return tr("Zelvo by the Zelvo Project, 2026");
}

QIcon AboutPanel::applicationIcon()
{
    return QIcon(QStringLiteral(":/zelvo/zelvo.svg"));
}

// All four sizes or none: one bad bitmap drops those already added and gives the SVG icon instead.
QIcon AboutPanel::windowIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64, 128}) {
        const QByteArray pixels =
            QResource(QStringLiteral(":/zelvo/zelvo-%1.argb").arg(size)).uncompressedData();
        // Four bytes a pixel, so size 16 needs 16 × 16 × 4 = 1024 bytes. An absent resource yields
        // 0 bytes and fails here too, before the image could read past the data.
        if (pixels.size() != qsizetype(size) * size * 4)
            return applicationIcon();
        const QImage image(reinterpret_cast<const uchar *>(pixels.constData()), size, size,
                           QImage::Format_ARGB32_Premultiplied);
        // Copied: the image only points into `pixels`.
        icon.addPixmap(QPixmap::fromImage(image.copy()));
    }
    return icon;
}

// The window must not be null: it is searched before anything else.
void AboutPanel::show(QWidget *window)
{
    if (auto *open = window->findChild<QDialog *>(QLatin1String(objectName), Qt::FindDirectChildrenOnly)) {
        bringForward(open);
        return;
    }

    // Owned by the window it opens over, so it never outlives the application's windows.
    auto *dialog = new QDialog(window);
    dialog->setObjectName(QLatin1String(objectName));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("About Zelvo"));

    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(32, 24, 32, 16);
    layout->setSpacing(8);

    // Drawn from the SVG, sharp at any scale.
    const QIcon icon = applicationIcon();
    auto *iconLabel = new QLabel(dialog);
    iconLabel->setObjectName(QStringLiteral("icon"));
    iconLabel->setAccessibleName(tr("Zelvo icon"));
    iconLabel->setAlignment(Qt::AlignCenter);
    // At a pixel ratio of 2 this renders 128 × 128 pixels, still shown as 64 × 64.
    iconLabel->setPixmap(icon.pixmap(QSize(64, 64), dialog->devicePixelRatioF()));
    layout->addWidget(iconLabel);

    const QString name = QApplication::applicationDisplayName();
    auto *nameLabel = centredLabel(name, dialog);
    nameLabel->setObjectName(QStringLiteral("name"));
    QFont nameFont = nameLabel->font();
    nameFont.setBold(true);
    // Scaled from the label's own font: 10 points become 13.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    nameLabel->setFont(nameFont);
    layout->addWidget(nameLabel);

    auto *versionLabel = centredLabel(tr("Version %1").arg(QString::fromLatin1(zelvo::version)), dialog);
    versionLabel->setObjectName(QStringLiteral("version"));
    versionLabel->setFont(zelvo::smallSystemFont());
    layout->addWidget(versionLabel);

    // Escaped because it goes into rich text; the one arg() fills both %1 places.
    const QString address = QString::fromLatin1(contactAddress).toHtmlEscaped();
    auto *credits = new QLabel(QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(address), dialog);
    credits->setObjectName(QStringLiteral("credits"));
    credits->setTextFormat(Qt::RichText);
    credits->setAlignment(Qt::AlignCenter);
    credits->setFont(zelvo::smallSystemFont());
    credits->setTextInteractionFlags(Qt::TextBrowserInteraction);
    credits->setOpenExternalLinks(true);
    layout->addSpacing(4);
    layout->addWidget(credits);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    buttons->setCenterButtons(true);
    // The Close button has the reject role, so its click arrives as rejected; close() then also
    // deletes the dialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addSpacing(8);
    layout->addWidget(buttons);

    // Its content's size, inside the screen.
    new ScreenFit(dialog, layout->totalSizeHint().width());
    bringForward(dialog);
}

QAction *AboutCommand::create(QWidget *window)
{
    auto *action = new QAction(tr("About Zelvo"), window);
    action->setMenuRole(QAction::AboutRole);
    // With the window as context, the connection ends with it, so the captured pointer is not used
    // after its destruction.
    QObject::connect(action, &QAction::triggered, window, [window] { AboutPanel::show(window); });
    return action;
}
