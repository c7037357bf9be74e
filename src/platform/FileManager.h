#pragma once

#include <QString>

// The desktop's file browser, reduced to showing the user where a file is. The implementation
// needs the desktop's URL handlers and lives with the widgets.
class FileManager
{
public:
    virtual ~FileManager() = default;

    // Opens a file browser window with the file selected. Reports nothing: the user sees the result.
    virtual void revealFile(const QString &path) = 0;
};
