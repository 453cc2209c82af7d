// Worker-thread name lookup with getaddrinfo.
#include "serverlink/host_lookup.h"

#include <QCoreApplication>
#include <QPointer>

#include <arpa/inet.h>
#include <netdb.h>
#include <thread>

namespace keystrel {

ResolvedAddress parseDottedIPv4(const std::string &text)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

namespace {

ResolvedAddress resolveBlocking(const std::string &name)
{
    if (auto dotted = parseDottedIPv4(name))
        return dotted;
    if (name.empty())
        return std::nullopt;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res)
        return std::nullopt;
    ResolvedAddress out;
    for (addrinfo *p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET) {
            out = ntohl(reinterpret_cast<sockaddr_in *>(p->ai_addr)->sin_addr.s_addr);
            break;
        }
    }
    ::freeaddrinfo(res);
    return out;
}

} // namespace

void lookupHosts(QObject *context, std::vector<std::string> names,
                 std::function<void(std::vector<ResolvedAddress>)> done)
{
    QPointer<QObject> guard(context);
    std::thread([guard = std::move(guard), names = std::move(names), done = std::move(done)]() mutable {
        std::vector<ResolvedAddress> result;
        result.reserve(names.size());
        for (const auto &n : names)
            result.push_back(resolveBlocking(n));
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard = std::move(guard), done = std::move(done), result = std::move(result)] {
                if (guard)
                    done(result);
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace keystrel
