#include "FrameFixture.h"

#include "app/Translations.h"
#include "tunnel/AttemptTexts.h"
#include "ui/AboutPanel.h"
#include "ui/MenuBarContent.h"
#include "ui/StatusWindow.h"

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

// This binary starts as a German desktop session starts Zelvo: the locale comes from the
// environment, before the application exists, and the translations are installed as main() does.
// Run with "--language", it prints the language Translations chose and ends: the tests start it
// under other environments.

namespace {

const Translations *translations = nullptr;

class GermanTranslationTest : public test::FrameFixture
{
protected:
    QStringList menuTexts() const
    {
        QStringList texts;
        for (QAction *action : app->menuBarContent().actions())
            if (action->isVisible())
                texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    template <typename Widget> Widget *inWindow(const char *name) const
    {
        return app->statusWindow().findChild<Widget *>(QLatin1String(name));
    }
};

TEST_F(GermanTranslationTest, TrayMenuAndStatusWindowSpeakGerman)
{
    ASSERT_EQ(translations->language(), u"de");
    make();
    configure();
    EXPECT_EQ(menuTexts(),
              (QStringList{u"Zelvo vom Zelvo-Projekt, 2026"_qs, u"Status: Getrennt"_qs, u"vpn.example.com"_qs,
                           u"-"_qs, u"Verbinden"_qs, u"Einstellungen bearbeiten …"_qs,
                           u"Komponenten prüfen …"_qs, u"Statusfenster anzeigen"_qs, u"-"_qs,
                           u"Bei Anmeldung starten"_qs, u"-"_qs, u"Zelvo beenden"_qs}));

    auto *connectButton = inWindow<QPushButton>("connectButton");
    auto *usernameLabel = inWindow<QLabel>("usernameLabel");
    auto *stateTitle = inWindow<QLabel>("stateTitle");
    ASSERT_TRUE(connectButton && usernameLabel && stateTitle);
    EXPECT_EQ(connectButton->text(), u"&Verbinden");
    EXPECT_EQ(usernameLabel->text(), u"Benutzername");
    EXPECT_EQ(stateTitle->text(), u"Getrennt");
    // The shortcut's name comes from Qt's own catalogue where the system has it (qt6-translations-l10n).
    EXPECT_EQ(connectButton->toolTip(), translations->hasQtTexts() ? u"Verbinden / Trennen (Strg+K)"_qs
                                                                   : u"Verbinden / Trennen (Ctrl+K)"_qs);

    reach(VPNController::State::connected);
    EXPECT_EQ(app->menuBarContent().action(MenuBarContent::Item::status)->text(), u"Status: Verbunden");
    EXPECT_EQ(connectButton->text(), u"&Trennen");
}

// The notification's title stays short in German too; the cause and the next try go in the message.
TEST(GermanTexts, ANotificationOfALossSaysWhenZelvoTriesAgain)
{
    ConnectionOutcome lost;
    lost.cause = OutcomeCause::endedByServer;
    const std::optional<ConnectionNotice> notice = ConnectionPresenter::notice(
        VPNController::State::connected, VPNController::State::connected, lost, u"vpn.example.com"_qs, false,
        ConnectionRetry{QDateTime(QDate(2027, 1, 4), QTime(14, 5, 10))});
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, u"Zelvo: getrennt");
    EXPECT_TRUE(notice->message.endsWith(u"\nZelvo versucht es um 14:05:10 erneut."))
        << notice->message.toStdString();
}

// German writes a full sentence after a colon with its capital, and every noun with one.
TEST(GermanTexts, AResultKeepsTheHeadlinesCapitals)
{
    ConnectionOutcome noAnswer;
    noAnswer.cause = OutcomeCause::noAnswer;
    noAnswer.port = 8443;
    EXPECT_EQ(AttemptTexts::result(noAnswer, u"Beendet mit Code 255"_qs),
              u"Fehlgeschlagen: Der Server hat auf Port 8443 nicht geantwortet — Beendet mit Code 255");
    ConnectionOutcome lost;
    lost.cause = OutcomeCause::linkLost;
    EXPECT_EQ(AttemptTexts::result(lost, QString()), u"Beendet: Die Verbindung ist abgebrochen");
}

struct LocaleCase
{
    const char *name;
    std::vector<std::pair<const char *, const char *>> environment;
    const char *language; // what Translations chose; empty for English
};

void PrintTo(const LocaleCase &c, std::ostream *out)
{
    *out << c.name;
}

class LocaleChoiceTest : public ::testing::TestWithParam<LocaleCase>
{
};

TEST_P(LocaleChoiceTest, TheSessionsLocalePicksTheCatalogue)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const auto &[name, value] : GetParam().environment)
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--language")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QLatin1String(GetParam().language));
}

INSTANTIATE_TEST_SUITE_P(
    Translations, LocaleChoiceTest,
    ::testing::Values(
        LocaleCase{"german", {{"LANG", "de_DE.UTF-8"}}, "de"},
        LocaleCase{"austrian", {{"LANG", "de_AT.UTF-8"}}, "de"},
        LocaleCase{"swissMessagesOnly", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_CH.UTF-8"}}, "de"},
        LocaleCase{"allOverridesLang", {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "en_GB.UTF-8"}}, ""},
        LocaleCase{"english", {{"LANG", "en_US.UTF-8"}}, ""}, LocaleCase{"c", {{"LANG", "C.UTF-8"}}, ""},
        LocaleCase{"nothingSet", {}, ""},
        // LANGUAGE is a list of preferences: the first one Zelvo has wins, and English,
        // which needs no catalogue, counts as had.
        LocaleCase{"languageFirst", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de"}}, "de"},
        LocaleCase{"languageFallsThrough", {{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "fr:de"}}, "de"},
        LocaleCase{"englishPreferred", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en:de"}}, ""},
        // As for gettext: a script's LC_ALL=C means English, whatever LANGUAGE says.
        LocaleCase{"cOverridesLanguage", {{"LC_ALL", "C"}, {"LANGUAGE", "de"}}, ""}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "--language") == 0) {
        QCoreApplication app(argc, argv);
        const Translations chosen;
        std::printf("%s\n", qPrintable(chosen.language()));
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        qunsetenv(name);
    qputenv("LANG", "de_DE.UTF-8");
    QApplication app(argc, argv);
    const Translations german;
    translations = &german;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
