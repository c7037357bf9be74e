#pragma once

#include <functional>

// What the menus do beyond the model's operations.
struct MenuActions
{
    // Opens the status window, or brings it forward when it is open.
    std::function<void()> openStatusWindow;
    // Brings the application to the front.
    std::function<void()> activate;
    std::function<void()> quit;
};
