#include "app/Translations.h"

#include <QApplication>
#include <QProcess>

#include <gtest/gtest.h>

// This binary starts as a German desktop session starts Zelvo: the locale comes from the
// environment, before the application exists, and the translations are installed as main() does.
// Run with "--language", it prints the language Translations chose and ends: the tests start it
// under other environments.

namespace {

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
    [](const auto &info) { return std::string(info.param.name); });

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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
