#pragma once

#include "ui/StatusSizing.h"

#include <QDateTime>
#include <QWidget>

#include <memory>

class AppModel;
class LogTextView;
class QPushButton;
class SetupChecker;
class SheetQueue;
class StatusCard;
class VPNController;

// The status window's content: the state of the connection, the main buttons, the log on request,
// and the four sheets bound to their flags (StatusSheets). While the log is hidden the window fits
// itself to this content; while it is shown the window keeps the size the user gives it
// (StatusSizing).
class StatusView : public QWidget
{
    Q_OBJECT

public:
    explicit StatusView(AppModel &model, QWidget *parent = nullptr);
    ~StatusView() override;

    // Hours, minutes and seconds from `from` to `to`: "%02d:%02d:%02d", never negative.
    static QString duration(const QDateTime &from, const QDateTime &to);

    // Started at login: the window that first shows this content closes itself again, once.
    void setStartHidden(bool value) { m_startHidden = value; }
    bool startHidden() const { return m_startHidden; }

    // Shows or hides the log and resizes the window once the layout has settled.
    void toggleLog();

    bool showLog() const { return m_sizing && m_sizing->logShown(); }
    const StatusSizing &sizing() const { return *m_sizing; }
    QWidget *hostWindow() const { return m_sizing->window(); }

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildButtons();

    void refresh();
    void attachWindow(QWidget *window);

    // Opens or closes the sheets after a change of their flags.
    void updateSheets();

    AppModel &m_model;
    VPNController &m_vpn;
    SetupChecker &m_setup;
    bool m_startHidden = false;

    QWidget *m_topSection = nullptr;
    StatusCard *m_card = nullptr;
    QPushButton *m_connectButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_logButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    LogTextView *m_logView = nullptr;

    std::unique_ptr<StatusSizing> m_sizing;
    SheetQueue *m_sheets = nullptr;
};
