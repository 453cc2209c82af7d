// Name lookup off the UI thread: the answer comes back as a queued call on
// the UI thread, and only while the asking object still exists.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keystrel::serverlink {

// An IPv4 address in host order, or none when the name has no IPv4 address.
using ResolvedAddress = std::optional<std::uint32_t>;

// A dotted IPv4 address ("10.0.0.5") read without any lookup.
ResolvedAddress parseDottedIPv4(const std::string &text);

// Resolves every name (the first IPv4 address of each answer) on one of the
// program's lookup threads, which are joined when the application ends; done
// runs on the UI thread unless context is gone by then.
void lookupHosts(QObject *context, std::vector<std::string> names,
                 std::function<void(std::vector<ResolvedAddress>)> done);

} // namespace keystrel::serverlink
