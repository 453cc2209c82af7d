// The requests a link has made that have not ended yet, so that the link can
// end every one of them when the view it serves goes: one still in line is
// then never sent, and the next view does not wait behind the last one's.
#pragma once

#include "serverlink/transport.h"

#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace keystrel::servers {

class OpenRequests
{
public:
    using RequestId = serverlink::Transport::RequestId;

    void add(RequestId id)
    {
        if (id != 0)
            m_ids.push_back(id);
    }
    void remove(RequestId id) { std::erase(m_ids, id); }
    // Ends each open request, running or in line, with an empty answer.
    void endAll(serverlink::Transport *transport)
    {
        // Taken first: an ended request's caller leaves the list itself, and
        // the transport may answer it before the loop is done.
        const std::vector<RequestId> ids = std::exchange(m_ids, {});
        QPointer<serverlink::Transport> guard(transport);
        for (const RequestId id : ids)
            if (guard)
                guard->endRequest(id);
    }
    bool empty() const { return m_ids.empty(); }

private:
    std::vector<RequestId> m_ids;
};

} // namespace keystrel::servers
