#pragma once

#include <QFont>

namespace zelvo {

// The desktop's own fonts at the size used for secondary text (small print, the log).
QFont smallSystemFont();
QFont smallMonospacedFont();

} // namespace zelvo
