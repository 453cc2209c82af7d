// Watching the options dialog's saves for MQTT switched off.
#include "shell/mqtt_switch_off.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "shell/section_host.h"

namespace keystrel::shell {

void retireWhenMqttSwitchedOff(SectionHost &host, QObject *context, std::function<void()> retire)
{
    // The file, not the dialog, is asked: Host may have been emptied by hand
    // before a save of other keys, and the device follows the file.
    QObject::connect(&host, &SectionHost::settingsSaved, context, [&host, retire = std::move(retire)] {
        if (ReadSetting(host.iniPath(), keys::mqtt::kSection, keys::mqtt::kHost, keys::mqtt::kHostDefault).empty())
            retire();
    });
}

} // namespace keystrel::shell
