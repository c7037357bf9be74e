#pragma once

#include <QObject>

class QWidget;

// Keeps a window inside its screen's available area, at any scale factor: its content may ask
// for more than a small screen has (the log pane at twice the scale), and a window taller than
// the screen hides its own buttons and title bar. The window's minimum is still what its layout
// needs, as far as the screen allows; past that the content is squeezed, never the window grown.
class ScreenFit : public QObject
{
    Q_OBJECT

public:
    // Watches `window`, which owns this object; its layout's constraint is taken over.
    explicit ScreenFit(QWidget *window);

    // The room the window has: its screen's available area less its frame.
    static QSize room(const QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Bounds the window's sizes by the room it has; with `place` also brings it inside the screen.
    void fit(bool place);

    QWidget *m_window;
};
