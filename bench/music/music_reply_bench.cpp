// The panel's memory when a music server sends what no music server should:
// a file list past the list cap, of tens of millions of short entries, of
// ordinary paths, or of one entry as long as the cap allows; or a current
// song whose path is tens of megabytes. The server runs in a process of its
// own (forked before the panel starts), so the figures are the panel's.
// Usage: keystrel-music-reply-bench SHAPE [COUNT]
//   short N     N entries "a<BR>" (default 40 000 000: 200 MB)
//   paths N     N distinct paths of about 160 bytes (default 1 200 000)
//   one N       one entry of N bytes (default just under the list cap)
//   current N   1 000 songs, the current one with a path of N bytes (default
//               30 000 000), playing
#include "sections/music/music_section.h"
#include "shell/app_setup.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "support/temp_dir.h"

#include "common/process_stats.h"
#include "serverlink/command_channel.h"
#include "servers/reply_caps.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace keystrel;

namespace {

// Taken from the panel's own command channel, so the fake server's framing follows any change made
// there.
const std::string kHead = serverlink::CommandChannel::replyHeader.toStdString();
const std::string kFoot = serverlink::CommandChannel::replyFooter.toStdString();

// What the fake server pretends to hold. Main fills it before the fork, so server and panel each
// have their own copy and a later change in one would not reach the other.
struct Shape
{
    std::string name;
    // Entries for "short" and "paths", but bytes for "one" and "current"; entries() turns it into
    // a number of songs.
    long long count = 0;
};

// Entry i of the file list.
std::string entry(const Shape &shape, long long i)
{
    if (shape.name == "short")
        return "a";
    // The text around the run of A's is 16 + 8 = 24 bytes, so the entry is exactly count bytes
    // long from 24 up; a smaller count gives just those 24.
    if (shape.name == "one")
        return "C:\\Music\\Folder\\" + std::string(static_cast<std::size_t>(std::max(0LL, shape.count - 24)), 'A') +
               " - x.mp3";
    // Only song 0 is long, as it is the one the polls name as current: count bytes of x plus 27
    // around them. The other 999 fall through to the ordinary paths below.
    if (shape.name == "current" && i == 0)
        return "C:\\Music\\Folder\\Long - " + std::string(static_cast<std::size_t>(shape.count), 'x') + ".mp3";
    // The song number keeps each path distinct, while folders repeat every 997 songs and three
    // songs in a row share an artist: songs 3, 4 and 5 all get artist 1.
    std::string e = "C:\\Music\\Collection\\Folder " + std::to_string(i % 997) + "\\Artist number " +
                    std::to_string(i / 3) + " - A song title of ordinary length, number " + std::to_string(i) +
                    " (live)";
    // Even the largest numbers stay below 156 characters, so this pads and never cuts the song
    // number off. With ".mp3" each path is 160 bytes.
    e.resize(156, ' ');
    return e + ".mp3";
}

// Used for both the length reply and the file list, so the two agree.
long long entries(const Shape &shape)
{
    if (shape.name == "one")
        return 1;
    if (shape.name == "current")
        return 1000;
    return shape.count;
}

// One send may take only part of the data, so the rest is offered again until nothing is left.
// MSG_NOSIGNAL turns a connection closed by the panel into a false return; a SIGPIPE would end the
// server process.
bool sendAll(int fd, const char *data, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Writes one whole reply. It carries no Content-Length, so its end is marked by serve() closing
// the connection afterwards.
void answer(int fd, const Shape &shape, const std::string &command)
{
    std::string out = "HTTP/1.0 200 OK\r\n\r\n" + kHead;
    if (command == "winamp:playlist:file:all") {
        const long long n = entries(shape);
        for (long long i = 0; i < n; ++i) {
            out += entry(shape, i);
            out += "<BR>";
            // Sent in pieces of about 256 KiB, so 40 000 000 short entries of 5 bytes pass through
            // without the server holding 200 MB. The header leaves with the first piece.
            if (out.size() >= (1 << 18)) {
                if (!sendAll(fd, out.data(), out.size()))
                    return; // the panel has what it takes
                out.clear();
            }
        }
        out += "</BODY></HTML>";
    } else {
        if (command == "winamp:playlist:length")
            out += std::to_string(entries(shape));
        else if (command == "winamp:current:num")
            out += "0";
        else if (command.rfind("winamp:current:num~", 0) == 0)
            out += shape.name == "current" ? "0<BR>PLAYING<BR>200" : "0<BR>STOPPED<BR>0";
        else if (command == "winamp:current:position")
            out += "10";
        else if (command == "cmd:getvolume")
            out += "40";
        else
            out += "ok";
        out += kFoot;
    }
    sendAll(fd, out.data(), out.size());
}

// Handles one connection at a time and never returns, so the child cannot run on into the panel's
// code in main; the SIGTERM at the end of main stops it.
[[noreturn]] void serve(int listener, const Shape &shape)
{
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // "GET http://host:port/command HTTP/1.0"
        const auto end = request.find(" HTTP/1.0");
        const auto slash = request.find('/', request.find("://") + 3);
        if (end != std::string::npos && slash < end)
            answer(fd, shape, request.substr(slash + 1, end - slash - 1));
        ::close(fd);
    }
}

void report(const char *when)
{
    std::printf("%s: resident %ld KiB, peak %ld KiB\n", when, bench::residentKiB(), bench::peakResidentKiB());
    // Flushed at once, so the figures so far are kept if a huge reply ends the process.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    Shape shape{argc > 1 ? argv[1] : "short", 0};
    // The -1 marks an unknown shape. "one" stays 1024 bytes under the cap to leave room for the
    // header, the separator and the footer.
    const long long defaults = shape.name == "short"     ? 40000000
                               : shape.name == "paths"   ? 1200000
                               : shape.name == "one"     ? servers::kMaxListReplyBytes - 1024
                               : shape.name == "current" ? 30000000
                                                         : -1;
    if (defaults < 0) {
        std::fprintf(stderr, "usage: keystrel-music-reply-bench short|paths|one|current [COUNT]\n");
        return 2;
    }
    shape.count = argc > 2 ? std::atoll(argv[2]) : defaults;

    // The server first, in its own process, before the panel has anything.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    // The port is left 0, so the system picks a free one and getsockname reads it back. Listening
    // before the fork lets the panel's first connection wait in the queue even if the child has
    // not reached accept yet.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const int port = ntohs(sa.sin_port);
    const pid_t server = ::fork();
    if (server == 0)
        serve(listener, shape);
    ::close(listener);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        shell::setUpApplication(app);
        test::TempDir dir;
        dir.write("Keystrel.ini", "[Options]\nFullScreen=0\nStartSection=2\n[Section2]\nEnabled=1\nHostName1=Bench\n"
                                  "HostIP1=127.0.0.1\nHostPort1=" + std::to_string(port) + "\n");
        shell::SectionHost host({dir.path().string(), {}, true});
        music::MusicSection *section = nullptr;
        // Connected before start(), which has to load the music view for section to be set.
        QObject::connect(&host, &shell::SectionHost::viewLoaded, [&](shell::Section s) {
            if (s == shell::Section::Music)
                section = static_cast<shell::MusicWindow *>(host.view(s))->musicSection();
        });
        const auto t0 = std::chrono::steady_clock::now();
        host.start();
        report("panel started");
        QEventLoop loop;
        bool loaded = false;
        if (section)
            QObject::connect(section, &music::MusicSection::listLoaded, [&] {
                loaded = true;
                loop.quit();
            });
        // Ends the wait after two minutes when the list never loads; loaded then tells the two
        // endings apart.
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!loaded) {
            std::fprintf(stderr, "the song list never loaded\n");
            status = 1;
        } else {
            auto *window = static_cast<shell::MusicWindow *>(host.view(shell::Section::Music));
            window->resize(1024, 768);
            window->show();
            window->grab();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%s %lld: %zu songs shown in %.0f ms; the line: \"%s\"\n", shape.name.c_str(), shape.count,
                        section->table().songCount(), ms,
                        window->control(QStringLiteral("lblNoAnswer"))->caption().toStdString().c_str());
            report("list loaded");
            // Two status polls: the current-song line written from the poll.
            QTimer::singleShot(4500, &loop, &QEventLoop::quit);
            loop.exec();
            window->grab();
            std::printf("current-song line: %lld characters\n",
                        static_cast<long long>(window->control(QStringLiteral("txtCurrentSong"))->caption().size()));
            report("after the polls");
        }
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return status;
}
