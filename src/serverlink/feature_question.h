// The one question a section asks a newly bound server: which extensions
// it has beyond the classic command set. Shared by the music and light
// sections so both read silence and errors the same way.
#pragma once

#include "protocol/extensions.h"

#include <qcoro/qcorotask.h>

namespace keystrel {

class CommandChannel;

// Asks the bound server once which extensions it has. A server that
// answers an error (which the channel would otherwise ask again without
// end), refuses or stays silent has none.
QCoro::Task<protocol::Features> askFeatures(CommandChannel *channel);

} // namespace keystrel
