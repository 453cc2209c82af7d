// keystrel-fetch: fetches one URL with the panel's download client, through
// the same proxies, and can show every event of the transfer.
#include "common/secret_file.h"
#include "serverlink/download_client.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

using keystrel::serverlink::DataConnection;

namespace {

// Goes to standard error for --help as well, because standard output is where this tool writes the
// fetched body.
void usage()
{
    std::fputs("usage: keystrel-fetch [options] URL\n"
               "  --output FILE         write the body to FILE (default: memory, then standard output)\n"
               "  --stream              hand the body out chunk by chunk to standard output\n"
               "  --resume N            ask for the body from byte N on\n"
               "  --max N               stop after N body bytes\n"
               "  --packet-size N       bytes per socket read (default 1024)\n"
               "  --no-redirect         report 301/302 instead of following them\n"
               "  --user USER           HTTP Basic user; the password comes from\n"
               "                        KEYSTREL_HTTP_PASSWORD or --password-file FILE\n"
               "  --proxy URL           http://HOST:PORT, socks4://[USER@]HOST:PORT,\n"
               "                        socks4a://[USER@]HOST:PORT or socks5://[USER@]HOST:PORT;\n"
               "                        a SOCKS5 password comes from KEYSTREL_PROXY_PASSWORD\n"
               "                        or --proxy-password-file FILE\n"
               "  --events              print each event on standard error\n",
               stderr);
}

// Reads a whole decimal number, or gives nothing. strtoll sets errno on overflow but does not
// clear it on success, hence the reset before the call. *end catches trailing text, so "12k" is
// refused, and text[0] catches the empty string, which strtoll would turn into 0.
std::optional<long long> number(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (!text[0] || *end || errno)
        return std::nullopt;
    return v;
}

// A password from its file when one is named, else from the environment
// (never from the command line, where every user could read it).
std::optional<std::string> secret(const std::string &file, const char *envName)
{
    // A named file wins over the environment, and only a file that can't be read gives nothing. An
    // unset variable yields an empty password, so callers can take nothing as a reason to stop.
    if (!file.empty()) {
        std::string error;
        auto p = keystrel::readSecretFile(file, error);
        if (!p) {
            std::fprintf(stderr, "keystrel-fetch: %s\n", error.c_str());
            return std::nullopt;
        }
        if (!p->warning.empty())
            std::fprintf(stderr, "keystrel-fetch: %s\n", p->warning.c_str());
        return std::move(p->secret);
    }
    const char *env = std::getenv(envName);
    return std::string(env ? env : "");
}

// What parseProxy makes of a proxy URL, in the form the client's proxy setters take.
struct ProxyChoice
{
    // 1 is HTTP, 2 is SOCKS4 and SOCKS4a, 3 is SOCKS5; 0 stands only until parseProxy has matched
    // the scheme.
    int type = 0;
    // The one difference between socks4a and socks4, which share type 2.
    bool remoteDns = false;
    std::string user;
    std::string host;
    int port = 0;
};

// The proxy URL as it may be shown: a password someone put into it anyway
// is never echoed.
std::string shownProxy(const std::string &text)
{
    const auto sep = text.find("://");
    const auto at = text.rfind('@');
    if (sep == std::string::npos || at == std::string::npos || at < sep)
        return text;
    const auto colon = text.find(':', sep + 3);
    if (colon == std::string::npos || colon > at)
        return text;
    return text.substr(0, colon) + ":***" + text.substr(at);
}

// Where a proxy password goes instead of the URL, where every user of the
// machine could read it in the process list.
bool hasPasswordInUrl(const std::string &text)
{
    const auto sep = text.find("://");
    const auto at = text.rfind('@');
    if (sep == std::string::npos || at == std::string::npos || at < sep)
        return false;
    return text.substr(sep + 3, at - sep - 3).find(':') != std::string::npos;
}

std::optional<ProxyChoice> parseProxy(const std::string &text)
{
    ProxyChoice p;
    const auto sep = text.find("://");
    if (sep == std::string::npos)
        return std::nullopt;
    const std::string scheme = text.substr(0, sep);
    if (scheme == "http")
        p.type = 1;
    else if (scheme == "socks4")
        p.type = 2;
    else if (scheme == "socks4a") {
        p.type = 2;
        p.remoteDns = true;
    } else if (scheme == "socks5")
        p.type = 3;
    else
        return std::nullopt;
    std::string rest = text.substr(sep + 3);
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    // The last '@' ends the user, so a user name may hold one itself. An HTTP proxy with a user is
    // refused outright rather than used without it.
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        if (p.type == 1)
            return std::nullopt;
        p.user = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    const auto colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    p.host = rest.substr(0, colon);
    const auto port = number(rest.substr(colon + 1).c_str());
    // Checked while still a long long, so a huge number can't wrap into a valid port when it is
    // stored as an int.
    if (!port || *port <= 0 || *port > 65535)
        return std::nullopt;
    p.port = *port;
    return p;
}

} // namespace

