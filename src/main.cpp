/*
 * Starts the Qt application, gives it its identity, loads a translation and shows one window
 * titled with the credit line.
 */
#include "AboutPanel.h"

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
    QApplication::setWindowIcon(AboutPanel::applicationIcon());

    QTranslator translator;
    // Qt keeps only a pointer to the translator, so it must outlive exec(); with no matching file
    // the source texts show.
    if (translator.load(QLocale(), QStringLiteral("zelvo"), QStringLiteral("_"), QStringLiteral(":/i18n")))
        QCoreApplication::installTranslator(&translator);

    QWidget status;
    status.setObjectName(QStringLiteral("status"));
    status.setWindowTitle(AboutPanel::creditLine());
    status.show();
    return QApplication::exec();
}
