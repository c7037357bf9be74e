#pragma once

#include <QByteArray>

class QWidget;

namespace zelvo {

// Activates `window` with another start's start-up or activation token, so that focus-stealing
// prevention lets it come forward: on Wayland as the xdg-activation token Qt takes at the
// activation (and which no program started later inherits), on X11 as the window's startup ID
// with the start's own time on the activation request.
void activateWithToken(QWidget *window, const QByteArray &token);

// Whether a program may place its windows and raise them over others: not on Wayland, where both
// are the compositor's alone (activation raises a window there).
bool canPlaceWindows();

// Raises `window` over the others where its program may; on Wayland it is left to the compositor.
void raiseWindow(QWidget *window);

// The X server time in an X11 startup ID ("…_TIME123456"), 0 where it has none.
quint32 startupIdTime(const QByteArray &startupId);

} // namespace zelvo
