#pragma once

#include <QMainWindow>

class AppModel;
class ConnectionCommands;
class SharedActions;
class StatusView;

// The application's one regular window, "status": the status view under a menu bar with the
// application menu and the Connection menu. Closing it only hides it.
class StatusWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr char identifier[] = "status";

    // Start at Login, Quit and Check Components… are `actions`', which outlive the window.
    StatusWindow(AppModel &model, SharedActions &actions, QWidget *parent = nullptr);

    StatusView *view() const { return m_view; }
    QMenu *applicationMenu() const { return m_applicationMenu; }
    ConnectionCommands *connectionCommands() const { return m_connectionCommands; }
    QAction *aboutAction() const { return m_about; }
    QAction *quitAction() const { return m_quit; }
    QAction *startAtLoginAction() const { return m_startAtLogin; }

    // Shows the window, or brings it forward when it is open; the focus stays where it is.
    void open();

private:
    StatusView *m_view;
    QMenu *m_applicationMenu;
    ConnectionCommands *m_connectionCommands;
    QAction *m_about;
    QAction *m_quit;
    QAction *m_startAtLogin;
};
