// The MQTT client identity the house server takes when the configuration
// names none. A broker lets one connection hold an identity and drops the
// older one when another comes with it, so two servers sharing one would
// push each other off for ever: the identity is told apart by the machine
// (its systemd machine id, as boards on a network often share a host name)
// and by the configuration file, and stays the same from one start to the
// next.
#pragma once

#include <string>
#include <string_view>

namespace keystrel::houseserver {

// "keystrel-house-" + the host name + "-" + 12 hex digits of a hash of the
// machine id and the configuration file's name; without a machine id, the
// host name alone.
std::string defaultClientId(std::string_view hostName, std::string_view machineId, std::string_view configFile);

// The machine id (/etc/machine-id, else the message bus's copy of it), empty
// when there is none.
std::string readMachineId();

} // namespace keystrel::houseserver
