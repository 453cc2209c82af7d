// Reply page and HTTP/1.0 reply texts of the simulated servers.
#include "envelope.h"

namespace keystrel::sim {

// Builds the reply texts in layers: an answer goes between page header and footer, and a status
// line with headers goes before a body. okReply and errorReply take the content length from the
// very body they append, so the two agree. replyHead takes its length as given, so a caller can
// announce a length of its own.
std::string replyHeader()
{
    return "<HTML><HEAD><TITLE>---</TITLE><META HTTP-EQUIV=\"Pragma\" CONTENT=\"no-cache\">"
           "<META HTTP-EQUIV=\"Expires\" CONTENT=\"-1\"></HEAD><BODY>";
}

std::string replyPage(std::string_view answer)
{
    std::string page = replyHeader();
    page += answer;
    page += kReplyFooter;
    return page;
}

std::string joinList(const std::vector<std::string> &items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each item but the first: "a" and "b" give "a<BR>b", and an
        // empty list gives an empty text.
        if (i)
            out += kListSeparator;
        out += items[i];
    }
    return out;
}

std::string replyHead(int code, std::string_view reason, std::size_t contentLength, std::string_view server)
{
    std::string head = "HTTP/1.0 " + std::to_string(code) + " ";
    head += reason;
    head += "\r\nServer: ";
    head += server;
    head += "\r\nContent-Type: text/html\r\nContent-Length: ";
    head += std::to_string(contentLength);
    head += "\r\n\r\n";
    return head;
}

std::string okReply(std::string_view body, std::string_view server)
{
    return replyHead(200, "OK", body.size(), server) + std::string(body);
}

std::string errorReply(int code, std::string_view reason, std::string_view server)
{
    std::string body = "<HTML><HEAD><TITLE>" + std::to_string(code) + " ";
    body += reason;
    body += "</TITLE></HEAD><BODY><H1>";
    body += reason;
    body += "</H1></BODY></HTML>";
    return replyHead(code, reason, body.size(), server) + body;
}

} // namespace keystrel::sim
