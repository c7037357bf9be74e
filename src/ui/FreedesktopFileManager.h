#pragma once

#include "platform/FileManager.h"

#include <QCoreApplication>

// The session's org.freedesktop.FileManager1 service; without one, the file's folder opened by
// the desktop's default handler.
class FreedesktopFileManager final : public FileManager
{
    Q_DECLARE_TR_FUNCTIONS(FreedesktopFileManager)

public:
    void revealFile(const QString &path, Failed failed) override;
};
