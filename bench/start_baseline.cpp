// The yardsticks for the start-up benchmark, built like zelvo: (a) an empty Qt Widgets tray program
// with an empty window; with --label (b) its window shows one line of text, which loads the fonts
// (the empty window draws no text); with --hidden there is only the tray item, as zelvo started at
// login.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGreen);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    QWidget window;
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--label")))
        new QLabel(QStringLiteral("Disconnected"), &window);
    window.resize(420, 300);
    if (!arguments.contains(QStringLiteral("--hidden")))
        window.show();
    return QApplication::exec();
}
