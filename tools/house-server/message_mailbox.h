// The hand-over of the broker's messages from the MQTT client's thread to
// the thread that keeps the house's state. A state is the last message of its
// topic, so the mailbox keeps only the latest message of each subscribed
// topic until it is taken: a device that floods its topic costs the room of
// one payload, never a queue, and the taker gets one wake-up however many
// messages came meanwhile. It takes them in bounded batches, so the requests
// waiting beside them are answered between two batches.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keystrel::houseserver {

class MessageMailbox
{
public:
    // Asks the taker (from the client's thread) to call take() soon.
    using Wake = std::function<void()>;

    // A batch ends after this many messages or once this many payload bytes
    // are in it: a few milliseconds of reading.
    static constexpr std::size_t kBatchMessages = 64;
    static constexpr std::size_t kBatchBytes = 256 * 1024;

    // Messages are kept for these topics only (the subscriptions).
    MessageMailbox(const std::vector<std::string> &topics, Wake wake);
    MessageMailbox(const MessageMailbox &) = delete;
    MessageMailbox &operator=(const MessageMailbox &) = delete;

    // A message from the broker, in place of any of its topic not yet taken;
    // its payload cut after kMaxPayload + 1 bytes (so a larger one is still
    // known to be too large). A topic not subscribed to is dropped.
    void put(std::string_view topic, std::string_view payload);
    // The connection the messages came on is gone: those not yet taken are
    // dropped, and the taker hears of the loss before any later message.
    void connectionLost();

    struct Batch
    {
        bool connectionLost = false; // comes before the messages
        // Topic (the mailbox's own text, alive as long as it is) and payload,
        // topics in the order they first came since they were last taken.
        std::vector<std::pair<std::string_view, std::string>> messages;
        bool more = false; // messages are left: take again, after other work
    };
    // From the taker's thread, after a wake-up and then as long as more is
    // set; there is no further wake-up until a batch without more.
    Batch take();

private:
    struct Slot
    {
        std::string topic;
        std::string payload;
        bool waiting = false;
    };
    struct TopicHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };

    // Called with m_mutex held: true when the taker is to be woken.
    bool announce();

    Wake m_wake;
    std::vector<Slot> m_slots; // one per topic, never resized
    std::unordered_map<std::string, std::size_t, TopicHash, std::equal_to<>> m_index;
    std::mutex m_mutex;
    std::deque<std::size_t> m_order; // slots waiting, under m_mutex
    bool m_lost = false; // under m_mutex
    bool m_announced = false; // a wake-up is out or the taker goes on; under m_mutex
};

} // namespace keystrel::houseserver
