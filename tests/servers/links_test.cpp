// The house and music links over a scripted transport: the command each
// call sends, the reply cap it chooses, how it reads the answer, the
// address it makes from the settings, and the extensions asked once per
// binding.
#include "servers/house_link.h"
#include "servers/music_link.h"
#include "support/fake_transport.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace keystrel;
using namespace keystrel::servers;
using keystrel::test::FakeTransport;

namespace {

// Runs a coroutine to its end on the event loop and gives its result.
template <class T> std::optional<T> run(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto whole = [](QCoro::Task<T> t, std::optional<T> *out) -> QCoro::Task<> {
        T value = co_await std::move(t);
        *out = std::move(value);
    };
    QCoro::Task<> running = whole(std::move(task), &result);
    test::waitUntil([&] { return result.has_value(); });
    return result;
}

constexpr serverlink::ReplyCap kStatusCap{4 * 1024, false, 1024};
constexpr serverlink::ReplyCap kAnswerCap{64 * 1024, false, 1024};

} // namespace

// Each house call: what it sends, its cap, and what it makes of the answer.
TEST(HouseLink, EachCallSendsItsCommandWithItsCapAndReadsTheAnswer)
{
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<QByteArray>(HouseLink &)> call;
        QByteArray answer;
        QByteArray command;
        QByteArray result;
    };
    const auto text = [](QCoro::Task<int> t) -> QCoro::Task<QByteArray> {
        const int n = co_await std::move(t);
        co_return QByteArray::number(n);
    };
    const auto taken = [](QCoro::Task<bool> t) -> QCoro::Task<QByteArray> {
        const bool yes = co_await std::move(t);
        co_return yes ? QByteArray("taken") : QByteArray("refused");
    };
    const std::vector<Case> cases = {
        {"state on", [](HouseLink &l) { return l.state("A1"); }, "on", "stA1", "on"},
        {"state of another word", [](HouseLink &l) { return l.state("A1"); }, "dim", "stA1", "unknown"},
        {"a button's own command", [](HouseLink &l) { return l.send("LIGHTS-ON"); }, "ok", "LIGHTS-ON", "ok"},
        {"none is shown as asked", [](HouseLink &l) { return l.send("weather"); }, "none", "weather", "?"},
        {"event", [](HouseLink &l) { return l.runEvent("Movie night"); }, "ok", "evMovie night", "ok"},
        {"device count", [text](HouseLink &l) { return text(l.deviceCount()); }, "12", "device:count", "12"},
        {"device count past the bound", [text](HouseLink &l) { return text(l.deviceCount()); }, "99999", "device:count",
         "10000"},
        {"event count of none", [text](HouseLink &l) { return text(l.eventCount()); }, "none", "et:count", "0"},
        {"device location", [](HouseLink &l) { return l.deviceField(protocol::house::DeviceField::Location, 3); },
         "Hall", "device:location:3", "Hall"},
        {"event name", [](HouseLink &l) { return l.eventName(2); }, "Away", "et:name:2", "Away"},
        {"set level", [taken](HouseLink &l) { return taken(l.setLevel("A1", 40)); }, "ok", "keystrel:setlevel:A1:40",
         "taken"},
        {"set colour temperature", [taken](HouseLink &l) { return taken(l.setColorTemp("A1", 2700)); }, "ok",
         "keystrel:setcolortemp:A1:2700", "taken"},
    };
    for (const Case &c : cases) {
        auto *fake = new FakeTransport;
        HouseLink link(fake);
        fake->answer(c.command, c.answer);
        EXPECT_EQ(run(c.call(link)), std::optional<QByteArray>(c.result)) << c.name;
        ASSERT_EQ(fake->sent().size(), 1u) << c.name;
        EXPECT_EQ(fake->sent()[0].command, c.command) << c.name;
        EXPECT_EQ(fake->sent()[0].cap, kAnswerCap) << c.name;
    }
}

// A set the server refuses with "error" is its answer: asked once, not
// repeated without end, and the link goes on with the next request.
TEST(HouseLink, ARefusedSetIsAskedOnceAndTheNextRequestGoes)
{
    auto *fake = new FakeTransport;
    HouseLink link(fake);
    fake->answer("keystrel:setlevel:A1:40", "error");
    fake->answer("stA1", "on");
    EXPECT_EQ(run(link.setLevel("A1", 40)), std::optional<bool>(false));
    EXPECT_EQ(run(link.state("A1")), std::optional<QByteArray>("on"));
    EXPECT_EQ(fake->count("keystrel:setlevel:A1:40"), 1);
}

