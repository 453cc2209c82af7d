// The sections and keys of Keystrel.ini with the default each reader gives
// an absent key, and the file names of the program folder. A key's default
// stands beside its name (k<Key>Default); where readers give different ones,
// each is named for its reader, and every reader passes the one named for it.
// The options dialog shows several keys with defaults of its own
// (k<Key>OptionsDefault), so that what it writes back when the user only
// looked is what it has always written.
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
inline constexpr const char *kMakeSkinDefault = "0";
// The light section's (house) server; the media section sends through it.
inline constexpr const char *kHostName = "HostName";
inline constexpr const char *kHostNameDefault = kNotSet;
inline constexpr const char *kHostNameOptionsDefault = "";
inline constexpr const char *kHostPort = "HostPort";
inline constexpr const char *kHostPortLightDefault = "8888";
inline constexpr const char *kDefaultLabelFont = "DefaultLabelFont";
inline constexpr const char *kDefaultLabelFontDefault = "Arial";
inline constexpr const char *kFullScreen = "FullScreen";
inline constexpr const char *kFullScreenDefault = "1";
inline constexpr const char *kFullScreenOptionsDefault = "0";
inline constexpr const char *kStartSection = "StartSection";
inline constexpr const char *kStartSectionDefault = "1";
inline constexpr const char *kSkin = "Skin";
inline constexpr const char *kSkinDefault = "";
inline constexpr const char *kDebug = "Debug";
inline constexpr const char *kDebugDefault = "0";
inline constexpr const char *kDebugOptionsDefault = "";
inline constexpr const char *kBindPort = "BindPort";
inline constexpr const char *kBindPortOptionsDefault = "";
inline constexpr const char *kRemotePort = "RemotePort";
inline constexpr const char *kRemotePortOptionsDefault = "";
// "1": touching a text box opens the on-screen keyboard.
inline constexpr const char *kOnScreenKeyboard = "OnScreenKeyboard";
inline constexpr const char *kOnScreenKeyboardDefault = "0";
// Whole minutes without a touch before the screen goes dark ("0": never).
inline constexpr const char *kIdleMinutes = "IdleMinutes";
inline constexpr const char *kIdleMinutesDefault = "0";
// The screen (see kiosk/screen_rules.h for the values): the backlight device
// ("auto", "none" or a name), the awake and dim levels in percent, minutes
// before dimming, the night window ("HH:MM") and its level, staying awake
// while the bound music server plays, and the kiosk sessions' rotation
// (0, 90, 180 or 270).
inline constexpr const char *kBacklight = "Backlight";
inline constexpr const char *kBacklightDefault = "auto";
inline constexpr const char *kBrightness = "Brightness";
inline constexpr const char *kBrightnessDefault = "100";
inline constexpr const char *kDimMinutes = "DimMinutes";
inline constexpr const char *kDimMinutesDefault = "0";
inline constexpr const char *kDimBrightness = "DimBrightness";
inline constexpr const char *kDimBrightnessDefault = "30";
inline constexpr const char *kNightStart = "NightStart";
inline constexpr const char *kNightStartDefault = "";
inline constexpr const char *kNightEnd = "NightEnd";
inline constexpr const char *kNightEndDefault = "";
inline constexpr const char *kNightBrightness = "NightBrightness";
inline constexpr const char *kNightBrightnessDefault = "50";
inline constexpr const char *kAwakeWhilePlaying = "AwakeWhilePlaying";
inline constexpr const char *kAwakeWhilePlayingDefault = "0";
// Read by the kiosk units' start script as well.
inline constexpr const char *kRotation = "Rotation";
inline constexpr const char *kRotationDefault = "0";
} // namespace options

// The panel as a device of the house over MQTT (off while Host is empty). An
// empty value is the device's own default where it has one.
namespace mqtt {
inline constexpr const char *kSection = "MQTT";
inline constexpr const char *kHost = "Host";
inline constexpr const char *kHostDefault = "";
// Empty: 1883, 8883 with CaFile.
inline constexpr const char *kPort = "Port";
inline constexpr const char *kPortDefault = "";
inline constexpr const char *kUser = "User";
inline constexpr const char *kUserDefault = "";
// A file holding the password: never the password itself.
inline constexpr const char *kPasswordFile = "PasswordFile";
inline constexpr const char *kPasswordFileDefault = "";
// Certificate authorities for TLS (the broker's host name is verified).
inline constexpr const char *kCaFile = "CaFile";
inline constexpr const char *kCaFileDefault = "";
// The panel's own base topic (empty: "keystrel/<host name>").
inline constexpr const char *kTopic = "Topic";
inline constexpr const char *kTopicDefault = "";
// The hub's discovery prefix (empty: no announcement).
inline constexpr const char *kDiscovery = "Discovery";
inline constexpr const char *kDiscoveryDefault = "homeassistant";
// Address prefixes a command may open (empty: the web section's start page
// and its quick links' sites).
inline constexpr const char *kAllowedUrls = "AllowedUrls";
inline constexpr const char *kAllowedUrlsDefault = "";
} // namespace mqtt

