// What the fuzz targets share: cutting one input into fields, a scratch file
// for the parsers that read files, and a check that stops the run loudly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace keystrel::fuzz {

// The input cut at NUL bytes into at most `count` fields; the last field
// keeps the rest (NULs included), missing fields are empty.
inline std::vector<std::string> fields(const std::uint8_t *data, std::size_t size, std::size_t count)
{
    std::vector<std::string> out;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    while (out.size() + 1 < count) {
        const auto nul = rest.find('\0');
        if (nul == std::string_view::npos)
            break;
        out.emplace_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    out.emplace_back(rest);
    out.resize(count);
    return out;
}

// A check that must hold for every input; a failure aborts so that the
// fuzzer keeps the input and the corpus test fails.
#define FUZZ_CHECK(cond)                                                                                   \
    do {                                                                                                   \
        if (!(cond)) {                                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                 \
            std::abort();                                                                                  \
        }                                                                                                  \
    } while (0)

// A file of this process's own in the memory file system, kept for the whole
// run (each input overwrites it) and removed when the process ends.
inline const std::string &scratchFile(const char *name)
{
    struct Scratch
    {
        std::string path;
        ~Scratch() { std::remove(path.c_str()); }
    };
    static const Scratch scratch{[name] {
        const char *shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(shm) + "/keystrel-fuzz-" + std::to_string(getpid()) + "-" + name;
    }()};
    return scratch.path;
}

inline void writeFile(const std::string &path, std::string_view content)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(content.data(), 1, content.size(), f) == content.size());
    FUZZ_CHECK(std::fclose(f) == 0);
}

inline std::string readFile(const std::string &path)
{
    std::string out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

} // namespace keystrel::fuzz
