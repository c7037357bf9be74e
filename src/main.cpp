#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo"));
    QApplication::setApplicationVersion(QStringLiteral(ZELVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("zelvo"));

    QTranslator translator;
    if (translator.load(QLocale(), QStringLiteral("zelvo"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&translator);

    QWidget status;
    status.setObjectName(QStringLiteral("status"));
    status.setWindowTitle(QStringLiteral("Zelvo"));
    status.show();
    return QApplication::exec();
}
