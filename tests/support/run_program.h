// Runs one of the project's programs and collects its exit status and output.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace keystrel::test {

struct ProgramResult
{
    int status = -1;
    std::string out;
};

inline std::string binDir()
{
    const char *d = std::getenv("KEYSTREL_BIN_DIR");
    return d ? d : ".";
}

inline std::string shellQuote(const std::string &s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs bin/program with args; stdout only (stderr goes to errFile when given).
inline ProgramResult runProgram(const std::string &program, const std::vector<std::string> &args,
                                const std::string &errFile = "/dev/null")
{
    std::string cmd = shellQuote(binDir() + "/" + program);
    for (const auto &a : args)
        cmd += " " + shellQuote(a);
    cmd += " 2>" + shellQuote(errFile);
    ProgramResult r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace keystrel::test