// Section1 .. Section4: 1 light, 2 music, 3 web, 4 media.
namespace section {
inline std::string name(int n) { return "Section" + std::to_string(n); }
inline constexpr const char *kEnabled = "Enabled";
inline constexpr const char *kEnabledDefault = "False";
inline constexpr const char *kEnabledOptionsDefault = "0";
inline constexpr const char *kBackground = "Background";
inline constexpr const char *kBackgroundDefault = kNotSet;
// Each view's title; the music and media views keep theirs when it is not set.
inline constexpr const char *kMainLabel = "MainLabel";
inline constexpr const char *kMainLabelDefault = kNotSet;
inline constexpr const char *kMainLabelLightDefault = "Section 1";
inline constexpr const char *kMainLabelWebDefault = "Section 3";
inline constexpr const char *kMainLabelOptionsDefault = "";
// Section1: the grid's column title and the two information lines' commands.
inline constexpr const char *kColumn1 = "Column1";
inline constexpr const char *kColumn1Default = "Column 1";
inline constexpr const char *kInfoCustom1 = "InfoCustom1";
inline constexpr const char *kInfoCustom2 = "InfoCustom2";
inline constexpr const char *kInfoCustomDefault = kNotSet;
// Section2: the music section.
inline constexpr const char *kClientName = "ClientName";
inline constexpr const char *kClientNameOptionsDefault = "";
inline constexpr const char *kVolumeSpeed = "VolumeSpeed";
inline constexpr const char *kVolumeSpeedDefault = "50";
inline constexpr const char *kVolumeSpeedOptionsDefault = "5";
inline constexpr const char *kVolumeType = "VolumeType";
inline constexpr const char *kVolumeTypeDefault = "50";
// Minutes without a touch before the now playing view closes, and of an idle
// panel while music plays before it opens ("0": never).
inline constexpr const char *kNowPlayingMinutes = "NowPlayingMinutes";
inline constexpr const char *kNowPlayingMinutesDefault = "0";
inline constexpr const char *kNowPlayingIdleMinutes = "NowPlayingIdleMinutes";
inline constexpr const char *kNowPlayingIdleMinutesDefault = "0";
// The music servers, 1 to 4.
inline std::string hostName(int n) { return "HostName" + std::to_string(n); }
inline std::string hostIP(int n) { return "HostIP" + std::to_string(n); }
inline std::string hostPort(int n) { return "HostPort" + std::to_string(n); }
inline constexpr const char *kHostNameMusicDefault = "";
// The server a fresh panel talks to when HostIPn is not set.
inline constexpr const char *kHostIPMusicDefault = "192.168.1.10";
inline constexpr const char *kHostIPOptionsDefault = "";
inline constexpr const char *kHostPortMusicDefault = "8888";
inline constexpr const char *kHostPortOptionsDefault = "8000";
// Section3: the web section's start page and quick links. A quick link
// without a label is called by its number.
inline constexpr const char *kDefaultURL = "DefaultURL";
inline constexpr const char *kDefaultURLDefault = "";
inline std::string quickLinkURL(int n) { return "QuickLink" + std::to_string(n) + "URL"; }
inline std::string quickLinkLabel(int n) { return "QuickLink" + std::to_string(n) + "Label"; }
inline constexpr const char *kQuickLinkURLDefault = "";
inline constexpr const char *kQuickLinkURLWebDefault = kNotSet;
inline std::string quickLinkLabelWebDefault(int n)
{
    return "QuickLink" + std::to_string(n);
}
inline constexpr const char *kQuickLinkLabelOptionsDefault = "";
// Section4: "1" sends a media button's command to the automation server.
inline constexpr const char *kSendCommands = "SendCommands";
inline constexpr const char *kSendCommandsDefault = "0";
} // namespace section

// The light buttons. A button's own state pictures and sizes default to the
// grid's (DefaultOn, DefaultWidth, ...), so they have no default here.
namespace lights {
inline constexpr const char *kSection = "HomeSeerButtons";
inline constexpr const char *kDefaultOn = "DefaultOn";
inline constexpr const char *kDefaultOnDefault = "light_on.gif";
inline constexpr const char *kDefaultOff = "DefaultOff";
inline constexpr const char *kDefaultOffDefault = "light_off.gif";
inline constexpr const char *kDefaultUnknown = "DefaultUnknown";
inline constexpr const char *kDefaultUnknownDefault = "light_unknown.gif";
// Taken when the skin gives no picture size.
inline constexpr const char *kDefaultWidth = "DefaultWidth";
inline constexpr const char *kDefaultHeight = "DefaultHeight";
inline constexpr const char *kDefaultSideDefault = "25";
inline constexpr const char *kDefaultOnButton = "DefaultOnButton";
inline constexpr const char *kDefaultOffButton = "DefaultOffButton";
inline constexpr const char *kDefaultButtonDefault = kNotSet;
inline constexpr const char *kButtonCount = "ButtonCount";
inline constexpr const char *kButtonCountDefault = "0";
// Per button N: "Button" + N + suffix, N in decimal without leading zeros.
inline std::string buttonKey(int n, const char *suffix) { return "Button" + std::to_string(n) + suffix; }
inline constexpr const char *kAImage = "aImage";
inline constexpr const char *kACode = "aCode";
inline constexpr const char *kBImage = "bImage";
inline constexpr const char *kBCode = "bCode";
// The pictures and commands of a button's two halves, and its place.
inline constexpr const char *kButtonPartDefault = kNotSet;
inline constexpr const char *kLabelLine1 = "LabelLine1";
inline constexpr const char *kLabelLine2 = "LabelLine2";
inline constexpr const char *kLabelLineDefault = "";
inline constexpr const char *kPosXY = "_PosXY";
inline constexpr const char *kPosXYDefault = kNotSet;
inline constexpr const char *kImageWidth = "Image_Width";
inline constexpr const char *kImageHeight = "Image_Height";
inline constexpr const char *kImageOn = "Image_On";
inline constexpr const char *kImageOff = "Image_Off";
inline constexpr const char *kImageUnknown = "Image_Unknown";
} // namespace lights

} // namespace keystrel::keys
