/*
 * Opens the About panel over a plain window, both directly and through its menu command, and
 * checks what the user sees in it. The tests get no pointer back from the panel's code: they find
 * the dialog among the application's top-level widgets by its object name, then its labels by
 * theirs. The last two tests look at the credit line and compare the icon drawn for the windows
 * with the SVG it comes from.
 */
#include "ui/AboutPanel.h"

#include "common/Version.h"

#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>

namespace {

// Gives null when no panel is visible, so it serves the assertions and the clean-up alike. A panel
// that is closed but not yet deleted is passed over.
QDialog *openAbout()
{
    QDialog *found = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(AboutPanel::objectName) && widget->isVisible())
            found = qobject_cast<QDialog *>(widget);
    return found;
}

class AboutPanelTest : public ::testing::Test
{
protected:
    // The name is set because the panel's title is expected to carry it. The version is
    // deliberately unlike the build's, which the first test relies on.
    void SetUp() override
    {
        QApplication::setApplicationName(QStringLiteral("Zelvo"));
        QApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    }
    void TearDown() override
    {
        if (QDialog *dialog = openAbout())
            dialog->close();
        // No event loop runs between tests, so a deletion queued by the close is carried out here,
        // while the window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QWidget window; // the status window the panel opens over
};

TEST_F(AboutPanelTest, ShowsNameIconVersionAndOneSmallCentredMailtoLink)
{
    AboutPanel::show(&window);
    QDialog *dialog = openAbout();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("About Zelvo"));

    auto *name = dialog->findChild<QLabel *>(QStringLiteral("name"));
    auto *version = dialog->findChild<QLabel *>(QStringLiteral("version"));
    auto *icon = dialog->findChild<QLabel *>(QStringLiteral("icon"));
    auto *credits = dialog->findChild<QLabel *>(QStringLiteral("credits"));
    ASSERT_TRUE(name && version && icon && credits);
    EXPECT_EQ(name->text(), QStringLiteral("Zelvo"));
    // The build's own version, whatever the application object was told.
    EXPECT_EQ(version->text(), QStringLiteral("Version ") + QLatin1String(zelvo::version));
    EXPECT_FALSE(icon->pixmap().isNull());

    const QString address = QString::fromLatin1(AboutPanel::contactAddress);
    EXPECT_TRUE(address.contains(u'@'));
    EXPECT_FALSE(address.endsWith(QStringLiteral(".invalid")));
    EXPECT_EQ(credits->text(), QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(address));
    EXPECT_EQ(credits->textFormat(), Qt::RichText);
    EXPECT_TRUE(credits->openExternalLinks());
    EXPECT_TRUE(credits->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    EXPECT_TRUE(credits->alignment() & Qt::AlignHCenter);
    EXPECT_LT(credits->font().pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_FALSE(credits->text().contains(u'\n'));
}

TEST_F(AboutPanelTest, TheCommandOpensOnePanelAtATime)
{
    QAction *about = AboutCommand::create(&window);
    EXPECT_EQ(about->text(), QStringLiteral("About Zelvo"));
    EXPECT_EQ(about->menuRole(), QAction::AboutRole);

    about->trigger();
    QDialog *first = openAbout();
    ASSERT_NE(first, nullptr);
    about->trigger();
    EXPECT_EQ(openAbout(), first);
    int panels = 0;
    // Counts hidden panels too, which openAbout() would miss.
    for (QWidget *widget : QApplication::topLevelWidgets())
        panels += widget->objectName() == QLatin1String(AboutPanel::objectName);
    EXPECT_EQ(panels, 1);
}

TEST_F(AboutPanelTest, CreditLineAndIcon)
{
    const QString credit = AboutPanel::creditLine();
    EXPECT_TRUE(credit.startsWith(QStringLiteral("Zelvo")));
    EXPECT_TRUE(credit.contains(QStringLiteral("2026")));
    EXPECT_FALSE(AboutPanel::applicationIcon().pixmap(QSize(48, 48)).isNull());
}

// The windows' icon is drawn at build time: pixel for pixel what the SVG gives at each of its sizes.
TEST_F(AboutPanelTest, WindowIconIsTheSvgAtEachSize)
{
    const QIcon drawnIcon = AboutPanel::windowIcon();
    ASSERT_EQ(drawnIcon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}, {128, 128}}));
    for (const QSize &size : drawnIcon.availableSizes()) {
        // Both images are brought to one pixel format first, since QImage compares unequal when
        // formats differ. The ratio 1.0 keeps a 16-pixel request at 16 pixels on a scaled screen.
        const QImage drawn =
            drawnIcon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage svg = AboutPanel::applicationIcon().pixmap(size, 1.0).toImage().convertToFormat(
            QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(drawn, svg) << size.width();
    }
}

} // namespace
