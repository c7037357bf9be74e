#pragma once

#include <QString>

#include <functional>

// The desktop's file browser, reduced to showing the user where a file is. The implementation
// needs the desktop's URL handlers and lives with the widgets.
class FileManager
{
public:
    virtual ~FileManager() = default;

    // Opens a file browser window with the file selected. When nothing can show it, failed gets a
    // text for the user, possibly later (never after the caller's own end if it guards itself).
    using Failed = std::function<void(const QString &reason)>;
    virtual void revealFile(const QString &path, Failed failed) = 0;
};
