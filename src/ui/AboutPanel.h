#pragma once

#include <QCoreApplication>
#include <QIcon>
#include <QString>

class QAction;
class QWidget;

// The About window: the application's name, icon and version, and the maker's contact address
// as one small, centred mailto link.
class AboutPanel
{
    Q_DECLARE_TR_FUNCTIONS(AboutPanel)

public:
    static constexpr char contactAddress[] = "support@zelvo.app";
    // The object name of the About window, of which the status window has at most one.
    static constexpr char objectName[] = "about";

    // Product name, maker and year: the tray menu's first line and the status window's title.
    static QString creditLine();
    // The application's icon, built into the program.
    static QIcon applicationIcon();
    // The same at the sizes X gives a window (16 to 128 pixels), drawn at build time: the windows'
    // icon, set at start without the SVG renderer and the image plug-ins.
    static QIcon windowIcon();

    // Opens the About window over `window`, or raises the one already open, and brings it forward.
    static void show(QWidget *window);
};

// The "About Zelvo" command of the application menu.
class AboutCommand
{
    Q_DECLARE_TR_FUNCTIONS(AboutCommand)

public:
    // The action belongs to `window`, over which it opens the About window.
    static QAction *create(QWidget *window);
};
