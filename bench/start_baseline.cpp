// The yardstick for the start-up benchmark: an empty Qt Widgets tray program, built like zelvo.
// With --label its window shows one line of text, for reference: the empty window draws no text, so
// it never loads a font.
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
    if (QCoreApplication::arguments().contains(QStringLiteral("--label")))
        new QLabel(QStringLiteral("Disconnected"), &window);
    window.resize(420, 300);
    window.show();
    return QApplication::exec();
}
