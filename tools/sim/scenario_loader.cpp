// Scenario file reader of the simulated house.
#include "scenario_loader.h"

#include "faults.h"
#include "playlist.h"
#include "protocol/extensions.h"
#include "protocol/music_commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string_view>

namespace keystrel::sim {

namespace {

// Turns a JSON scenario into checked structures for the house and the music servers, or into one
// error message. Small readers for text, numbers, lists and objects throw this exception with the
// place of the fault, and the builders for house, music and faults are made of them. parseScenario
// catches it and adds the checks that span servers; loadScenario wraps that with file access and
// then reads the cover pictures. Callers outside therefore see an empty result and an error text,
// not this exception.
struct BadScenario : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Numbers are accepted too, so a device code may be written 12 as well as "12". A missing key
// arrives as an undefined value and throws, which is how required fields are enforced.
std::string text(const QJsonValue &v, const std::string &what)
{
    if (v.isString())
        return v.toString().toStdString();
    if (v.isDouble())
        return QString::number(v.toDouble()).toStdString();
    throw BadScenario(what + " must be text");
}

// Twelve digits keep limits readable in messages: 1000000000 is shown in full, where the default
// of six digits would give 1e+09.
std::string shown(double v)
{
    return QString::number(v, 'g', 12).toStdString();
}

// A number within [low, high]; anything outside is refused with the range.
double number(const QJsonObject &o, const char *key, double def, const std::string &where, double low,
              double high)
{
    QJsonValue v = o.value(QLatin1String(key));
    // A missing key and an explicit null both mean "not given" and take def as it stands; the
    // range test applies to given values.
    if (v.isUndefined() || v.isNull())
        return def;
    if (!v.isDouble())
        throw BadScenario(where + "." + key + " must be a number");
    const double d = v.toDouble();
    // Written as a negated "inside" test so that a value that compares false with everything is
    // refused too.
    if (!(d >= low && d <= high))
        throw BadScenario(where + "." + key + " must be from " + shown(low) + " to " + shown(high) + " (got "
                          + shown(d) + ")");
    return d;
}

// Goes through double, which holds whole numbers exactly up to 2^53, far above the limits used
// here. 3.0 passes and 2.5 is refused; the range is tested before the cast, so the result fits.
long long whole(const QJsonObject &o, const char *key, long long def, const std::string &where, long long low,
                long long high)
{
    const double d = number(o, key, static_cast<double>(def), where, static_cast<double>(low),
                            static_cast<double>(high));
    if (d != std::floor(d))
        throw BadScenario(where + "." + key + " must be a whole number (got " + shown(d) + ")");
    return static_cast<long long>(d);
}

int port(const QJsonObject &o, const std::string &where)
{
    return static_cast<int>(whole(o, "port", 0, where, 0, limits::kMaxPort));
}

// A missing or null list reads as empty, so callers can loop over the result without a test of
// their own. Any other type is refused rather than ignored.
QJsonArray array(const QJsonObject &o, const char *key, const std::string &where)
{
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        throw BadScenario(where + "." + key + " must be a list");
    return v.toArray();
}

// Unlike array, this has no default: null or a missing value throws, so callers test for optional
// keys first.
QJsonObject object(const QJsonValue &v, const std::string &where)
{
    if (!v.isObject())
        throw BadScenario(where + " must be an object");
    return v.toObject();
}

// A code or a list of codes.
std::vector<std::string> codes(const QJsonValue &v, const std::string &where)
{
    // A single code becomes a list of one, so "A1" and ["A1"] mean the same.
    if (!v.isArray())
        return {text(v, where)};
    std::vector<std::string> out;
    for (const auto &c : v.toArray())
        out.push_back(text(c, where));
    return out;
}

// Each key is a command text and its value the codes it switches. An absent map is empty, which
// leaves the devices to the default texts House adds.
std::map<std::string, std::vector<std::string>> commandMap(const QJsonObject &o, const char *key)
{
    std::map<std::string, std::vector<std::string>> out;
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return out;
    const QJsonObject map = object(v, std::string("house.") + key);
    for (auto it = map.begin(); it != map.end(); ++it)
        out[it.key().toStdString()] = codes(it.value(), std::string("house.") + key);
    return out;
}

// Shared by the house and the music servers; where names the owner in messages.
std::vector<Fault> faults(const QJsonObject &o, const std::string &where)
{
    std::vector<Fault> out;
    for (const auto &v : array(o, "faults", where)) {
        const QJsonObject f = object(v, where + ".faults[]");
        auto kind = faultKindFromName(f.value(QLatin1String("kind")).toString().toStdString());
        // The kind is settled first because the default for ms depends on it.
        if (!kind)
            throw BadScenario(where + ".faults[]: unknown kind \""
                              + f.value(QLatin1String("kind")).toString().toStdString() + "\"");
        Fault fault;
        fault.kind = *kind;
        // Negative counts are allowed, as they stand for a fault without an end. The pause below
        // has no such meaning and starts at 0.
        fault.times = static_cast<int>(
            whole(f, "times", 1, where + ".faults[]", -limits::kMaxFaultTimes, limits::kMaxFaultTimes));
        fault.ms = static_cast<int>(
            whole(f, "ms", defaultFaultMs(*kind), where + ".faults[]", 0, limits::kMaxFaultMs));
        if (f.contains(QLatin1String("match")))
            fault.match = text(f.value(QLatin1String("match")), where + ".faults[].match");
        out.push_back(std::move(fault));
    }
    return out;
}

// Fields left out keep the defaults of the structures, which is why most are guarded by contains.
HouseScenario house(const QJsonObject &o)
{
    HouseScenario h;
    if (o.contains(QLatin1String("name")))
        h.name = text(o.value(QLatin1String("name")), "house.name");
    h.port = port(o, "house");
    for (const auto &v : array(o, "devices", "house")) {
        const QJsonObject d = object(v, "house.devices[]");
        Device dev;
        dev.code = text(d.value(QLatin1String("code")), "house.devices[].code");
        // A code is required and must have characters, since the device's default switch texts are
        // built from it and findDevice passes over empty codes in its prefix search.
        if (dev.code.empty())
            throw BadScenario("house.devices[].code must not be empty");
        if (d.contains(QLatin1String("name")))
            dev.name = text(d.value(QLatin1String("name")), "house.devices[].name");
        if (d.contains(QLatin1String("location")))
            dev.location = text(d.value(QLatin1String("location")), "house.devices[].location");
        if (d.contains(QLatin1String("state")))
            dev.state = text(d.value(QLatin1String("state")), "house.devices[].state");
        const std::string where = "house.devices[]";
        // Giving a level is what makes the device a dimmer. Without the key the optional stays
        // empty, and House answers level changes with an error.
        if (d.contains(QLatin1String("level")))
            dev.level = static_cast<int>(whole(d, "level", 0, where, 0, protocol::kMaxLevel));
        // The order matters: minKelvin is the lower bound for reading maxKelvin, and both bound
        // kelvin. With a minKelvin of 2700, a given maxKelvin of 2500 is refused.
        dev.minKelvin = static_cast<int>(whole(d, "minKelvin", 2200, where, protocol::kMinKelvin, protocol::kMaxKelvin));
        dev.maxKelvin = static_cast<int>(whole(d, "maxKelvin", 6500, where, dev.minKelvin, protocol::kMaxKelvin));
        if (d.contains(QLatin1String("kelvin")))
            dev.kelvin = static_cast<int>(whole(d, "kelvin", 0, where, dev.minKelvin, dev.maxKelvin));
        h.devices.push_back(std::move(dev));
    }
    // Only an explicit false turns extensions off; toBool falls back to true for a missing key or
    // another type.
    h.extensions = o.value(QLatin1String("extensions")).toBool(true);
    h.onCommands = commandMap(o, "onCommands");
    h.offCommands = commandMap(o, "offCommands");
    if (o.contains(QLatin1String("info"))) {
        const QJsonObject info = object(o.value(QLatin1String("info")), "house.info");
        for (auto it = info.begin(); it != info.end(); ++it)
            h.info[it.key().toStdString()] = text(it.value(), "house.info");
    }
    for (const auto &v : array(o, "events", "house")) {
        Event e;
        // An event may be a plain name instead of an object. It then switches nothing, but House
        // still lists it and accepts it when it is triggered.
        if (v.isObject()) {
            const QJsonObject eo = v.toObject();
            e.name = text(eo.value(QLatin1String("name")), "house.events[].name");
            if (eo.contains(QLatin1String("on")))
                e.turnsOn = codes(eo.value(QLatin1String("on")), "house.events[].on");
            if (eo.contains(QLatin1String("off")))
                e.turnsOff = codes(eo.value(QLatin1String("off")), "house.events[].off");
        } else {
            e.name = text(v, "house.events[]");
        }
        h.events.push_back(std::move(e));
    }
    h.faults = faults(o, "house");
    return h;
}

// The index counts from 0 in messages, as in "music[0]", while the default name counts from 1, so
// the first unnamed server is "music1".
MusicScenario music(const QJsonObject &o, std::size_t index)
{
    MusicScenario m;
    const std::string where = "music[" + std::to_string(index) + "]";
    m.name = o.contains(QLatin1String("name")) ? text(o.value(QLatin1String("name")), where + ".name")
                                               : "music" + std::to_string(index + 1);
    m.port = port(o, where);
    m.speed = number(o, "speed", 1.0, where, 0, limits::kMaxSpeed);
    // The range in number includes its ends, so 0 gets through it and has to be refused
    // separately.
    if (m.speed <= 0)
        throw BadScenario(where + ".speed must be above 0");
    for (const auto &v : array(o, "playlist", where)) {
        Song s;
        if (v.isObject()) {
            const QJsonObject so = v.toObject();
            s.path = text(so.value(QLatin1String("path")), where + ".playlist[].path");
            // The path is required, the title is not: without one it comes from the file name.
            s.title = so.contains(QLatin1String("title"))
                ? text(so.value(QLatin1String("title")), where + ".playlist[].title")
                : titleFromPath(s.path);
            s.length = static_cast<int>(whole(so, "length", 180, where + ".playlist[]", 0, limits::kMaxSongLength));
            // The song is not in the list yet, so size plus one is its number from 1: for the
            // third entry the size is 2 and the key 3. Moving the push_back above this would shift
            // the covers by one song.
            if (so.contains(QLatin1String("cover")))
                m.songCovers[static_cast<int>(m.playlist.size()) + 1]
                    = text(so.value(QLatin1String("cover")), where + ".playlist[].cover");
        } else {
            s.path = text(v, where + ".playlist[]");
            s.title = titleFromPath(s.path);
        }
        m.playlist.push_back(std::move(s));
    }
    // Read and checked even when a playlist is given, though the player uses the recipe only if
    // the playlist is empty.
    if (o.contains(QLatin1String("generate"))) {
        const QJsonObject g = object(o.value(QLatin1String("generate")), where + ".generate");
        PlaylistRecipe recipe;
        const std::string gw = where + ".generate";
        // The recipe's own defaults serve as def, so an empty object still asks for 200 songs in 8
        // folders.
        recipe.songs = static_cast<int>(whole(g, "songs", recipe.songs, gw, 0, limits::kMaxSongs));
        recipe.folders = static_cast<int>(whole(g, "folders", recipe.folders, gw, 0, limits::kMaxFolders));
        recipe.artists = static_cast<int>(whole(g, "artists", recipe.artists, gw, 0, limits::kMaxArtists));
        recipe.seed = static_cast<unsigned>(whole(g, "seed", recipe.seed, gw, 0, limits::kMaxSeed));
        m.generate = recipe;
    }
    // Levels and the current song are clamped or ignored by the player; here
    // they only have to fit.
    m.volume = static_cast<int>(whole(o, "volume", m.volume, where, -limits::kMaxLevel, limits::kMaxLevel));
    // Left empty when absent, which tells the player to derive the level from volume. A given 0 is
    // different: it means silent.
    if (o.contains(QLatin1String("systemVolume")))
        m.systemVolume =
            static_cast<int>(whole(o, "systemVolume", 0, where, -limits::kMaxLevel, limits::kMaxLevel));
    m.current = static_cast<int>(whole(o, "current", 0, where, -limits::kMaxLevel, limits::kMaxLevel));
    if (o.contains(QLatin1String("status"))) {
        m.status = text(o.value(QLatin1String("status")), where + ".status");
        using namespace protocol::music;
        // The player's own parser is given Stopped as its fallback, so a misspelt word is refused
        // here instead of quietly starting a stopped player. The match is exact, including case.
        if (m.status != kPlayingWord && m.status != kPausedWord && m.status != kStoppedWord)
            throw BadScenario(where + ".status must be PLAYING, PAUSED or STOPPED");
    }
    // Negative positions pass here, and the player raises them to 0.
    m.position = number(o, "position", 0, where, -limits::kMaxPosition, limits::kMaxPosition);
    m.stopAfter = o.value(QLatin1String("stopAfter")).toBool(false);
    m.faults = faults(o, where);
    m.extensions = o.value(QLatin1String("extensions")).toBool(true);
    if (o.contains(QLatin1String("coverFolder")))
        m.coverFolder = text(o.value(QLatin1String("coverFolder")), where + ".coverFolder");
    // A null holds a place in the cycle without a picture: with ["a.png", null], odd songs show a
    // cover and even ones have none.
    for (const auto &v : array(o, "covers", where))
        m.covers.push_back(v.isNull() ? std::string() : text(v, where + ".covers[]"));
    return m;
}

// Reads every picture a music server names from its cover folder (relative
// to base), so that a missing or unusable file is said at start-up.
void readPictures(MusicScenario &m, const QDir &base)
{
    // A set, so a picture named by many songs or by both lists is read and stored once.
    std::set<std::string> names(m.covers.begin(), m.covers.end());
    for (const auto &[song, name] : m.songCovers)
        names.insert(name);
    // The empty name means "no picture" and must not be opened as a file.
    names.erase(std::string());
    // QDir::filePath joins a relative folder to base and returns an absolute one unchanged.
    const QDir folder(base.filePath(QString::fromStdString(m.coverFolder)));
    for (const auto &name : names) {
        const QString path = folder.filePath(QString::fromStdString(name));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw BadScenario(m.name + ": cannot read the cover " + path.toStdString() + ": "
                              + file.errorString().toStdString());
        // Tested before reading, so an oversized file is not loaded into memory.
        if (file.size() > static_cast<qint64>(protocol::kMaxCoverBytes))
            throw BadScenario(m.name + ": the cover " + path.toStdString() + " is larger than "
                              + std::to_string(protocol::kMaxCoverBytes) + " bytes");
        std::string bytes = file.readAll().toStdString();
        // The type is judged from the bytes, so a text file named "a.png" is refused.
        if (protocol::pictureType(bytes).empty())
            throw BadScenario(m.name + ": the cover " + path.toStdString() + " is not a PNG, JPEG, GIF or WebP picture");
        // Stored under the name as the scenario writes it, not the full path, because coverOf
        // looks it up by that name.
        m.pictures[name] = std::move(bytes);
    }
}

} // namespace

// Works on text alone and opens no files, so pictures stays empty in the result. On failure error
// is set and nothing is returned; on success error is left untouched.
std::optional<Scenario> parseScenario(const std::string &json, std::string &error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &parseError);
    // A null document is how Qt reports a syntax error; parseError then holds the reason and byte
    // offset.
    if (doc.isNull()) {
        // People find a place by line and column, not by byte offset.
        const auto upTo = std::string_view(json).substr(0, std::min<std::size_t>(parseError.offset, json.size()));
        const auto lastBreak = upTo.rfind('\n');
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(upTo.begin(), upTo.end(), '\n'));
        const std::size_t column = 1 + (lastBreak == std::string_view::npos ? upTo.size() : upTo.size() - lastBreak - 1);
        error = "not JSON: " + parseError.errorString().toStdString() + " at line " + std::to_string(line)
            + ", column " + std::to_string(column);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        error = "the scenario must be a JSON object";
        return std::nullopt;
    }
    // The builders report by throwing; this turns the first fault found into the error text, and
    // later ones are not looked for.
    try {
        const QJsonObject root = doc.object();
        Scenario s;
        if (root.contains(QLatin1String("house")))
            s.house = house(object(root.value(QLatin1String("house")), "house"));
        const QJsonArray musicList = array(root, "music", "scenario");
        for (qsizetype i = 0; i < musicList.size(); ++i)
            s.music.push_back(music(object(musicList[i], "music[]"), static_cast<std::size_t>(i)));
        // Names must differ across the house and the music servers. Default names count as well,
        // so a house called "music1" clashes with an unnamed first music server.
        std::set<std::string> names;
        if (s.house)
            names.insert(s.house->name);
        for (const auto &m : s.music)
            if (!names.insert(m.name).second)
                throw BadScenario("server name \"" + m.name + "\" is used twice");
        // Each server has put its name in the set, so an empty set means there is no server at
        // all.
        if (names.empty())
            throw BadScenario("the scenario has no server");
        // Each server is bounded on its own; several of them must not add up
        // to what one may not have.
        long long songs = 0, artists = 0;
        for (const auto &m : s.music) {
            // The same condition the player uses: a recipe beside a non-empty playlist generates
            // nothing and does not count. Two servers of 600000 songs each pass alone but are
            // refused together at 1200000.
            if (m.playlist.empty() && m.generate) {
                songs += m.generate->songs;
                artists += m.generate->artists;
            }
        }
        if (songs > limits::kMaxSongs)
            throw BadScenario("the music servers generate " + std::to_string(songs) + " songs in all; at most "
                              + std::to_string(limits::kMaxSongs));
        if (artists > limits::kMaxArtists)
            throw BadScenario("the music servers generate " + std::to_string(artists)
                              + " artist names in all; at most " + std::to_string(limits::kMaxArtists));
        return s;
    } catch (const BadScenario &e) {
        error = e.what();
        return std::nullopt;
    }
}

// Returns a scenario only when the text and the pictures it names could all be read. The path is
// added to parse and picture errors, so the message says which file to correct.
std::optional<Scenario> loadScenario(const std::string &path, std::string &error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path + ": " + file.errorString().toStdString();
        return std::nullopt;
    }
    // Refuses by size before readAll would take the whole file into memory.
    if (file.size() > limits::kMaxScenarioBytes) {
        error = path + " is " + std::to_string(file.size()) + " bytes; a scenario may have at most "
            + std::to_string(limits::kMaxScenarioBytes);
        return std::nullopt;
    }
    auto scenario = parseScenario(file.readAll().toStdString(), error);
    if (!scenario) {
        error += " in " + path;
        return scenario;
    }
    // A second try is needed because readPictures throws outside parseScenario, after its handler
    // is gone.
    try {
        // Cover folders are resolved against the scenario file's own folder, so the result does
        // not depend on the directory the program was started in.
        const QDir base = QFileInfo(file).absoluteDir();
        for (auto &m : scenario->music)
            readPictures(m, base);
    } catch (const BadScenario &e) {
        error = std::string(e.what()) + " in " + path;
        return std::nullopt;
    }
    return scenario;
}

} // namespace keystrel::sim
