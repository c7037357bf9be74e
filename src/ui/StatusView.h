#pragma once

#include "ui/HostWindow.h"

#include <QDateTime>
#include <QWidget>

#include <optional>

class AppModel;
class LogTextView;
class QPushButton;
class SetupChecker;
class SheetQueue;
class StatusCard;
class VPNController;

// The status window's content: the state of the connection, the main buttons, the log on request,
// and the four sheets bound to their flags. While the log is hidden the window fits itself to this
// content; while it is shown the window keeps the size the user gives it.
class StatusView : public QWidget
{
    Q_OBJECT

public:
    explicit StatusView(AppModel &model, QWidget *parent = nullptr);
    ~StatusView() override;

    // Hours, minutes and seconds from `from` to `to`: "%02d:%02d:%02d", never negative.
    static QString duration(const QDateTime &from, const QDateTime &to);

    // Content width with the log hidden; 0 until the buttons were measured.
    int compactWidth() const;
    static int compactWidth(int buttonsWidth, int detailsWidth);

    // Started at login: the window that first shows this content closes itself again, once.
    void setStartHidden(bool value) { m_startHidden = value; }
    bool startHidden() const { return m_startHidden; }

    // Shows or hides the log and resizes the window once the layout has settled.
    void toggleLog();
    // Resizes the hosting window so this content gets the size; the top-left corner stays put.
    // No width keeps the current one. Qt resizes windows at once, without an animation.
    void setContentSize(std::optional<int> width, int height);

    bool showLog() const { return m_showLog; }
    int buttonsBottom() const { return m_buttonsBottom; }
    int buttonsWidth() const { return m_buttonsWidth; }
    int detailsWidth() const { return m_detailsWidth; }
    int savedWidth() const { return m_savedWidth; }
    int savedHeight() const { return m_savedHeight; }
    QWidget *hostWindow() const { return m_host.window(); }

    QSize sizeHint() const override;

    // Smallest width and height of the content with the log shown (besides the top section).
    static constexpr int logShownMinimumWidth = 560;
    static constexpr int logShownIdealWidth = 720;
    static constexpr int logShownIdealHeight = 620;
    static constexpr int logMinimumHeight = 160;
    static constexpr int padding = 16;
    static constexpr int sectionSpacing = 14;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *buildButtons();

    void refresh();
    // The log's least height: its usual one, or what the screen leaves of it.
    int logMinimum() const;
    void applyConstraints();
    void measure();
    // Takes the layout requests still under way and lays the content and its window out with the
    // constraints that follow from them.
    void settleLayout();
    void scheduleCompactFit();
    void compactFit();
    void attachWindow(QWidget *window);

    // Opens or closes the sheets after a change of their flags.
    void updateSheets();

    AppModel &m_model;
    VPNController &m_vpn;
    SetupChecker &m_setup;
    bool m_showLog = false;
    bool m_startHidden = false;

    HostWindow m_host;
    int m_buttonsBottom = 0;
    int m_buttonsWidth = 0;
    int m_detailsWidth = 0;
    int m_savedHeight = logShownIdealHeight;
    int m_savedWidth = logShownIdealWidth;

    QWidget *m_topSection = nullptr;
    StatusCard *m_card = nullptr;
    QWidget *m_leftGroup = nullptr;
    QWidget *m_rightGroup = nullptr;
    QPushButton *m_connectButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_logButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    LogTextView *m_logView = nullptr;

    SheetQueue *m_sheets = nullptr;
};
