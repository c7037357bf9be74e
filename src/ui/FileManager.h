#pragma once

#include <QString>

// The desktop's file browser, reduced to showing the user where a file is.
class FileManager
{
public:
    virtual ~FileManager() = default;

    // Opens a file browser window with the file selected. Reports nothing: the user sees the result.
    virtual void revealFile(const QString &path) = 0;
};

// The session's org.freedesktop.FileManager1 service; without one, the file's folder opened by
// the desktop's default handler.
class DesktopFileManager final : public FileManager
{
public:
    void revealFile(const QString &path) override;
};
