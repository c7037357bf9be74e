#pragma once

#include "ui/SheetQueue.h"

#include <vector>

class AppModel;

// The status window's four sheets over `parent`, in the order they come: the components first
// (without them nothing else can work), the settings, then the server's certificate before sudo's
// password (no process starts until the certificate is decided).
std::vector<SheetQueue::Sheet> statusSheets(AppModel &model, QWidget *parent);
