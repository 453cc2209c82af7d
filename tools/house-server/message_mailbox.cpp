// The latest message of each topic, handed from the MQTT thread to the state's.
#include "message_mailbox.h"

#include "device_kinds.h"

namespace keystrel::houseserver {

// A repeated topic gets no second slot. The index and the topics never change after this, so put()
// may look up without the lock and a batch may hold views of the topics.
MessageMailbox::MessageMailbox(const std::vector<std::string> &topics, Wake wake)
    : m_wake(std::move(wake))
{
    m_slots.reserve(topics.size());
    for (const auto &topic : topics) {
        if (m_index.emplace(topic, m_slots.size()).second)
            m_slots.push_back({ topic, {}, false });
    }
}

bool MessageMailbox::announce()
{
    if (m_announced)
        return false;
    m_announced = true;
    return true;
}

void MessageMailbox::put(std::string_view topic, std::string_view payload)
{
    const auto it = m_index.find(topic);
    if (it == m_index.end())
        return;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        Slot &slot = m_slots[it->second];
        // The room of the message it replaces is reused.
        slot.payload.assign(payload.substr(0, kMaxPayload + 1));
        // A slot already waiting keeps its place and only its payload changes: A, B, A is taken as
        // the newer A, then B.
        if (!slot.waiting) {
            slot.waiting = true;
            m_order.push_back(it->second);
        }
        wake = announce();
    }
    // Called after the lock is released, so a wake-up that itself calls into the mailbox cannot
    // deadlock.
    if (wake)
        m_wake();
}

void MessageMailbox::connectionLost()
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        for (const std::size_t i : m_order) {
            m_slots[i].waiting = false;
            m_slots[i].payload = {};
        }
        m_order.clear();
        m_lost = true;
        wake = announce();
    }
    if (wake)
        m_wake();
}

MessageMailbox::Batch MessageMailbox::take()
{
    Batch batch;
    std::lock_guard lock(m_mutex);
    batch.connectionLost = std::exchange(m_lost, false);
    std::size_t bytes = 0;
    // The bytes are checked before a payload is added, so a batch may pass kBatchBytes by one
    // payload.
    while (!m_order.empty() && batch.messages.size() < kBatchMessages && bytes < kBatchBytes) {
        Slot &slot = m_slots[m_order.front()];
        m_order.pop_front();
        slot.waiting = false;
        bytes += slot.payload.size();
        batch.messages.emplace_back(slot.topic, std::move(slot.payload));
        slot.payload = {};
    }
    batch.more = !m_order.empty();
    // Stays set while messages are left, which keeps put() from waking a taker that is coming back
    // anyway.
    m_announced = batch.more;
    return batch;
}

} // namespace keystrel::houseserver