TEST(HouseLink, LightValuesAndCapsAreReadWithTheirBounds)
{
    auto *fake = new FakeTransport;
    HouseLink link(fake);
    fake->answer("keystrel:level:A1", "40");
    fake->answer("keystrel:level:B2", "140");
    fake->answer("keystrel:colortemp:A1", "unknown");
    fake->answer("keystrel:caps:A1", "level<BR>colortemp:2200:6500");
    EXPECT_EQ(run(link.level("A1")), std::optional<std::optional<int>>(40));
    EXPECT_EQ(run(link.level("B2")), std::make_optional(std::optional<int>()));
    EXPECT_EQ(run(link.colorTemp("A1")), std::make_optional(std::optional<int>()));
    const std::optional<protocol::LightCaps> caps = run(link.caps("A1"));
    ASSERT_TRUE(caps);
    EXPECT_EQ(*caps, (protocol::LightCaps{true, true, 2200, 6500}));
}

// The extensions are asked once per binding: a second call is answered
// from the first answer, another server is asked again, and an error is
// an answer of none (not asked again without end).
TEST(Links, ExtensionsAreAskedOncePerBinding)
{
    auto *fake = new FakeTransport;
    HouseLink link(fake);
    link.bindUrl("http://127.0.0.1:1/");
    fake->answer("keystrel:features", "level<BR>colortemp");
    const std::optional<protocol::Features> first = run(link.features());
    const std::optional<protocol::Features> again = run(link.features());
    ASSERT_TRUE(first && again);
    EXPECT_TRUE(first->level && first->colortemp);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(fake->count("keystrel:features"), 1);

    link.bindUrl("http://127.0.0.1:2/");
    fake->answer("keystrel:features", "none");
    const std::optional<protocol::Features> other = run(link.features());
    ASSERT_TRUE(other);
    EXPECT_EQ(*other, protocol::Features{});
    EXPECT_EQ(fake->count("keystrel:features"), 2);

    auto *musicFake = new FakeTransport;
    MusicLink music(musicFake);
    musicFake->answer("keystrel:features", "cover<BR>seek");
    const std::optional<protocol::Features> musicFeatures = run(music.features());
    ASSERT_TRUE(musicFeatures);
    EXPECT_TRUE(musicFeatures->cover && musicFeatures->seek);
    EXPECT_FALSE(musicFeatures->level);
}

TEST(Links, AddressesComeFromTheSettings)
{
    const test::TempDir dir;
    const std::string ini = dir.write("Keystrel.ini", "[Options]\nHostName=10.0.0.5\nHostPort=8889\n"
                                                      "[Section2]\nHostIP2=10.0.0.6\nHostPort2=8890\n");
    EXPECT_EQ(HouseLink::urlFromSettings(ini), QByteArray("http://10.0.0.5:8889/"));
    EXPECT_EQ(MusicLink::urlFromSettings(ini, 2), QByteArray("http://10.0.0.6:8890/"));
    // Absent keys: the defaults each reader has always had.
    EXPECT_EQ(MusicLink::urlFromSettings(ini, 1), QByteArray("http://192.168.1.10:8888/"));
    const std::string bare = dir.write("bare.ini", "");
    EXPECT_EQ(HouseLink::urlFromSettings(bare), QByteArray("http://err:8888/"));

    auto *fake = new FakeTransport;
    MusicLink music(fake);
    music.bind(ini, 2);
    EXPECT_EQ(fake->baseUrl(), QByteArray("http://10.0.0.6:8890/"));
    EXPECT_EQ(music.hostAndPort(), QByteArray("10.0.0.6:8890"));
}

