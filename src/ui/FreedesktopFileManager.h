#pragma once

#include "platform/FileManager.h"

// The session's org.freedesktop.FileManager1 service; without one, the file's folder opened by
// the desktop's default handler.
class FreedesktopFileManager final : public FileManager
{
public:
    void revealFile(const QString &path) override;
};
