#include "app/qt/app_icon.h"

// The resources live in a static library: register them before the first use.
static void InitIconResources() { Q_INIT_RESOURCE(tovane); }

namespace tovane::qt {

QIcon AppIcon() {
    static const bool registered = (InitIconResources(), true);
    (void)registered;
    QIcon icon;
    for (const int size : {16, 32, 48})
        icon.addFile(QStringLiteral(":/icons/tovane-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace tovane::qt
