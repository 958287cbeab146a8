// The application icon in 16, 32 and 48 pixels.
#pragma once

#include <QIcon>

namespace tovane::qt {

QIcon AppIcon();

}  // namespace tovane::qt
