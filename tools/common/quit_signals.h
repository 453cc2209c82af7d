// The servers end cleanly on SIGTERM or SIGINT, as the panel does.
#pragma once

#include "kiosk/quit_signals.h"

namespace keystrel::serverfront {

using kiosk::quitOnSignals;

} // namespace keystrel::serverfront
