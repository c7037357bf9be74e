#pragma once

#include "ui/HostWindow.h"

#include <optional>

class LogTextView;
class QWidget;

// How the status window is sized. While the log is hidden the window fits the content, measured
// after each layout pass; while it is shown the window keeps the size the user gives it, and gets
// it back the next time. Never smaller than the layout needs, nor larger than the screen allows.
class StatusSizing
{
public:
    // Smallest width and height of the content with the log shown (besides the top section).
    static constexpr int logShownMinimumWidth = 560;
    static constexpr int logShownIdealWidth = 720;
    static constexpr int logShownIdealHeight = 620;
    static constexpr int logMinimumHeight = 160;
    // Around the content, and between the top section and the log.
    static constexpr int padding = 16;
    static constexpr int sectionSpacing = 14;

    // The parts of the content that are measured.
    struct Parts
    {
        QWidget &content;
        // The card and the buttons, which always get their full height.
        QWidget &top;
        // The row of buttons and the card's details grid, which get their full width.
        QWidget &buttons;
        QWidget &details;
        LogTextView &log;
    };
    explicit StatusSizing(Parts parts);

    // The window that shows the content, from its WindowReader.
    void attach(QWidget *window);
    QWidget *window() const { return m_host.window(); }

    // Measures the content again after a layout pass, a resize or its showing, and fits the window
    // where that changed anything.
    void measure();

    bool logShown() const { return m_logShown; }
    // Hiding the log remembers the size it had; refit() once the content shows the change.
    void setLogShown(bool shown);
    // Applies the constraints and, from a job of its own, gives the window its size: the compact
    // one with the log hidden, the remembered one with it shown.
    void refit();

    // Resizes the hosting window so the content gets the size; see HostWindow::resizeContent.
    void setContentSize(std::optional<int> width, int height);

    // Content width with the log hidden, from the ideal widths of the button row and the details
    // grid; 0 until the buttons were measured.
    int compactWidth() const { return compactWidth(m_buttonsWidth, m_detailsWidth); }
    static int compactWidth(int buttonsWidth, int detailsWidth);

    int buttonsBottom() const { return m_buttonsBottom; }
    int buttonsWidth() const { return m_buttonsWidth; }
    int detailsWidth() const { return m_detailsWidth; }
    int savedWidth() const { return m_savedWidth; }
    int savedHeight() const { return m_savedHeight; }

private:
    // The log's least height: its usual one, or what the screen leaves of it.
    int logMinimum() const;
    void applyConstraints();
    // Takes the layout requests still under way and lays the content and its window out with the
    // constraints that follow from them.
    void settleLayout();
    void scheduleCompactFit();
    void compactFit();
    void logShownFit();

    Parts m_parts;
    HostWindow m_host;
    bool m_logShown = false;
    int m_buttonsBottom = 0;
    int m_buttonsWidth = 0;
    int m_detailsWidth = 0;
    int m_savedHeight = logShownIdealHeight;
    int m_savedWidth = logShownIdealWidth;
};
