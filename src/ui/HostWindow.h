#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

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

// The window a content widget is shown in, on its own or under a menu bar, sized through the
// content: what the window has around the content keeps its size.
class HostWindow
{
public:
    // Until a window is kept (a WindowReader tells which), nothing is sized.
    explicit HostWindow(QWidget &content) : m_content(content) {}

    void keep(QWidget *window) { m_window = window; }
    QWidget *window() const { return m_window; }

    // The room the content has on its window's screen; unbounded before a window was kept.
    QSize room() const;
    // Lays out the content and its window now, with the constraints they have.
    void activateLayouts() const;
    // Resizes the window so the content gets the size; the top-left corner stays put. No width
    // keeps the current one. Qt resizes windows at once, without an animation.
    void resizeContent(std::optional<int> width, int height) const;

private:
    QWidget &m_content;
    QPointer<QWidget> m_window;
};
