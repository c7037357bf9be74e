#include "app/CommandLine.h"

#include "common/Version.h"

#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

CommandLine line(std::initializer_list<const char *> words)
{
    QStringList arguments{QStringLiteral("/usr/bin/zelvo")};
    for (const char *word : words)
        arguments.append(QString::fromUtf8(word));
    return CommandLine(arguments);
}

} // namespace

TEST(CommandLineTest, TellsWhatTheArgumentsAskFor)
{
    using R = CommandLine::Request;
    const struct
    {
        std::initializer_list<const char *> words;
        R request;
    } cases[] = {
        {{}, R::run},
        {{"--version"}, R::version},
        {{"-v"}, R::version},
        {{"--help"}, R::help},
        {{"-h"}, R::help},
        {{"--help", "--version"}, R::help},
        // Qt's own options go on to the GUI application, which takes them out itself.
        {{"-platform", "offscreen"}, R::run},
        {{"--style=Fusion", "-reverse"}, R::run},
        {{"-platform", "offscreen", "--version"}, R::version},
        {{"--bogus"}, R::wrong},
        {{"-x"}, R::wrong},
        {{"-platform"}, R::wrong},
        {{"connect"}, R::wrong},
    };
    for (const auto &c : cases) {
        const CommandLine parsed = line(c.words);
        EXPECT_EQ(parsed.request(), c.request)
            << testing::PrintToString(std::vector<std::string>(c.words.begin(), c.words.end()));
        EXPECT_EQ(parsed.exitCode(), c.request == R::wrong ? 2 : 0);
        EXPECT_EQ(parsed.answer().isEmpty(), c.request == R::run);
    }
}

TEST(CommandLineTest, AnswersWithTheVersionAndNamesWhatIsWrong)
{
    EXPECT_EQ(line({"--version"}).answer(), QStringLiteral("Zelvo %1\n").arg(QLatin1String(zelvo::version)));

    const QString bogus = line({"--bogus"}).answer();
    EXPECT_TRUE(bogus.startsWith(QStringLiteral("zelvo: "))) << bogus.toStdString();
    EXPECT_TRUE(bogus.contains(QStringLiteral("bogus"))) << bogus.toStdString();
    EXPECT_TRUE(bogus.contains(QStringLiteral("zelvo --help"))) << bogus.toStdString();
    EXPECT_TRUE(line({"connect"}).answer().contains(QStringLiteral("'connect'")));

    const QString help = line({"--help"}).answer();
    EXPECT_TRUE(help.contains(QStringLiteral("--version"))) << help.toStdString();
    EXPECT_FALSE(help.contains(QStringLiteral("platform"))) << help.toStdString();
}

// The real executable, with no display of any kind to reach: --version and a wrong option are
// answered on the terminal, so they work in a package test or over ssh.
TEST(CommandLineTest, TheProgramAnswersWithoutADisplay)
{
    QProcessEnvironment bare;
    bare.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    bare.insert(QStringLiteral("HOME"), QDir::tempPath());
    const struct
    {
        QStringList arguments;
        int exitCode;
        QString output; // the start of what it prints
    } cases[] = {
        {{QStringLiteral("--version")}, 0, QStringLiteral("Zelvo %1\n").arg(QLatin1String(zelvo::version))},
        {{QStringLiteral("--help")}, 0, QStringLiteral("Usage: ")},
        {{QStringLiteral("--bogus")}, 2, QStringLiteral("zelvo: ")},
    };
    for (const auto &c : cases) {
        QProcess zelvo;
        zelvo.setProcessEnvironment(bare);
        zelvo.start(QStringLiteral(ZELVO_EXECUTABLE), c.arguments);
        ASSERT_TRUE(zelvo.waitForFinished(30000)) << c.arguments.first().toStdString();
        const QString out = QString::fromLocal8Bit(c.exitCode == 0 ? zelvo.readAllStandardOutput()
                                                                   : zelvo.readAllStandardError());
        EXPECT_EQ(zelvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(zelvo.exitCode(), c.exitCode) << c.arguments.first().toStdString();
        EXPECT_TRUE(out.startsWith(c.output)) << out.toStdString();
    }
}
