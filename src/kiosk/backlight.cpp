// The backlight device's files: found, read and written.
#include "kiosk/backlight.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace keystrel::kiosk {

namespace {

// Finds a backlight device and reads and writes its number files. Backlight::find turns the
// setting into candidate names and keeps the first with a positive max_brightness; the path and
// maximum stored then serve the later reads and writes. A failed read gives nothing, a failed
// write gives a message, and no file stays open between calls.
std::optional<int> readNumber(const std::string &file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[32] = {};
    // One byte stays zero, so strtol finds an end even when the read fills the rest.
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    char *end = nullptr;
    const long value = std::strtol(buffer, &end, 10);
    // "255\n" gives 255, as strtol stops at the newline; end == buffer means there was no number.
    // The upper bound keeps the cast within int and also catches strtol's overflow result.
    if (end == buffer || value < 0 || value > 1'000'000'000)
        return std::nullopt;
    return static_cast<int>(value);
}

// Sysfs takes a value in one write; a short or failed write is a failure.
std::string writeNumber(const std::string &file, int value, bool *denied)
{
    if (denied)
        *denied = false;
    // Without O_CREAT a missing file is an error, not a new file. O_NOFOLLOW refuses a link only
    // as the last part of the path, so a device folder that is itself a link still works.
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    int error = 0;
    if (fd < 0) {
        error = errno;
    } else {
        const std::string text = std::to_string(value) + '\n';
        const ssize_t n = ::write(fd, text.data(), text.size());
        // A short write sets no errno, so EIO stands in for it.
        if (n != static_cast<ssize_t>(text.size()))
            error = n < 0 ? errno : EIO;
        // A close error counts only when nothing failed before, so the message names the first
        // cause.
        if (::close(fd) != 0 && error == 0)
            error = errno;
    }
    if (error == 0)
        return {};
    if (denied)
        *denied = error == EACCES || error == EPERM;
    return file + ": " + std::strerror(error);
}

} // namespace

std::string backlightClassFolder()
{
    const char *folder = std::getenv("KEYSTREL_BACKLIGHT_DIR");
    // A variable set to empty counts as not set.
    return folder && *folder ? std::string(folder) : std::string("/sys/class/backlight");
}

std::optional<Backlight> Backlight::find(const std::string &setting, const std::string &folder, std::string &note)
{
    note.clear();
    const std::string wanted = setting.empty() ? std::string("auto") : setting;
    if (wanted == "none")
        return std::nullopt;
    std::vector<std::string> names;
    if (wanted == "auto") {
        std::error_code ec;
        // With ec, a folder that cannot be opened gives no names instead of an exception.
        for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified; sorting makes "auto" pick the same device each time.
        std::sort(names.begin(), names.end());
    } else if (wanted.find('/') == std::string::npos && wanted != "." && wanted != "..") {
        names.push_back(wanted);
    } else {
        note = "Backlight=" + wanted + " is not a device name";
        return std::nullopt;
    }
    for (const std::string &name : names) {
        Backlight b;
        b.m_name = name;
        b.m_path = folder + '/' + name;
        const auto max = readNumber(b.m_path + "/max_brightness");
        if (!max || *max <= 0) {
            // Under "auto" an unusable device is passed over silently and the next is tried; a
            // device asked for by name has no successor, so the note tells why.
            if (wanted != "auto")
                note = "the backlight " + b.m_path + " has no readable max_brightness";
            continue;
        }
        b.m_max = *max;
        // F_OK asks only whether the file exists, not whether it may be written.
        b.m_hasPower = ::access((b.m_path + "/bl_power").c_str(), F_OK) == 0;
        return b;
    }
    return std::nullopt;
}

std::optional<int> Backlight::brightness() const
{
    return readNumber(m_path + "/brightness");
}

std::string Backlight::setBrightness(int raw, bool *denied) const
{
    // With a maximum of 255, 300 is written as 255 and -5 as 0.
    return writeNumber(m_path + "/brightness", std::clamp(raw, 0, m_max), denied);
}

// Does not consult hasPower: on a device without bl_power the open fails and its message comes
// back, with `denied` false.
std::string Backlight::setPower(bool on, bool *denied) const
{
    // The framebuffer blanking levels: 0 unblanked, 4 powered down.
    return writeNumber(m_path + "/bl_power", on ? 0 : 4, denied);
}

} // namespace keystrel::kiosk
