// Questions whose refusal is the server's word rather than a failure to
// repeat: the one a link asks a newly bound server (which extensions it has
// beyond the classic command set, shared by the house and music links so both
// read silence and errors the same way), and the extensions' sets, which a
// server refuses for a value or a device it does not take.
#pragma once

#include "protocol/extensions.h"
#include "serverlink/transport.h"

#include <qcoro/qcorotask.h>

namespace keystrel::servers {

// Asks once: an answer of "error" (which the transport would otherwise ask
// again without end) or a refused reply ends the question with an empty
// answer, and so does silence past the transport's limit when
// silenceEnds. A server that cannot be reached is asked again, as for every
// command. The question's identity is written to *id before the first
// suspension, as Transport::request does.
QCoro::Task<QByteArray> askOnce(serverlink::Transport *transport, QByteArray command, serverlink::ReplyCap cap,
                                bool silenceEnds, serverlink::Transport::RequestId *id = nullptr);

// Asks the bound server once which extensions it has. A server that
// answers an error (which the transport would otherwise ask again without
// end), refuses or stays silent has none. The question's identity is
// written to *id before the first suspension, as Transport::request does.
QCoro::Task<protocol::Features> askFeatures(serverlink::Transport *transport,
                                            serverlink::Transport::RequestId *id = nullptr);

} // namespace keystrel::servers
