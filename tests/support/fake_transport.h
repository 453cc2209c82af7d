// A scripted transport for the links: views and links are tested against it
// without a server process. It answers each command from a script (a fixed
// answer, or a function of the command), holds what the script does not
// answer until the test answers it, logs every request with its reply cap,
// and runs requests one at a time in arrival order as the command channel
// does. Answers arrive from the event loop, never inside the call.
#pragma once

#include "serverlink/transport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace keystrel::test {

class FakeTransport : public serverlink::Transport
{
public:
    // An answer for a command, or nothing to hold it until answerHeld.
    using Script = std::function<std::optional<QByteArray>(const QByteArray &command)>;
    struct Sent
    {
        QByteArray command;
        serverlink::ReplyCap cap;
    };

    explicit FakeTransport(QObject *parent = nullptr) : serverlink::Transport(parent) {}
    ~FakeTransport() override
    {
        // Requests still waiting wake, find the transport gone and return
        // nothing.
        for (Pending *p : m_line)
            wake(*p, QByteArray(), /*queued=*/true);
        m_line.clear();
    }

    // Fixed answers, looked up before the script.
    void answer(const QByteArray &command, const QByteArray &reply) { m_answers[command] = reply; }
    void setScript(Script script) { m_script = std::move(script); }
    // Files for fetchFile, by target ("cover/3").
    void setFile(const QByteArray &target, const QByteArray &bytes) { m_files[target] = bytes; }
    // The next answer counts as cut at its cap.
    void cutNext() { m_cutNext = true; }

    // Every request in the order it was made, with the cap it chose.
    const std::vector<Sent> &sent() const { return m_sent; }
    std::vector<QByteArray> commands() const
    {
        std::vector<QByteArray> c;
        for (const Sent &s : m_sent)
            c.push_back(s.command);
        return c;
    }
    int count(const QByteArray &command) const
    {
        int n = 0;
        for (const Sent &s : m_sent)
            n += s.command == command;
        return n;
    }
    void clearLog()
    {
        m_sent.clear();
        m_fetched.clear();
    }
    const std::vector<QByteArray> &fetched() const { return m_fetched; }

    // The command the running request holds, when the script held it.
    std::optional<QByteArray> held() const
    {
        if (m_line.empty() || !m_line.front()->held)
            return std::nullopt;
        return m_line.front()->command;
    }
    // Answers the held request; false when none is held.
    bool answerHeld(const QByteArray &reply)
    {
        if (m_line.empty() || !m_line.front()->held)
            return false;
        finishFront(reply);
        return true;
    }

    // Health as a test sets it.
    void setAnswering(bool answering)
    {
        if (answering == m_answering)
            return;
        m_answering = answering;
        m_since = answering ? QDateTime() : QDateTime::currentDateTime();
        emit answeringChanged(answering);
    }

    QCoro::Task<QByteArray> request(QByteArray command, serverlink::ReplyCap cap, RequestId *id = nullptr) override
    {
        QPointer<FakeTransport> self(this);
        Pending p;
        p.id = ++m_lastId;
        p.command = command;
        if (id)
            *id = p.id;
        m_sent.push_back({command, cap});
        m_line.push_back(&p);
        if (m_line.size() == 1)
            start();
        co_await Until{p};
        if (!self)
            co_return QByteArray();
        co_return std::move(p.reply);
    }

    void endRequest(RequestId id) override
    {
        for (auto it = m_line.begin(); it != m_line.end(); ++it) {
            if ((*it)->id != id)
                continue;
            if (it == m_line.begin()) {
                endFront();
            } else {
                Pending *p = *it;
                m_line.erase(it);
                wake(*p, QByteArray(), true);
            }
            return;
        }
    }
    // As in the command channel, a running request that was ended hands
    // the transport to the next in line at once, although that one is sent
    // only from the event loop.
    RequestId currentRequest() const override
    {
        for (const Pending *p : m_line)
            if (!p->ending)
                return p->id;
        return 0;
    }
    bool lastReplyCut() const override { return m_lastCut; }

