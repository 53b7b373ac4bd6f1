#include "machine/machinelog.h"

Q_LOGGING_CATEGORY(machineLog, "lensivo.machine")