// Each music call: what it sends and the cap it chooses; the file list is a
// list capped where the caller says, read in larger pieces, and says when it
// was cut.
TEST(MusicLink, EachCallSendsItsCommandWithItsCap)
{
    auto *fake = new FakeTransport;
    MusicLink link(fake);
    fake->answer("winamp:playlist:length", "3.5");
    fake->answer("winamp:playlist:file:all", "a<BR>b<BR>");
    fake->answer("winamp:current:num", "1");
    fake->answer("winamp:current:num~winamp:current:status~winamp:current:length", "1<BR>PLAYING<BR>200");
    fake->answer("winamp:current:position", "12");
    fake->answer("winamp:pause", "1");
    fake->answer("keystrel:seek:30", "1");

    EXPECT_EQ(run(link.playlistLength()), std::optional<int>(4)); // halves to even
    fake->cutNext();
    const std::optional<MusicLink::FileList> files = run(link.playlistFiles(1000));
    ASSERT_TRUE(files);
    EXPECT_EQ(files->text, QByteArray("a<BR>b<BR>"));
    EXPECT_TRUE(files->cut);
    EXPECT_EQ(run(link.currentSong()), std::optional<QByteArray>("1"));
    EXPECT_EQ(run(link.status()), std::optional<QByteArray>("1<BR>PLAYING<BR>200"));
    EXPECT_EQ(run(link.position()), std::optional<QByteArray>("12"));
    EXPECT_EQ(run(link.command("winamp:pause")), std::optional<QByteArray>("1"));
    EXPECT_EQ(run(link.seek(30)), std::optional<QByteArray>("1"));

    const std::vector<FakeTransport::Sent> &sent = fake->sent();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[0].cap, kStatusCap);
    EXPECT_EQ(sent[1].cap, (serverlink::ReplyCap{1000, true, 2048}));
    for (std::size_t i : {2u, 3u, 4u, 5u})
        EXPECT_EQ(sent[i].cap, kStatusCap) << sent[i].command.constData();
    EXPECT_EQ(sent[6].cap, kAnswerCap);
}

// A request ended while in line is never sent; one ended while it runs
// answers nothing and the next goes.
TEST(MusicLink, EndingARequestReachesThatRequestAlone)
{
    auto *fake = new FakeTransport;
    MusicLink link(fake);
    fake->answer("winamp:current:position", "5");
    MusicLink::RequestId lengthId = 0, numberId = 0;
    std::optional<int> length;
    std::optional<QByteArray> number, position;
    auto asLength = [](MusicLink &l, MusicLink::RequestId *id, std::optional<int> *out) -> QCoro::Task<> {
        const int n = co_await l.playlistLength(id);
        *out = n;
    };
    auto asText = [](QCoro::Task<QByteArray> t, std::optional<QByteArray> *out) -> QCoro::Task<> {
        QByteArray a = co_await std::move(t);
        *out = a;
    };
    QCoro::Task<> a = asLength(link, &lengthId, &length);
    QCoro::Task<> b = asText(link.currentSong(&numberId), &number);
    QCoro::Task<> c = asText(link.position(), &position);
    ASSERT_TRUE(test::waitUntil([&] { return fake->held().has_value(); }));
    EXPECT_TRUE(link.busy());
    link.endRequest(numberId); // in line
    link.endCurrentRequest(); // the held length
    ASSERT_TRUE(test::waitUntil([&] { return length && number && position; }));
    EXPECT_EQ(*length, 0);
    EXPECT_EQ(*number, QByteArray());
    EXPECT_EQ(*position, QByteArray("5"));
    EXPECT_EQ(fake->count("winamp:current:num"), 1); // logged, never answered
}

// Takes a task's result when it comes, without waiting for it here.
template <class T> QCoro::Task<> into(QCoro::Task<T> task, std::optional<T> *out)
{
    T value = co_await std::move(task);
    *out = std::move(value);
}

// A view that goes ends what it asked through its link: the running request
// and those in line answer nothing, those in line are never sent, and an
// extensions question ended so is asked again later rather than kept as an
// answer of none.
TEST(Links, EndingTheRequestsEndsEveryOneTheLinkMadeAndKeepsNoExtensions)
{
    auto *houseFake = new FakeTransport; // answers nothing by itself
    HouseLink house(houseFake);
    house.bindUrl("http://127.0.0.1:1/");
    std::optional<QByteArray> state, press;
    std::optional<protocol::Features> features;
    QCoro::Task<> a = into(house.state("A1"), &state);
    QCoro::Task<> b = into(house.send("exA1on"), &press);
    QCoro::Task<> c = into(house.features(), &features);
    ASSERT_EQ(houseFake->held(), QByteArray("stA1"));
    house.endRequests();
    ASSERT_TRUE(test::waitUntil([&] { return state && press && features; }));
    EXPECT_EQ(*state, QByteArray("unknown"));
    EXPECT_EQ(*press, QByteArray());
    EXPECT_EQ(*features, protocol::Features{});
    EXPECT_FALSE(houseFake->busy()); // neither in line ever ran
    houseFake->answer("keystrel:features", "level");
    const std::optional<protocol::Features> asked = run(house.features());
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->level);
    EXPECT_EQ(houseFake->count("keystrel:features"), 2);

    auto *musicFake = new FakeTransport;
    MusicLink music(musicFake);
    std::optional<QByteArray> number;
    std::optional<MusicLink::FileList> files;
    MusicLink::RequestId numberId = 0, filesId = 0;
    QCoro::Task<> d = into(music.currentSong(&numberId), &number);
    QCoro::Task<> e = into(music.playlistFiles(1000, &filesId), &files);
    // The caller's identities are still written, for endRequest.
    EXPECT_NE(numberId, 0u);
    EXPECT_NE(filesId, 0u);
    EXPECT_EQ(musicFake->currentRequest(), numberId);
    music.endRequests();
    ASSERT_TRUE(test::waitUntil([&] { return number && files; }));
    EXPECT_EQ(*number, QByteArray());
    EXPECT_EQ(files->text, QByteArray());
    EXPECT_FALSE(musicFake->busy());
    // A request made afterwards goes as ever.
    musicFake->answer("winamp:current:num", "3");
    EXPECT_EQ(run(music.currentSong()), std::optional<QByteArray>("3"));
}

