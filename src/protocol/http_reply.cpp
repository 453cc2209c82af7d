// Status lines and headers of the command servers' replies.
#include "protocol/http_reply.h"

namespace keystrel::protocol {

// Builds whole replies as strings, each one a head from this function followed by the body.
// okReply goes through contentReply, while errorReply makes its own page. The length is taken on
// trust here, so callers must pass the exact byte count of the body they append.
std::string replyHead(int code, std::string_view reason, std::size_t contentLength, std::string_view server,
    std::string_view contentType)
{
    std::string head = "HTTP/1.0 " + std::to_string(code) + " ";
    head += reason;
    head += "\r\nServer: ";
    head += server;
    head += "\r\nContent-Type: ";
    head += contentType;
    head += "\r\nContent-Length: ";
    head += std::to_string(contentLength);
    head += "\r\n\r\n";
    return head;
}

std::string contentReply(std::string_view body, std::string_view contentType, std::string_view server)
{
    // The body is copied by its length, so zero bytes in a picture survive.
    return replyHead(200, "OK", body.size(), server, contentType) + std::string(body);
}

std::string okReply(std::string_view body, std::string_view server)
{
    return contentReply(body, kHtmlType, server);
}

std::string errorReply(int code, std::string_view reason, std::string_view server)
{
    // The page is built before the head, because the head needs its final size.
    std::string body = "<HTML><HEAD><TITLE>" + std::to_string(code) + " ";
    body += reason;
    body += "</TITLE></HEAD><BODY><H1>";
    body += reason;
    body += "</H1></BODY></HTML>";
    return replyHead(code, reason, body.size(), server) + body;
}

} // namespace keystrel::protocol