// Reads the options, sets up the client, connects the handlers and only then starts the fetch;
// from there the handlers decide when the event loop ends. Exit code 2 means the options, a
// password file or the proxy could not be used, 1 a failed transfer, 0 a finished one or --help.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    std::string url, output, user, passwordFile, proxyText, proxyPasswordFile;
    bool stream = false, events = false, noRedirect = false;
    std::optional<long long> resume, maxDownload, packetSize;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves the loop's own index on, so the value is not looked at again as an option or URL.
        // Gives null when the option is the last argument.
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        // A missing value and a malformed one both leave target empty, and the caller answers
        // either with the usage text.
        auto numeric = [&](std::optional<long long> &target) {
            const char *v = value();
            target = v ? number(v) : std::nullopt;
            return target.has_value();
        };
        if (a == "--output") {
            const char *v = value();
            if (!v) {
                usage();
                return 2;
            }
            output = v;
        } else if (a == "--stream") {
            stream = true;
        } else if (a == "--events") {
            events = true;
        } else if (a == "--no-redirect") {
            noRedirect = true;
        } else if (a == "--resume" || a == "--max" || a == "--packet-size") {
            auto &target = a == "--resume" ? resume : a == "--max" ? maxDownload : packetSize;
            // numeric must come first, as *target may be read only once it holds a value. 0 is
            // allowed for --resume and --max but not for --packet-size, whose upper bound of
            // 16777216 also keeps the later cast to int exact.
            if (!numeric(target) || *target < 0 || (a == "--packet-size" && (*target == 0 || *target > (1 << 24)))) {
                usage();
                return 2;
            }
        } else if (a == "--user" || a == "--password-file" || a == "--proxy" || a == "--proxy-password-file") {
            const char *v = value();
            if (!v) {
                usage();
                return 2;
            }
            (a == "--user" ? user : a == "--password-file" ? passwordFile : a == "--proxy" ? proxyText : proxyPasswordFile) = v;
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "keystrel-fetch: unknown option %s\n", a.c_str());
            usage();
            return 2;
        } else if (url.empty()) {
            url = a;
        } else {
            usage();
            return 2;
        }
    }
    // --stream and --output each claim the body, so they can't be combined.
    if (url.empty() || (stream && !output.empty())) {
        usage();
        return 2;
    }

    DataConnection dc;
    // Type 2 hands chunks to the StreamBytes handler, 1 gathers the body in the buffer that the
    // Disconnected handler writes out, and 0 goes with the file name set below.
    dc.setDownloadType(stream ? 2 : output.empty() ? 1 : 0);
    if (!output.empty()) {
        dc.setUseTempFile(false);
        dc.setFilename(QByteArray::fromStdString(output));
    }
    // "--resume 0" leaves resuming off, just as if the whole body had been asked for.
    if (resume) {
        dc.setUseResume(*resume > 0);
        dc.setResumeFrom(*resume);
    }
    if (maxDownload)
        dc.setMaxDownload(*maxDownload);
    if (packetSize)
        dc.setPacketSize(static_cast<int>(*packetSize));
    dc.setAutoRedirect(!noRedirect);

    // Without --user no password is looked up, and --password-file has no effect.
    if (!user.empty()) {
        const auto password = secret(passwordFile, "KEYSTREL_HTTP_PASSWORD");
        if (!password)
            return 2;
        dc.setUseHttpAuthorization(true);
        dc.setHttpUser(QByteArray::fromStdString(user));
        dc.setHttpPass(QByteArray::fromStdString(*password));
    }
    if (!proxyText.empty()) {
        // Has to come before parseProxy, which would take "bob:pw" whole as a SOCKS user name.
        if (hasPasswordInUrl(proxyText)) {
            std::fprintf(stderr,
                         "keystrel-fetch: the proxy %s holds a password; give it in KEYSTREL_PROXY_PASSWORD or "
                         "--proxy-password-file FILE instead, never on the command line\n",
                         shownProxy(proxyText).c_str());
            return 2;
        }
        const auto proxy = parseProxy(proxyText);
        if (!proxy) {
            std::fprintf(stderr, "keystrel-fetch: cannot use the proxy %s\n", shownProxy(proxyText).c_str());
            usage();
            return 2;
        }
        dc.setProxyType(proxy->type);
        dc.setProxyUseRemoteDNS(proxy->remoteDns);
        dc.setProxyHostname(QByteArray::fromStdString(proxy->host));
        dc.setProxyPort(proxy->port);
        dc.setProxyUsername(QByteArray::fromStdString(proxy->user));
        // Only SOCKS5 with a user gets a password; a SOCKS4 user name is passed on by itself.
        if (proxy->type == 3 && !proxy->user.empty()) {
            const auto password = secret(proxyPasswordFile, "KEYSTREL_PROXY_PASSWORD");
            if (!password)
                return 2;
            dc.setProxyAuthentication(2);
            dc.setProxyPassword(QByteArray::fromStdString(*password));
        }
    }

    // Shared by the handlers and the check after FetchURLString: DownloadFailed sets it,
    // Disconnected turns it into the exit code.
    bool failed = false;
    auto event = [&](const QByteArray &line) {
        if (events)
            std::fprintf(stderr, "%s\n", line.constData());
    };
    // The handlers are connected before FetchURLString, so events raised during that call are not
    // missed.
    QObject::connect(&dc, &DataConnection::Connected, [&](int) { event("Connected"); });
    QObject::connect(&dc, &DataConnection::QuerySent, [&](int) { event("QuerySent"); });
    QObject::connect(&dc, &DataConnection::BytesReceived,
                     [&](qint64 total, int) { event("BytesReceived " + QByteArray::number(total)); });
    QObject::connect(&dc, &DataConnection::StreamBytes, [&](int n, const QByteArray &data, int) {
        event("StreamBytes " + QByteArray::number(n));
        // Writes by the length of data, since a body may hold zero bytes; n is only reported.
        std::fwrite(data.constData(), 1, static_cast<std::size_t>(data.size()), stdout);
    });
    QObject::connect(&dc, &DataConnection::ObjectMoved,
                     [&](const QByteArray &location, int) { event("ObjectMoved " + location); });
    QObject::connect(&dc, &DataConnection::Disconnected, [&](int) {
        event("Disconnected");
        // The client reports such a close as an empty reply (the panel then
        // asks again); here it is no reply, and said so.
        if (dc.headerPending()) {
            std::fputs("keystrel-fetch: the server closed the connection before the reply header ended\n", stderr);
            std::fflush(stdout);
            QCoreApplication::exit(1);
            return;
        }
        // Runs after a failed reply code too, so the body that came with it is still written while
        // the exit code is 1.
        if (dc.DownloadType() == 1 && dc.GetBufferSize() > 0)
            std::fwrite(dc.bufferData(), 1, static_cast<std::size_t>(dc.GetBufferSize()), stdout);
        std::fflush(stdout);
        QCoreApplication::exit(failed ? 1 : 0);
    });
    QObject::connect(&dc, &DataConnection::DownloadFailed, [&](int code, int) {
        event("DownloadFailed " + QByteArray::number(code) + " " + DataConnection::FailureToString(code));
        failed = true;
        // Failure 4 lets the transfer run on to its close; the others end it.
        if (code != DataConnection::FailReplyCode) {
            // Pushes out the chunks already streamed; no exit code but 1 is possible from here.
            std::fflush(stdout);
            QCoreApplication::exit(1);
        }
    });

    dc.FetchURLString(QByteArray::fromStdString(url));
    // A failure reported inside the call finds no event loop running, and QCoreApplication::exit
    // does nothing then. Without this return, exec would start with nothing left to end it.
    if (failed && !dc.IsConnected())
        return 1;
    return app.exec();
}
