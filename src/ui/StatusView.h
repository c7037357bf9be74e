#pragma once

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>

class AdminPasswordSheet;
class AppModel;
class CertificateTrustSheet;
class ConfigEditorView;
class LogTextView;
class QDialog;
class QPushButton;
class SetupChecker;
class SetupView;
class StatusCard;
class VPNController;

// Layout measurements reported upward after each layout pass. Each starts at 0; several reports of
// one key combine by its rule.
struct TopHeightKey
{
    // Bottom edge of the top section (card and buttons, top padding included), in content coordinates.
    static constexpr int defaultValue = 0;
    static int reduce(int value, int next) { return std::max(value, next); }
};

struct ButtonsWidthKey
{
    // Width of a button group; the two groups add up.
    static constexpr int defaultValue = 0;
    static int reduce(int value, int next) { return value + next; }
};

struct DetailsWidthKey
{
    // Width of the details grid in the status card.
    static constexpr int defaultValue = 0;
    static int reduce(int value, int next) { return std::max(value, next); }
};

// An invisible child that learns which window hosts it: once, after it was first shown, it hands
// that window to `onWindow` from a job of its own, so the receiver never acts inside a show or
// layout pass.
class WindowReader : public QWidget
{
    Q_OBJECT

public:
    explicit WindowReader(std::function<void(QWidget *window)> onWindow, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<void(QWidget *)> m_onWindow;
    bool m_scheduled = false;
};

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
    QWidget *hostWindow() const { return m_window; }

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
    // The room this content has on its window's screen.
    QSize room() const;
    // The log's least height: its usual one, or what the screen leaves of it.
    int logMinimum() const;
    void applyConstraints();
    void measure();
    void settleLayout();
    void scheduleCompactFit();
    void compactFit();
    void attachWindow(QWidget *window);

    // Sheets: at most one is open; the others wait for it to close.
    enum class Sheet
    {
        none,
        setup,
        configEditor,
        adminPassword,
        certificateReview
    };
    void updateSheets();
    bool flag(Sheet sheet) const;
    void clearFlag(Sheet sheet);
    QDialog *dialog(Sheet sheet);
    // result: the dialog's, Accepted or Rejected.
    void sheetFinished(Sheet sheet, int result);

    AppModel &m_model;
    VPNController &m_vpn;
    SetupChecker &m_setup;
    bool m_showLog = false;
    bool m_startHidden = false;

    QPointer<QWidget> m_window;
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

    Sheet m_openSheet = Sheet::none;
    ConfigEditorView *m_configEditor = nullptr;
    AdminPasswordSheet *m_adminSheet = nullptr;
    CertificateTrustSheet *m_trustSheet = nullptr;
    SetupView *m_setupView = nullptr;
};