    QCoro::Task<QByteArray> fetchFile(QByteArray target, qint64 maxBytes) override
    {
        QPointer<FakeTransport> self(this);
        m_fetched.push_back(target);
        const auto it = m_files.find(target);
        QByteArray bytes = it == m_files.end() || it->second.size() > maxBytes ? QByteArray() : it->second;
        // From the event loop, as a real transfer answers.
        struct Later
        {
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) const
            {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
            }
            void await_resume() const noexcept {}
        };
        co_await Later{};
        co_return self ? bytes : QByteArray();
    }

    QByteArray baseUrl() const override { return m_baseUrl; }
    void setBaseUrl(const QByteArray &url) override
    {
        m_baseUrl = url;
        setAnswering(true);
    }
    bool answering() const override { return m_answering; }
    QDateTime notAnsweringSince() const override { return m_since; }

private:
    struct Pending
    {
        RequestId id = 0;
        QByteArray command;
        QByteArray reply;
        bool done = false;
        bool held = false;
        int attempts = 0;
        bool ending = false; // ended while it ran; it returns from the event loop
        std::coroutine_handle<> waiter;
    };
    // Awaits a request's end. It refers to the request: the promise may
    // copy what it awaits.
    struct Until
    {
        Pending &p;
        bool await_ready() const noexcept { return p.done; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { p.waiter = h; }
        void await_resume() const noexcept {}
    };

    static void wake(Pending &p, QByteArray reply, bool queued)
    {
        p.reply = std::move(reply);
        p.done = true;
        if (!p.waiter)
            return;
        const std::coroutine_handle<> h = p.waiter;
        if (queued)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        else
            h.resume();
    }

    // The running request ends with nothing. As in the command channel, the
    // next in line goes only once the ended one has returned, from the
    // event loop: a caller that ends one request and then another in line
    // reaches both before either is sent.
    void endFront()
    {
        Pending *front = m_line.front();
        if (front->ending)
            return;
        front->ending = true;
        front->held = false;
        const RequestId id = front->id;
        QPointer<FakeTransport> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, id] {
                if (self && !self->m_line.empty() && self->m_line.front()->id == id)
                    self->finishFront(QByteArray());
            },
            Qt::QueuedConnection);
    }

    // The front request runs: answered from the event loop, or held.
    void start()
    {
        if (m_line.empty())
            return;
        Pending *front = m_line.front();
        std::optional<QByteArray> reply;
        if (const auto it = m_answers.find(front->command); it != m_answers.end())
            reply = it->second;
        else if (m_script)
            reply = m_script(front->command);
        if (!reply) {
            front->held = true;
            return;
        }
        const RequestId id = front->id;
        QPointer<FakeTransport> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, id, r = *reply] {
                if (self && !self->m_line.empty() && self->m_line.front()->id == id && !self->m_line.front()->ending)
                    self->finishFront(r);
            },
            Qt::QueuedConnection);
    }

    void finishFront(const QByteArray &reply)
    {
        // As the command channel does, an answer of "error" is a failed
        // attempt, and the request is asked again until someone ends it.
        if (reply == "error") {
            Pending *front = m_line.front();
            const RequestId id = front->id;
            emit attemptFailed(-1, ++front->attempts);
            if (!m_line.empty() && m_line.front()->id == id)
                start();
            return;
        }
        Pending *p = m_line.front();
        m_line.pop_front();
        m_lastCut = !p->ending && std::exchange(m_cutNext, false);
        wake(*p, reply, true);
        start();
    }

    std::map<QByteArray, QByteArray> m_answers;
    std::map<QByteArray, QByteArray> m_files;
    Script m_script;
    std::vector<Sent> m_sent;
    std::vector<QByteArray> m_fetched;
    std::deque<Pending *> m_line;
    RequestId m_lastId = 0;
    bool m_cutNext = false;
    bool m_lastCut = false;
    bool m_answering = true;
    QDateTime m_since;
    QByteArray m_baseUrl;
};

// Runs the event loop until done() holds; false after timeoutMs without.
template <class Done> bool waitUntil(Done done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace keystrel::test
