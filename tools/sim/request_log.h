// The request log: one line per request received, "<server> <request line>",
// written through at once so a test can read it while the servers run.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace keystrel::sim {

class RequestLog
{
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog &) = delete;
    RequestLog &operator=(const RequestLog &) = delete;

    // Appends to the file; false when it cannot be opened.
    bool open(const std::string &path);
    void append(std::string_view server, std::string_view requestLine);
    // Empties the file.
    void reset();

private:
    std::string m_path;
    std::FILE *m_file = nullptr;
};

} // namespace keystrel::sim
