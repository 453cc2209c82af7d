// The download client against real servers started on loopback: nginx for
// the HTTP replies, tinyproxy as HTTP proxy, danted for SOCKS4/5, microsocks
// for SOCKS5 user/password and OpenSSH's dynamic forwarding for SOCKS4a.
// None of these tests may be skipped: a missing program fails them.
#include "event_log.h"
#include "peers.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sys/prctl.h>

using namespace keystrel;
using namespace keystrel::serverlink;
using namespace keystrel::test;
using Strings = std::vector<std::string>;

namespace {

// Owns the server processes, their ports and the folder with their files. A start function picks a
// port, writes what configuration the server needs, spawns it and returns true only once the port
// accepts connections.
struct Peers
{
    // danted's helpers outlive their master by a moment; as their reaper,
    // this process can collect them instead of leaving zombies behind.
    Peers() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    // Stops the peers in the reverse order of their start, the ssh client before its sshd. Only
    // then are leftover children collected: waitpid(-1) takes any child, so running it earlier
    // could take the exit status that stop() waits for.
    ~Peers()
    {
        for (ChildProcess *p : {&ssh, &sshd, &microsocks, &danted, &tinyproxy, &nginx})
            p->stop();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        // A negative result means no children are left; zero means some still run, so it waits 20
        // ms; a collected child leads straight to the next try. After three seconds it gives up.
        while (std::chrono::steady_clock::now() < deadline) {
            const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
            if (pid < 0)
                break;
            if (pid == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    TempDir dir;
    ChildProcess nginx, tinyproxy, danted, microsocks, sshd, ssh;
    int http = 0, httpProxy = 0, dante = 0, micro = 0, sshPort = 0, sshSocks = 0;
    // Tests rely on this text being 17 bytes long: the fetch tool must report "BytesReceived 17",
    // and resuming at 6 must give "from nginx\n".
    std::string small = "hello from nginx\n";
    std::string large;

    std::string path(const std::string &name) const { return dir.file(name); }

    bool startNginx()
    {
        http = freePort();
        dir.write("www/file.txt", small);
        // Adds whole lines until the body has at least 300000 bytes. The line numbers make lost,
        // repeated or swapped pieces show up in a comparison.
        for (int i = 0; large.size() < 300000; ++i)
            large += "line " + std::to_string(i) + " of a body that arrives in many reads\n";
        dir.write("www/large.txt", large);
        std::filesystem::create_directories(dir.path() / "tmp");
        const std::string d = dir.path().string();
        // With no daemon and no master process, nginx keeps the PID that ChildProcess started, so
        // stop() reaches it. The redirects differ on purpose: /moved and /found send an absolute
        // Location, /relative only the path.
        dir.write("nginx.conf", "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d + "/nginx.pid;\n"
                  "error_log " + d + "/nginx-error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                  "  client_body_temp_path " + d + "/tmp;\n  proxy_temp_path " + d + "/tmp;\n  fastcgi_temp_path " + d +
                  "/tmp;\n  uwsgi_temp_path " + d + "/tmp;\n  scgi_temp_path " + d + "/tmp;\n  server {\n"
                  "    listen 127.0.0.1:" + std::to_string(http) + ";\n    root " + d + "/www;\n"
                  "    location = /moved { return 301 /file.txt; }\n    location = /found { return 302 /file.txt; }\n"
                  "    location = /relative { absolute_redirect off; return 302 /file.txt; }\n  }\n}\n");
        // requireProgram records a failure but still returns the path, so a missing program also
        // makes start() return false, and the wait for the port is skipped.
        return nginx.start({requireProgram("/usr/sbin/nginx"), "-p", d, "-c", path("nginx.conf"), "-e",
                            path("nginx-error.log")}, path("nginx.out"))
               && waitForPort(http);
    }

    bool startTinyproxy()
    {
        httpProxy = freePort();
        dir.write("tinyproxy.conf", "Port " + std::to_string(httpProxy) + "\nListen 127.0.0.1\nTimeout 30\nPidFile \"" +
                  path("tinyproxy.pid") + "\"\nLogFile \"" + path("tinyproxy.log") + "\"\nMaxClients 20\nAllow 127.0.0.1\n");
        // The -d option keeps tinyproxy in the foreground, so the PID held here remains that of
        // the proxy.
        return tinyproxy.start({requireProgram("/usr/bin/tinyproxy"), "-d", "-c", path("tinyproxy.conf")},
                               path("tinyproxy.out"))
               && waitForPort(httpProxy);
    }

    // One port serves both SOCKS4 and SOCKS5 without credentials, and only the connect command is
    // allowed.
    bool startDanted()
    {
        dante = freePort();
        // Running as root: both privilege users are root, as "nobody" could
        // not read the test's private folder.
        dir.write("danted.conf", "logoutput: " + path("danted.log") + "\ninternal: 127.0.0.1 port = " +
                  std::to_string(dante) + "\nexternal: 127.0.0.1\nsocksmethod: none\nclientmethod: none\n"
                  "user.privileged: root\nuser.unprivileged: root\n"
                  "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                  "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n");
        return danted.start({requireProgram("/usr/sbin/danted"), "-f", path("danted.conf"), "-p", path("danted.pid"), "-N", "1"},
                            path("danted.out"))
               && waitForPort(dante);
    }

    bool startMicrosocks()
    {
        micro = freePort();
        // User and password must match those in ThroughProxies and FetchToolEventsAndExitStatus. A
        // client that offers no credentials is turned away during the choice of method.
        return microsocks.start({requireProgram("/usr/bin/microsocks"), "-i", "127.0.0.1", "-p", std::to_string(micro),
                                 "-u", "alice", "-P", "secret"}, path("microsocks.out"))
               && waitForPort(micro);
    }

    // Builds a SOCKS proxy from two processes: an sshd on sshPort, and an ssh client that logs in
    // to it and listens on sshSocks. The server must accept connections before the client starts.
    bool startSsh()
    {
        sshPort = freePort();
        sshSocks = freePort();
        const std::string keygen = requireProgram("/usr/bin/ssh-keygen");
        // Creates two keys, one for the server and one for the login. The empty passphrases keep
        // ssh-keygen and ssh from asking for input.
        if (std::system((keygen + " -q -t ed25519 -N '' -f " + path("hostkey") + " && " + keygen +
                         " -q -t ed25519 -N '' -f " + path("id")).c_str()) != 0)
            return false;
        dir.write("authorized_keys", readFile(path("id.pub")));
        // StrictModes is off so that sshd does not reject the key file over the permissions of the
        // test's folder. Root may log in by key only, which is how the client below connects.
        dir.write("sshd_config", "Port " + std::to_string(sshPort) + "\nListenAddress 127.0.0.1\nHostKey " +
                  path("hostkey") + "\nPidFile " + path("sshd.pid") + "\nAuthorizedKeysFile " + path("authorized_keys") +
                  "\nStrictModes no\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                  "KbdInteractiveAuthentication no\nUsePAM no\nAllowTcpForwarding yes\n");
        // sshd insists on its privilege separation folder.
        std::filesystem::create_directories("/run/sshd");
        // With -D sshd stays in the foreground under the PID held here, and -e sends its messages
        // to standard error and so to sshd.log.
        if (!sshd.start({requireProgram("/usr/sbin/sshd"), "-f", path("sshd_config"), "-D", "-e"}, path("sshd.log"))
            || !waitForPort(sshPort))
            return false;
        // The user's own ssh configuration and known hosts are left out, as the host key is new in
        // each run. BatchMode prevents prompts, and ExitOnForwardFailure ends ssh if it cannot
        // listen on sshSocks.
        return ssh.start({requireProgram("/usr/bin/ssh"), "-F", "/dev/null", "-D", "127.0.0.1:" + std::to_string(sshSocks),
                          "-N", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                          "UserKnownHostsFile=/dev/null", "-o", "ExitOnForwardFailure=yes", "-i", path("id"), "-p",
                          std::to_string(sshPort), "root@127.0.0.1"}, path("ssh.log"))
               && waitForPort(sshSocks);
    }
};

// Shared by the tests of the suite, as starting the servers for each one would be slow; null
// before the suite's set-up and after its tear-down.
Peers *peers = nullptr;

class RealPeers : public ::testing::Test
{
protected:
    // An ASSERT leaves this function at the first peer that fails, so the later ones are not
    // started. The log files are read only when the check fails.
    static void SetUpTestSuite()
    {
        peers = new Peers;
        ASSERT_TRUE(peers->startNginx()) << readFile(peers->path("nginx-error.log"));
        ASSERT_TRUE(peers->startTinyproxy()) << readFile(peers->path("tinyproxy.out"));
        ASSERT_TRUE(peers->startDanted()) << readFile(peers->path("danted.out"));
        ASSERT_TRUE(peers->startMicrosocks());
        ASSERT_TRUE(peers->startSsh()) << readFile(peers->path("sshd.log")) << readFile(peers->path("ssh.log"));
    }
    static void TearDownTestSuite()
    {
        delete peers;
        peers = nullptr;
    }
    void SetUp() override
    {
        // ssh is started last, so if it runs, the others came up too. FAIL in SetUp keeps the test
        // body from running and using a null pointer.
        if (!peers || !peers->ssh.running())
            FAIL() << "the peers did not start";
    }
    std::string url(const std::string &path, const std::string &host = "127.0.0.1") const
    {
        return "http://" + host + ":" + std::to_string(peers->http) + path;
    }
};

// Settings for one download; the defaults mean a direct fetch of the whole file. Designated
// initializers must name the fields in the order declared here, so moving a field breaks the
// callers.
struct Fetch
{
    std::string url{};
    int proxyType = 0;
    int proxyPort = 0;
    bool remoteDns = false;
    int auth = 0;
    std::string user{};
    std::string pass{};
    int packetSize = 1024;
    bool autoRedirect = true;
    // Offset of the first byte wanted; 0 turns resuming off.
    int resume = 0;
};

struct Outcome
{
    Strings milestones;
    std::string body;
    int httpReply = 0;
    int received = 0;
    int length = 0;
};

// Runs one download to its end on a fresh connection and copies the results out, as the connection
// is gone when this returns.
Outcome fetch(const Fetch &f)
{
    serverlink::DataConnection dc;
    EventLog log(dc);
    dc.setDownloadType(1);
    dc.setPacketSize(f.packetSize);
    dc.setAutoRedirect(f.autoRedirect);
    dc.setUseResume(f.resume > 0);
    dc.setResumeFrom(f.resume);
    if (f.proxyType) {
        dc.setProxyType(f.proxyType);
        dc.setProxyHostname("127.0.0.1");
        dc.setProxyPort(f.proxyPort);
        dc.setProxyUseRemoteDNS(f.remoteDns);
        dc.setProxyAuthentication(f.auth);
        dc.setProxyUsername(QByteArray::fromStdString(f.user));
        dc.setProxyPassword(QByteArray::fromStdString(f.pass));
    }
    dc.FetchURLString(QByteArray::fromStdString(f.url));
    Outcome o;
    // The extra first entry makes the comparison of milestones fail and shows the reason, while
    // the events seen so far still follow it.
    if (!log.waitEnd(15000))
        o.milestones.push_back("timeout");
    runFor(30);
    for (const auto &m : log.milestones())
        o.milestones.push_back(m);
    o.body = dc.GetBufferAsString().toStdString();
    o.httpReply = dc.HTTPReply();
    o.received = dc.ReceivedBytes();
    o.length = dc.DownloadLength();
    return o;
}

// ThroughProxies looks at the last entry: a list that ends in "Disconnected" means that a body
// must have arrived.
const Strings ok{"Connected", "QuerySent", "Disconnected"};
// A followed redirect sends a second request on a new connection, with no
// second Connected.
const Strings redirected{"Connected", "QuerySent", "QuerySent", "Disconnected"};

} // namespace

TEST_F(RealPeers, NginxReplies)
{
    const std::string &s = peers->small;
    // The same results are expected for each packet size, so they must not depend on how a reply
    // is cut up.
    for (int packet : {1, 7, 1024}) {
        SCOPED_TRACE("packet size " + std::to_string(packet));
        auto o = fetch({.url = url("/file.txt"), .packetSize = packet});
        EXPECT_EQ(o.milestones, ok);
        EXPECT_EQ(o.body, s);
        EXPECT_EQ(o.httpReply, 200);
        EXPECT_EQ(o.length, static_cast<int>(s.size()));

        // Resuming at 6 skips "hello ", so the body has 11 bytes, yet the received count and the
        // length both cover the full 17.
        o = fetch({.url = url("/file.txt"), .packetSize = packet, .resume = 6});
        EXPECT_EQ(o.milestones, ok);
        EXPECT_EQ(o.httpReply, 206);
        EXPECT_EQ(o.body, s.substr(6));
        EXPECT_EQ(o.received, static_cast<int>(s.size()));
        EXPECT_EQ(o.length, static_cast<int>(s.size()));

        for (const char *path : {"/moved", "/found", "/relative"}) {
            o = fetch({.url = url(path), .packetSize = packet});
            EXPECT_EQ(o.milestones, redirected) << path;
            EXPECT_EQ(o.body, s) << path;
        }
        // When redirects are not followed, the client reports the target as the server sent it: a
        // full URL for /moved, but a bare path for /relative.
        o = fetch({.url = url("/moved"), .packetSize = packet, .autoRedirect = false});
        EXPECT_EQ(o.milestones, (Strings{"Connected", "QuerySent", "ObjectMoved " + url("/file.txt"), "Disconnected"}));
        EXPECT_EQ(o.httpReply, 301);
        o = fetch({.url = url("/relative"), .packetSize = packet, .autoRedirect = false});
        EXPECT_EQ(o.milestones, (Strings{"Connected", "QuerySent", "ObjectMoved /file.txt", "Disconnected"}));

        // After an HTTP error the connection still ends with "Disconnected"; a refusal by a proxy
        // ends with "DownloadFailed" instead.
        o = fetch({.url = url("/nothing"), .packetSize = packet});
        EXPECT_EQ(o.milestones, (Strings{"Connected", "QuerySent", "DownloadFailed 4", "Disconnected"}));
        EXPECT_EQ(o.httpReply, 404);
    }
    auto o = fetch({.url = url("/large.txt"), .packetSize = 4096});
    EXPECT_EQ(o.milestones, ok);
    // A plain comparison keeps a mismatch from printing two bodies of 300000 bytes.
    EXPECT_TRUE(o.body == peers->large);
}

TEST_F(RealPeers, ThroughProxies)
{
    const std::string &large = peers->large;
    // Built inside the test because the ports are known only once the peers have started.
    struct Case
    {
        const char *name;
        Fetch fetch;
        Strings milestones;
    } cases[] = {
        {"tinyproxy", {.url = url("/large.txt"), .proxyType = 1, .proxyPort = peers->httpProxy}, ok},
        {"tinyproxy, relative redirect", {.url = url("/relative"), .proxyType = 1, .proxyPort = peers->httpProxy}, redirected},
        {"danted socks4", {.url = url("/large.txt"), .proxyType = 2, .proxyPort = peers->dante}, ok},
        {"danted socks5", {.url = url("/large.txt"), .proxyType = 3, .proxyPort = peers->dante}, ok},
        {"danted socks5 remote name", {.url = url("/large.txt"), .proxyType = 3, .proxyPort = peers->dante, .remoteDns = true}, ok},
        {"danted refuses socks4a", {.url = url("/large.txt", "localhost"), .proxyType = 2, .proxyPort = peers->dante, .remoteDns = true},
         {"Connected", "DownloadFailed 8"}},
        {"microsocks user/password", {.url = url("/large.txt"), .proxyType = 3, .proxyPort = peers->micro, .auth = 2,
                                      .user = "alice", .pass = "secret"}, ok},
        {"microsocks wrong password", {.url = url("/large.txt"), .proxyType = 3, .proxyPort = peers->micro, .auth = 2,
                                       .user = "alice", .pass = "wrong"}, {"Connected", "DownloadFailed 10"}},
        {"microsocks wants a password", {.url = url("/large.txt"), .proxyType = 3, .proxyPort = peers->micro},
         {"Connected", "DownloadFailed 9"}},
        {"ssh socks4a", {.url = url("/large.txt", "localhost"), .proxyType = 2, .proxyPort = peers->sshSocks, .remoteDns = true}, ok},
        {"ssh socks4a refused", {.url = "http://localhost:1/x", .proxyType = 2, .proxyPort = peers->sshSocks, .remoteDns = true},
         {"Connected", "DownloadFailed 8"}},
    };
    for (const auto &c : cases) {
        for (int packet : {1, 13, 8192}) {
            SCOPED_TRACE(std::string(c.name) + ", packet size " + std::to_string(packet));
            // A copy, so that the changes for one packet size do not carry over to the next.
            Fetch f = c.fetch;
            f.packetSize = packet;
            // One byte at a time would be slow for the large file, so the small one takes its
            // place. The host is kept: "localhost" must still reach the proxy as a name, or the
            // case would no longer test remote lookup.
            if (packet == 1 && f.url.find("large") != std::string::npos)
                f.url = url("/file.txt", f.url.find("localhost") != std::string::npos ? "localhost" : "127.0.0.1");
            const auto o = fetch(f);
            EXPECT_EQ(o.milestones, c.milestones);
            if (c.milestones.back() == "Disconnected") {
                // Looks at f.url and not at the case's own URL, as the file may have been swapped
                // above. The relative redirect has no "large" in its URL and so expects the small
                // body.
                EXPECT_TRUE(o.body == (f.url.find("large") != std::string::npos ? large : peers->small));
            }
        }
    }
}

// The tool writes the body to standard output and the events to standard error, so each is checked
// apart. Its exit status is 0 for success, 1 for a failed download and 2 for wrong usage.
TEST_F(RealPeers, FetchToolEventsAndExitStatus)
{
    const std::string err = peers->path("fetch.err");
    auto r = runProgram("keystrel-fetch", {"--events", url("/file.txt")}, err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, peers->small);
    EXPECT_EQ(readFile(err), "Connected\nQuerySent\nBytesReceived 17\nDisconnected\n");

    r = runProgram("keystrel-fetch", {"--events", "--no-redirect", url("/relative")}, err);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(readFile(err).find("ObjectMoved /file.txt\n"), std::string::npos);

    r = runProgram("keystrel-fetch", {"--events", url("/nothing")}, err);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(readFile(err).find("DownloadFailed 4 The server didn't reply with a 200 or 206 reply code.\n"), std::string::npos);

    const std::string out = peers->path("out.txt");
    // Reaching the limit counts as success: the file holds just "hello", the first 5 of 17 bytes.
    r = runProgram("keystrel-fetch", {"--output", out, "--max", "5", url("/file.txt")}, err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(out), peers->small.substr(0, 5));

    ::setenv("KEYSTREL_PROXY_PASSWORD", "secret", 1);
    // The proxy URL names only the user; the password comes from the environment, which is set for
    // this one run.
    r = runProgram("keystrel-fetch", {"--events", "--stream", "--proxy", "socks5://alice@127.0.0.1:" + std::to_string(peers->micro),
                                      url("/file.txt")}, err);
    ::unsetenv("KEYSTREL_PROXY_PASSWORD");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, peers->small);
    // The password must not turn up in what the tool reports.
    EXPECT_EQ(readFile(err).find("secret"), std::string::npos);

    r = runProgram("keystrel-fetch", {"--proxy", "socks4a://127.0.0.1:" + std::to_string(peers->dante), url("/file.txt", "localhost")}, err);
    EXPECT_EQ(r.status, 1);

    // In turn: no arguments, an option without its value, an unknown option, a proxy scheme that
    // is not supported, and a password given on the command line.
    for (const std::vector<std::string> &bad : {std::vector<std::string>{}, {"--max"}, {"--bogus", url("/")},
                                                {"--proxy", "ftp://x:1", url("/")}, {"--password", "pw", url("/")}}) {
        EXPECT_EQ(runProgram("keystrel-fetch", bad).status, 2);
    }
    // An https URL is well-formed usage but cannot be fetched, so the status is 1 and not 2.
    EXPECT_EQ(runProgram("keystrel-fetch", {"https://127.0.0.1/"}).status, 1);
}
