/*
 * Defines appLog once, so every includer of the header shares it.
 */
#include "app/applog.h"

Q_LOGGING_CATEGORY(appLog, "lensivo.app")
