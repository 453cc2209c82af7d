// The sections and keys of Keystrel.ini, and the file names of the program
// folder. Defaults differ between readers, so each reader passes its own.
#pragma once

#include <string>

namespace keystrel::keys {

inline constexpr const char *kIniFileName = "Keystrel.ini";
inline constexpr const char *kImagesFolder = "images";
inline constexpr const char *kSkinFolder = "skin";
inline constexpr const char *kSkinFileName = "skin.ini";
inline constexpr const char *kDeviceFileName = "Orvanta.ini";

// "err": the conventional default meaning "not set".
inline constexpr const char *kNotSet = "err";

namespace options {
inline constexpr const char *kSection = "Options";
inline constexpr const char *kMakeSkin = "MakeSkin";
inline constexpr const char *kHostName = "HostName";
inline constexpr const char *kHostPort = "HostPort";
inline constexpr const char *kDefaultLabelFont = "DefaultLabelFont";
inline constexpr const char *kFullScreen = "FullScreen";
inline constexpr const char *kStartSection = "StartSection";
inline constexpr const char *kSkin = "Skin";
inline constexpr const char *kDebug = "Debug";
inline constexpr const char *kBindPort = "BindPort";
inline constexpr const char *kRemotePort = "RemotePort";
// "1": touching a text box opens the on-screen keyboard (default "0").
inline constexpr const char *kOnScreenKeyboard = "OnScreenKeyboard";
// Whole minutes without a touch before the screen goes dark (default "0": never).
inline constexpr const char *kIdleMinutes = "IdleMinutes";
// The screen (see kiosk/screen_rules.h for the values): the backlight device
// ("auto", "none" or a name), the awake and dim levels in percent, minutes
// before dimming, the night window ("HH:MM") and its level, staying awake
// while the bound music server plays, and the kiosk sessions' rotation
// (0, 90, 180 or 270).
inline constexpr const char *kBacklight = "Backlight";
inline constexpr const char *kBrightness = "Brightness";
inline constexpr const char *kDimMinutes = "DimMinutes";
inline constexpr const char *kDimBrightness = "DimBrightness";
inline constexpr const char *kNightStart = "NightStart";
inline constexpr const char *kNightEnd = "NightEnd";
inline constexpr const char *kNightBrightness = "NightBrightness";
inline constexpr const char *kAwakeWhilePlaying = "AwakeWhilePlaying";
inline constexpr const char *kRotation = "Rotation";
} // namespace options

// The panel as a device of the house over MQTT (off while Host is empty).
namespace mqtt {
inline constexpr const char *kSection = "MQTT";
inline constexpr const char *kHost = "Host";
inline constexpr const char *kPort = "Port";
inline constexpr const char *kUser = "User";
// A file holding the password: never the password itself.
inline constexpr const char *kPasswordFile = "PasswordFile";
// Certificate authorities for TLS (the broker's host name is verified).
inline constexpr const char *kCaFile = "CaFile";
// The panel's own base topic (default "keystrel/<host name>").
inline constexpr const char *kTopic = "Topic";
// The hub's discovery prefix (default "homeassistant"; empty: no announcement).
inline constexpr const char *kDiscovery = "Discovery";
inline constexpr const char *kDefaultDiscovery = "homeassistant";
// Address prefixes a command may open (default: the web section's start page
// and its quick links' sites).
inline constexpr const char *kAllowedUrls = "AllowedUrls";
} // namespace mqtt

// Section1 .. Section4: 1 light, 2 music, 3 web, 4 media.
namespace section {
inline std::string name(int n) { return "Section" + std::to_string(n); }
inline constexpr const char *kEnabled = "Enabled";
inline constexpr const char *kBackground = "Background";
inline constexpr const char *kMainLabel = "MainLabel";
inline constexpr const char *kColumn1 = "Column1";
inline constexpr const char *kInfoCustom1 = "InfoCustom1";
inline constexpr const char *kInfoCustom2 = "InfoCustom2";
inline constexpr const char *kClientName = "ClientName";
inline constexpr const char *kVolumeSpeed = "VolumeSpeed";
inline constexpr const char *kVolumeType = "VolumeType";
// Section2: minutes without a touch before the now playing view closes, and
// of an idle panel while music plays before it opens (0: never).
inline constexpr const char *kNowPlayingMinutes = "NowPlayingMinutes";
inline constexpr const char *kNowPlayingIdleMinutes = "NowPlayingIdleMinutes";
inline constexpr const char *kDefaultURL = "DefaultURL";
inline std::string hostName(int n) { return "HostName" + std::to_string(n); }
inline std::string hostIP(int n) { return "HostIP" + std::to_string(n); }
inline std::string hostPort(int n) { return "HostPort" + std::to_string(n); }
inline std::string quickLinkURL(int n) { return "QuickLink" + std::to_string(n) + "URL"; }
inline std::string quickLinkLabel(int n) { return "QuickLink" + std::to_string(n) + "Label"; }
// Section4: "1" sends a media button's command to the automation server.
inline constexpr const char *kSendCommands = "SendCommands";
} // namespace section

namespace lights {
inline constexpr const char *kSection = "HomeSeerButtons";
inline constexpr const char *kDefaultOn = "DefaultOn";
inline constexpr const char *kDefaultOff = "DefaultOff";
inline constexpr const char *kDefaultUnknown = "DefaultUnknown";
inline constexpr const char *kDefaultWidth = "DefaultWidth";
inline constexpr const char *kDefaultHeight = "DefaultHeight";
inline constexpr const char *kDefaultOnButton = "DefaultOnButton";
inline constexpr const char *kDefaultOffButton = "DefaultOffButton";
inline constexpr const char *kButtonCount = "ButtonCount";
// Per button N: "Button" + N + suffix, N in decimal without leading zeros.
inline std::string buttonKey(int n, const char *suffix) { return "Button" + std::to_string(n) + suffix; }
inline constexpr const char *kAImage = "aImage";
inline constexpr const char *kACode = "aCode";
inline constexpr const char *kBImage = "bImage";
inline constexpr const char *kBCode = "bCode";
inline constexpr const char *kLabelLine1 = "LabelLine1";
inline constexpr const char *kLabelLine2 = "LabelLine2";
inline constexpr const char *kPosXY = "_PosXY";
inline constexpr const char *kImageWidth = "Image_Width";
inline constexpr const char *kImageHeight = "Image_Height";
inline constexpr const char *kImageOn = "Image_On";
inline constexpr const char *kImageOff = "Image_Off";
inline constexpr const char *kImageUnknown = "Image_Unknown";
} // namespace lights

} // namespace keystrel::keys
