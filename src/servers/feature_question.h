// The one question a link asks a newly bound server: which extensions it
// has beyond the classic command set. Shared by the house and music links so
// both read silence and errors the same way.
#pragma once

#include "protocol/extensions.h"

#include <QtGlobal>

#include <qcoro/qcorotask.h>

namespace keystrel {
class Transport;
}

namespace keystrel::servers {

// Asks the bound server once which extensions it has. A server that
// answers an error (which the transport would otherwise ask again without
// end), refuses or stays silent has none. The request's identity is written
// to *id before the first suspension, for the caller to end it.
QCoro::Task<protocol::Features> askFeatures(Transport *transport, quint64 *id = nullptr);

} // namespace keystrel::servers
