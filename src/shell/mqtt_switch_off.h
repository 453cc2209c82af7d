// Watching the options dialog's saves for MQTT switched off: the panel's
// device is to take its announcement back from the hub when a save leaves
// [MQTT] Host empty.
#pragma once

#include <QObject>
#include <functional>

namespace keystrel::shell {

class SectionHost;

// Calls retire after every save of the options dialog that leaves [MQTT]
// Host empty in the settings file, for as long as context lives.
void retireWhenMqttSwitchedOff(SectionHost &host, QObject *context, std::function<void()> retire);

} // namespace keystrel::shell
