#include "connection/connectionlog.h"

Q_LOGGING_CATEGORY(connectionLog, "lensivo.connection")