// Its user going, the link ends every request it still has out, running
// or in line, the extensions question among them, so a server that is down
// cannot hold the link for the next user; a request of another user of the
// transport is left alone, and the link answers again at once.
TEST(MusicLink, EndingTheRequestsEndsEveryOneOfTheLinkAndNoOther)
{
    auto *fake = new FakeTransport;
    MusicLink link(fake);
    std::vector<std::optional<QByteArray>> answers(4);
    std::optional<protocol::Features> features;
    std::optional<QByteArray> other;
    auto textInto = [](QCoro::Task<QByteArray> t, std::optional<QByteArray> *out) -> QCoro::Task<> {
        QByteArray a = co_await std::move(t);
        *out = a;
    };
    auto featuresInto = [](MusicLink &l, std::optional<protocol::Features> *out) -> QCoro::Task<> {
        const protocol::Features f = co_await l.features();
        *out = f;
    };
    // The script holds everything: the server says nothing.
    fake->setScript([](const QByteArray &) { return std::optional<QByteArray>(); });
    QCoro::Task<> a = textInto(link.status(), &answers[0]);
    QCoro::Task<> b = textInto(link.command("winamp:play"), &answers[1]);
    QCoro::Task<> c = featuresInto(link, &features);
    QCoro::Task<> d = textInto(link.position(), &answers[2]);
    QCoro::Task<> e = textInto(fake->request("stA1", kAnswerCap), &other);
    ASSERT_TRUE(test::waitUntil([&] { return fake->held().has_value(); }));
    link.endRequests();
    ASSERT_TRUE(test::waitUntil([&] { return answers[0] && answers[1] && answers[2] && features; }));
    EXPECT_EQ(*answers[0], QByteArray());
    EXPECT_EQ(*answers[1], QByteArray());
    EXPECT_EQ(*answers[2], QByteArray());
    EXPECT_EQ(*features, protocol::Features{});
    // Only the other user's request is left, now the one that runs.
    ASSERT_TRUE(test::waitUntil([&] { return fake->held() == std::optional<QByteArray>("stA1"); }));
    EXPECT_FALSE(other.has_value());
    EXPECT_TRUE(fake->answerHeld("on"));
    ASSERT_TRUE(test::waitUntil([&] { return other.has_value(); }));
    EXPECT_EQ(*other, QByteArray("on"));

    fake->setScript({});
    fake->answer("winamp:current:position", "7");
    link.endRequests(); // nothing out: nothing to end
    QCoro::Task<> f = textInto(link.position(), &answers[3]);
    ASSERT_TRUE(test::waitUntil([&] { return answers[3].has_value(); }));
    EXPECT_EQ(*answers[3], QByteArray("7"));
}

TEST(MusicLink, ACoverIsFetchedBesideTheCommandsBySongNumberFromOne)
{
    auto *fake = new FakeTransport;
    MusicLink link(fake);
    fake->setFile("cover/3", "PNGBYTES");
    EXPECT_EQ(run(link.cover(2)), std::optional<QByteArray>("PNGBYTES"));
    EXPECT_EQ(run(link.cover(0)), std::optional<QByteArray>(QByteArray()));
    EXPECT_EQ(fake->fetched(), (std::vector<QByteArray>{"cover/3", "cover/1"}));
    EXPECT_TRUE(fake->sent().empty());
}
