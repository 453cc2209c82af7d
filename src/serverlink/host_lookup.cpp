// Name lookup through the toolkit's own resolver: it runs the blocking
// getaddrinfo on the toolkit's lookup threads, which the toolkit owns and
// winds down at exit, and delivers the answer on the UI thread only while
// the asking object still exists.
#include "serverlink/host_lookup.h"

#include <QHostAddress>
#include <QHostInfo>

#include <arpa/inet.h>
#include <memory>

namespace keystrel {

ResolvedAddress parseDottedIPv4(const std::string &text)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

namespace {

ResolvedAddress firstIPv4(const QHostInfo &info)
{
    if (info.error() != QHostInfo::NoError)
        return std::nullopt;
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toIPv4Address();
    return std::nullopt;
}

struct Pending
{
    std::vector<ResolvedAddress> results;
    std::size_t open = 0;
    std::function<void(std::vector<ResolvedAddress>)> done;
};

} // namespace

void lookupHosts(QObject *context, std::vector<std::string> names,
                 std::function<void(std::vector<ResolvedAddress>)> done)
{
    auto pending = std::make_shared<Pending>();
    pending->results.resize(names.size());
    pending->done = std::move(done);
    std::vector<std::size_t> toAsk;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (auto dotted = parseDottedIPv4(names[i]))
            pending->results[i] = dotted;
        else if (!names[i].empty())
            toAsk.push_back(i);
    }
    pending->open = toAsk.size();
    if (toAsk.empty()) {
        // Answered on the next turn of the event loop all the same, as the
        // caller expects the answer after it returned.
        QMetaObject::invokeMethod(
            context, [pending] { pending->done(pending->results); }, Qt::QueuedConnection);
        return;
    }
    for (std::size_t i : toAsk) {
        QHostInfo::lookupHost(QString::fromLatin1(names[i].data(), static_cast<qsizetype>(names[i].size())), context,
                              [pending, i](const QHostInfo &info) {
                                  pending->results[i] = firstIPv4(info);
                                  if (--pending->open == 0)
                                      pending->done(pending->results);
                              });
    }
}

} // namespace keystrel
