// Request log of the simulated servers.
#include "request_log.h"

namespace keystrel::sim {

RequestLog::~RequestLog()
{
    if (m_file)
        std::fclose(m_file);
}

bool RequestLog::open(const std::string &path)
{
    m_path = path;
    m_file = std::fopen(path.c_str(), "ab");
    return m_file != nullptr;
}

void RequestLog::append(std::string_view server, std::string_view requestLine)
{
    if (!m_file)
        return;
    std::string line(server);
    line += ' ';
    // A line break inside the request would split one entry into two.
    for (char c : requestLine)
        line += (c == '\r' || c == '\n') ? ' ' : c;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}

void RequestLog::reset()
{
    if (!m_file)
        return;
    m_file = std::freopen(m_path.c_str(), "wb", m_file);
    if (m_file) {
        std::fclose(m_file);
        m_file = std::fopen(m_path.c_str(), "ab");
    }
}

} // namespace keystrel::sim
