// The options dialog: its pages and controls, loading and saving the
// settings, the tab keys, the quick-link rows and the skin list.
#include "options/frm_options.h"

#include "common/folder_list.h"
#include "common/settings_keys.h"
#include "forms/setting_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QThreadPool>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <span>

namespace keystrel::options {

namespace opt = keys::options;
namespace sec = keys::section;

// The kinds of control the dialog is made of.
enum class Kind {
    // Tabs and Panel appear only in kStrip, which is made before the pages exist; the other kinds
    // come from kControls.
    Tabs,
    Panel,
    Frame,
    Label,
    TextBox,
    // A text box that is also entered in m_portBoxes, so that build() can have its text checked by
    // markPort().
    PortBox,
    // Differs from TextBox in its right alignment alone: what is typed here is not checked.
    NumberBox,
    Check,
    Option,
    List,
    Slider,
    Button
};

// Page numbers run from 0 to 4, so -1 cannot be mistaken for a page.
inline constexpr int kWindow = -1;

// Where a control sits, in design pixels. Entries with row positions are
// made once per row, their names numbered from 1 and their tops moved down
// by the row's y.
struct Placement
{
    int page; // kWindow: the window itself
    // Looked up by object name among the children of the page, so a frame's own entry has to come
    // before the entries of the controls inside it.
    const char *frame; // the frame on the page it sits in, or null
    Kind kind;
    const char *name;
    const char *caption;
    // Unscaled, and relative to the direct parent: the frame if there is one, else the page or the
    // window. For an entry with rows, the top is an offset added to the row's y.
    QRectF design;
    // Only a view of an array kept elsewhere, which must outlive the table. makeControls()
    // recognises entries that belong together by this array's address, so they must name the same
    // array and not an equal copy.
    std::span<const double> rowY = {};
};

namespace {

// How a control shows a key's value and gives it back.
enum class Rule {
    Text, // the bytes as read; a box left as it was gives back the same bytes
    Truth, // checked when exactly "1" or "True"; written "1" or "0"
    Choice, // the start-up options: "1" to "4" selects one; the chosen number is written
    ServerName, // a music server's name: one not empty switches its row on
    Server, // a music server's address or port: read only for a server that is on,
            // written empty for one switched off
    LinkUrl, // a quick link's address: links are read up to the first empty one,
             // and written empty when the slider hides them
    LinkLabel, // a quick link's label: read with its address, written as the address is
};

// Ties one key of the settings file to the control that shows it. The position in the table
// matters twice: m_held and the result of heldValues() are matched to it by index, and
// LoadOptions() carries state from one entry to the next.
struct Binding
{
    std::string section;
    std::string key;
    std::string def;
    Rule rule;
    QString control; // none for quick links, whose rows are made on demand
    int row = 0; // music server or quick link number
};

// The dynamic property in which fill() keeps the bytes as read from the file, so that textOf() can
// return them unchanged for a box whose text still matches.
const char *const kBytesProperty = "settingBytes";
const QColor kEnabledBack(255, 255, 255);
const QColor kDisabledBack(192, 192, 192);
// At 96 dots per inch this is 8.25 * 96 / 72 = 11 pixels at factor 1; applyScale() does the sum.
constexpr double kFontPoints = 8.25;
constexpr double kRowGap = 4; // between a quick-link row and the next

// The position in kTabs is the page number: build() makes a page for each entry, and selectTab()
// takes the tab's index as the page's.
struct TabInfo
{
    const char *caption;
    const char *key;
    const char *tip;
} const kTabs[] = {{"General", "Group1", "Set General Program Options"},
                   {"Homeseer Setup", "Group2", "Set Homeseer Options"},
                   {"WinAmp Setup", "Group3", "Set WinAmp Options"},
                   {"Web Setup", "Group4", "Set Web Options"},
                   {"Media/IR Setup", "Group5", "Set Media/IR Options"}};

// Gives the object name of a control in a row or series, such as "optStartup" and 3 for
// "optStartup3". makeControl() names with it and the lookups find with it, so both sides have to
// agree on the base name.
QString numbered(const char *name, int n)
{
    return QLatin1String(name) + QString::number(n);
}

// Sets the colour for the disabled group too, since a switched-off server's boxes are disabled and
// would otherwise take their background from the default palette.
void setBoxBack(QLineEdit *box, const QColor &back)
{
    QPalette p = box->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, back);
    box->setPalette(p);
}

// The strip of tabs and the panel under it, made before the pages.
const Placement kStrip[] = {
    { kWindow, nullptr, Kind::Tabs, "tbsOptions", nullptr, { 4, 6, 519, 24 } },
    { kWindow, nullptr, Kind::Panel, "tbsOptionsBody", nullptr, { 4, 30, 519, 329 } },
};

// Where each page sits while it is the selected one.
const QRectF kPageDesign(6, 36, 507, 320);

// Added to the tops of the row entries below: the host name box has top 4, so in row 2 it sits at
// 97 + 4 = 101. A larger kMusicServers needs more values here, because entries left out become 0
// and would put a row at the top of the page.
const double kServerRowY[kMusicServers] = { 70, 97, 125, 153 };

// Every control on the pages and below them, in the order they are made
// (the order Tab walks them).
const Placement kControls[] = {
    // General
    { 0, nullptr, Kind::Frame, "fraEnableSections", "Enabled Sections", { 0, 4, 190, 108 } },
    { 0, nullptr, Kind::Frame, "fraStartupSection", "Startup Section", { 196, 4, 190, 108 } },
    { 0, "fraEnableSections", Kind::Check, "chkSection1", "Light/Homeseer Section", { 14, 18, 170, 20 } },
    { 0, "fraStartupSection", Kind::Option, "optStartup1", "Light/Homeseer Section", { 16, 18, 170, 20 } },
    { 0, "fraEnableSections", Kind::Check, "chkSection2", "Music Section (Winamp)", { 14, 40, 170, 20 } },
    { 0, "fraStartupSection", Kind::Option, "optStartup2", "Music Section (Winamp)", { 16, 38, 170, 20 } },
    { 0, "fraEnableSections", Kind::Check, "chkSection3", "Web Section", { 14, 62, 170, 20 } },
    { 0, "fraStartupSection", Kind::Option, "optStartup3", "Web Section", { 16, 60, 170, 20 } },
    { 0, "fraEnableSections", Kind::Check, "chkSection4", "Media/IR Section", { 14, 82, 170, 20 } },
    { 0, "fraStartupSection", Kind::Option, "optStartup4", "Media/IR Section", { 16, 80, 170, 20 } },
    { 0, nullptr, Kind::Label, "Label1", "Skin Name:", { 4, 122, 60, 17 } },
    { 0, nullptr, Kind::List, "Skin", nullptr, { 66, 120, 200, 22 } },
    { 0, nullptr, Kind::Label, "Label2", "HomeSeer Machine Name or IP:", { 4, 156, 156, 17 } },
    { 0, nullptr, Kind::TextBox, "HostName", nullptr, { 162, 154, 200, 21 } },
    { 0, nullptr, Kind::Label, "Label3", "Outgoing Port:", { 88, 178, 72, 17 } },
    { 0, nullptr, Kind::PortBox, "BindPort", nullptr, { 162, 176, 60, 21 } },
    { 0, nullptr, Kind::Label, "Label4", "Incoming Port:", { 88, 200, 72, 17 } },
    { 0, nullptr, Kind::PortBox, "RemotePort", nullptr, { 162, 198, 60, 21 } },
    { 0, nullptr, Kind::Check, "chkFullScreen", "Full-Screen Mode", { 8, 264, 150, 18 } },
    { 0, nullptr, Kind::Check, "chkDebug", "Debug Mode", { 8, 282, 150, 18 } },
    // The screen: levels in percent, times in minutes and "HH:MM"
    { 0, nullptr, Kind::Frame, "fraScreen", "Screen", { 230, 178, 273, 138 } },
    { 0, "fraScreen", Kind::Label, "lblBrightness", "Brightness %:", { 8, 18, 70, 17 } },
    { 0, "fraScreen", Kind::NumberBox, "Brightness", nullptr, { 80, 16, 36, 21 } },
    { 0, "fraScreen", Kind::Label, "lblBacklight", "Backlight:", { 128, 18, 60, 17 } },
    { 0, "fraScreen", Kind::TextBox, "Backlight", nullptr, { 190, 16, 74, 21 } },
    { 0, "fraScreen", Kind::Label, "lblDimMinutes", "Dim after min:", { 8, 42, 70, 17 } },
    { 0, "fraScreen", Kind::NumberBox, "DimMinutes", nullptr, { 80, 40, 36, 21 } },
    { 0, "fraScreen", Kind::Label, "lblDimBrightness", "Dim level %:", { 128, 42, 60, 17 } },
    { 0, "fraScreen", Kind::NumberBox, "DimBrightness", nullptr, { 190, 40, 36, 21 } },
    { 0, "fraScreen", Kind::Label, "lblIdleMinutes", "Off after min:", { 8, 66, 70, 17 } },
    { 0, "fraScreen", Kind::NumberBox, "IdleMinutes", nullptr, { 80, 64, 36, 21 } },
    { 0, "fraScreen", Kind::Label, "lblRotation", "Rotation:", { 128, 66, 60, 17 } },
    { 0, "fraScreen", Kind::NumberBox, "Rotation", nullptr, { 190, 64, 36, 21 } },
    { 0, "fraScreen", Kind::Label, "lblNightStart", "Night from:", { 8, 90, 70, 17 } },
    { 0, "fraScreen", Kind::TextBox, "NightStart", nullptr, { 80, 88, 36, 21 } },
    { 0, "fraScreen", Kind::Label, "lblNightEnd", "to:", { 120, 90, 16, 17 } },
    { 0, "fraScreen", Kind::TextBox, "NightEnd", nullptr, { 138, 88, 36, 21 } },
    { 0, "fraScreen", Kind::Label, "lblNightBrightness", "level %:", { 180, 90, 44, 17 } },
    { 0, "fraScreen", Kind::NumberBox, "NightBrightness", nullptr, { 226, 88, 36, 21 } },
    { 0, "fraScreen", Kind::Check, "chkAwakeWhilePlaying", "Stay awake while music plays", { 8, 114, 200, 18 } },
    // Homeseer Setup
    { 1, nullptr, Kind::Label, "Label26", "Lights Section Title:", { 6, 12, 98, 17 } },
    { 1, nullptr, Kind::TextBox, "Section1_MainLabel", nullptr, { 106, 10, 394, 21 } },
    { 1, nullptr, Kind::Frame, "fraHomeSeerGeneral", "HomeSeer General Settings", { 5, 49, 497, 65 } },
    { 1, nullptr, Kind::Frame, "Frame1", "Frame1", { 5, 124, 497, 190 } },
    // WinAmp Setup; a music server's row, its tops below the row's y
    { 2, nullptr, Kind::Label, "Label5", "Music Section Label:", { 7, 18, 105, 17 } },
    { 2, nullptr, Kind::TextBox, "Section2_MainLabel", nullptr, { 114, 16, 376, 21 } },
    { 2, nullptr, Kind::Label, "Label6", "Client's Name:", { 6, 46, 105, 17 } },
    { 2, nullptr, Kind::TextBox, "Section2_ClientName", nullptr, { 114, 45, 376, 21 } },
    { 2, nullptr, Kind::Check, "chkSection2_Host", nullptr, { 3, 0, 18, 20 }, kServerRowY },
    { 2, nullptr, Kind::Label, "lblSection2_HostName", "WinAmp Host Name:", { 22, 6, 104, 15 }, kServerRowY },
    { 2, nullptr, Kind::TextBox, "Section2_HostName", nullptr, { 127, 4, 140, 21 }, kServerRowY },
    { 2, nullptr, Kind::Label, "lblSection2_HostIP", "IP:", { 278, 6, 18, 15 }, kServerRowY },
    { 2, nullptr, Kind::TextBox, "Section2_HostIP", nullptr, { 298, 4, 98, 21 }, kServerRowY },
    { 2, nullptr, Kind::Label, "lblSection2_HostPort", "Port:", { 405, 6, 26, 15 }, kServerRowY },
    { 2, nullptr, Kind::PortBox, "Section2_HostPort", nullptr, { 432, 4, 58, 21 }, kServerRowY },
    { 2, nullptr, Kind::Label, "Label19", "Volume Change Speed:", { 4, 223, 115, 17 } },
    { 2, nullptr, Kind::NumberBox, "Section2_VolumeSpeed", nullptr, { 121, 221, 52, 21 } },
    // Web Setup; row 0 of the quick links is the template the rows are copied from
    { 3, nullptr, Kind::Label, "Label20", "Web Section Title:", { 8, 7, 92, 17 } },
    { 3, nullptr, Kind::TextBox, "Section3_MainLabel", nullptr, { 102, 5, 394, 21 } },
    { 3, nullptr, Kind::Label, "Label21", "Default Web Page:", { 8, 32, 92, 17 } },
    { 3, nullptr, Kind::TextBox, "Section3_DefaultURL", nullptr, { 102, 30, 394, 21 } },
    { 3, nullptr, Kind::Label, "Label22", "Number of Quicklinks:", { 7, 60, 106, 17 } },
    { 3, nullptr, Kind::Slider, "Section3_NumURL", nullptr, { 115, 53, 166, 30 } },
    { 3, nullptr, Kind::Label, "Label23", "0", { 123, 86, 12, 13 } },
    { 3, nullptr, Kind::Label, "Label24", "10", { 263, 87, 16, 13 } },
    { 3, nullptr, Kind::Label, "Section3_URL_Label", "URL #0", { 7, 80, 46, 15 } },
    { 3, nullptr, Kind::TextBox, "Section3_URL", nullptr, { 55, 80, 264, 19 } },
    { 3, nullptr, Kind::Label, "Section3_Labelx", "Label:", { 331, 80, 32, 15 } },
    { 3, nullptr, Kind::TextBox, "Section3_Label", nullptr, { 365, 80, 131, 19 } },
    // Media/IR Setup
    { 4, nullptr, Kind::Label, "Label25", "Media/IR Section Title:", { 2, 9, 117, 17 } },
    { 4, nullptr, Kind::TextBox, "Section4_MainLabel", nullptr, { 121, 7, 378, 21 } },
    // The panel as a device of the house: only the password file's path is
    // shown, never the password
    { 4, nullptr, Kind::Frame, "fraMQTT", "MQTT: this panel as a device of the house", { 2, 40, 497, 166 } },
    { 4, "fraMQTT", Kind::Label, "lblMQTT_Host", "Broker host:", { 8, 20, 70, 17 } },
    { 4, "fraMQTT", Kind::TextBox, "MQTT_Host", nullptr, { 80, 18, 200, 21 } },
    { 4, "fraMQTT", Kind::Label, "lblMQTT_Port", "Port:", { 292, 20, 30, 17 } },
    { 4, "fraMQTT", Kind::PortBox, "MQTT_Port", nullptr, { 324, 18, 50, 21 } },
    { 4, "fraMQTT", Kind::Label, "lblMQTT_User", "User:", { 8, 44, 70, 17 } },
    { 4, "fraMQTT", Kind::TextBox, "MQTT_User", nullptr, { 80, 42, 200, 21 } },
    { 4, "fraMQTT", Kind::Label, "lblMQTT_PasswordFile", "Password file:", { 8, 68, 70, 17 } },
    { 4, "fraMQTT", Kind::TextBox, "MQTT_PasswordFile", nullptr, { 80, 66, 408, 21 } },
    { 4, "fraMQTT", Kind::Label, "lblMQTT_CaFile", "CA file (TLS):", { 8, 92, 70, 17 } },
    { 4, "fraMQTT", Kind::TextBox, "MQTT_CaFile", nullptr, { 80, 90, 408, 21 } },
    { 4, "fraMQTT", Kind::Label, "lblMQTT_Topic", "Base topic:", { 8, 116, 70, 17 } },
    { 4, "fraMQTT", Kind::TextBox, "MQTT_Topic", nullptr, { 80, 114, 200, 21 } },
    { 4, "fraMQTT", Kind::Label, "lblMQTT_Discovery", "Discovery:", { 292, 116, 56, 17 } },
    { 4, "fraMQTT", Kind::TextBox, "MQTT_Discovery", nullptr, { 350, 114, 138, 21 } },
    { 4, "fraMQTT", Kind::Label, "lblMQTT_Note",
      "Empty host: MQTT off. Empty port: 1883, or 8883 with a CA file. Empty topic: keystrel/(host name).",
      { 8, 140, 480, 17 } },
    // Under the pages
    { kWindow, nullptr, Kind::Label, "lblStatus", nullptr, { 6, 361, 268, 38 } },
    { kWindow, nullptr, Kind::Button, "cmdOK", "OK", { 280, 369, 73, 25 } },
    { kWindow, nullptr, Kind::Button, "cmdCancel", "Cancel", { 362, 369, 73, 25 } },
    { kWindow, nullptr, Kind::Button, "cmdApply", "Apply", { 442, 369, 73, 25 } },
};

// Which key each control shows and writes, by which rule, in the order the
// dialog reads and writes them.
std::vector<Binding> makeBindings()
{
    // The order is part of the contract with LoadOptions(): a server's name must come before its
    // address and port, and a link's address before its label, because reading the first decides
    // whether the others are read.
    std::vector<Binding> b = {
        {opt::kSection, opt::kHostName, opt::kHostNameOptionsDefault, Rule::Text, QStringLiteral("HostName")},
        {opt::kSection, opt::kBindPort, opt::kBindPortOptionsDefault, Rule::Text, QStringLiteral("BindPort")},
        {opt::kSection, opt::kRemotePort, opt::kRemotePortOptionsDefault, Rule::Text, QStringLiteral("RemotePort")},
        {opt::kSection, opt::kSkin, opt::kSkinDefault, Rule::Text, QStringLiteral("Skin")},
        {opt::kSection, opt::kDebug, opt::kDebugOptionsDefault, Rule::Truth, QStringLiteral("chkDebug")},
        {opt::kSection, opt::kFullScreen, opt::kFullScreenOptionsDefault, Rule::Truth, QStringLiteral("chkFullScreen")},
        {opt::kSection, opt::kStartSection, opt::kStartSectionDefault, Rule::Choice,
         QStringLiteral("fraStartupSection")},
    };
    for (int n = 1; n <= 4; ++n)
        b.push_back({sec::name(n), sec::kEnabled, sec::kEnabledOptionsDefault, Rule::Truth, numbered("chkSection", n)});
    b.push_back({sec::name(1), sec::kMainLabel, sec::kMainLabelOptionsDefault, Rule::Text,
                 QStringLiteral("Section1_MainLabel")});
    b.push_back({sec::name(2), sec::kMainLabel, sec::kMainLabelOptionsDefault, Rule::Text,
                 QStringLiteral("Section2_MainLabel")});
    b.push_back({sec::name(2), sec::kClientName, sec::kClientNameOptionsDefault, Rule::Text,
                 QStringLiteral("Section2_ClientName")});
    b.push_back({sec::name(2), sec::kVolumeSpeed, sec::kVolumeSpeedOptionsDefault, Rule::Text,
                 QStringLiteral("Section2_VolumeSpeed")});
    // The name goes first in each row: it tells LoadOptions() whether the server is on before the
    // address and port are reached.
    for (int n = 1; n <= kMusicServers; ++n) {
        b.push_back({sec::name(2), sec::hostName(n), sec::kHostNameMusicDefault, Rule::ServerName,
                     numbered("Section2_HostName", n), n});
        b.push_back({sec::name(2), sec::hostIP(n), sec::kHostIPOptionsDefault, Rule::Server,
                     numbered("Section2_HostIP", n), n});
        b.push_back({sec::name(2), sec::hostPort(n), sec::kHostPortOptionsDefault, Rule::Server,
                     numbered("Section2_HostPort", n), n});
    }
    b.push_back({sec::name(3), sec::kMainLabel, sec::kMainLabelOptionsDefault, Rule::Text,
                 QStringLiteral("Section3_MainLabel")});
    b.push_back(
        {sec::name(3), sec::kDefaultURL, sec::kDefaultURLDefault, Rule::Text, QStringLiteral("Section3_DefaultURL")});
    // No control name is given because the quick-link rows share the object names of their
    // template, so a lookup by name could not tell them apart. The row number is used instead.
    for (int i = 1; i <= kQuickLinkRows; ++i) {
        b.push_back({sec::name(3), sec::quickLinkURL(i), sec::kQuickLinkURLDefault, Rule::LinkUrl, QString(), i});
        b.push_back(
            {sec::name(3), sec::quickLinkLabel(i), sec::kQuickLinkLabelOptionsDefault, Rule::LinkLabel, QString(), i});
    }
    b.push_back({sec::name(4), sec::kMainLabel, sec::kMainLabelOptionsDefault, Rule::Text,
                 QStringLiteral("Section4_MainLabel")});
    // The screen's keys came later: written after the rest.
    for (const auto &[key, def] : {std::pair{opt::kBrightness, opt::kBrightnessDefault},
                                   {opt::kBacklight, opt::kBacklightDefault},
                                   {opt::kDimMinutes, opt::kDimMinutesDefault},
                                   {opt::kDimBrightness, opt::kDimBrightnessDefault},
                                   {opt::kIdleMinutes, opt::kIdleMinutesDefault},
                                   {opt::kRotation, opt::kRotationDefault},
                                   {opt::kNightStart, opt::kNightStartDefault},
                                   {opt::kNightEnd, opt::kNightEndDefault},
                                   {opt::kNightBrightness, opt::kNightBrightnessDefault}})
        b.push_back({ opt::kSection, key, def, Rule::Text, QString::fromLatin1(key) });
    b.push_back({opt::kSection, opt::kAwakeWhilePlaying, opt::kAwakeWhilePlayingDefault, Rule::Truth,
                 QStringLiteral("chkAwakeWhilePlaying")});
    // The house's MQTT keys came later still. An empty Port or Topic is the
    // device's own default; an empty Discovery is no announcement, so its
    // default is shown.
    namespace m = keys::mqtt;
    // The control's name is put together from "MQTT_" and the key, as the screen's loop above uses
    // the bare key. A new key therefore needs a control of exactly that name in kControls; without
    // one, gc() returns null and fill() would dereference it.
    for (const auto &[key, def] : {std::pair{m::kHost, m::kHostDefault},
                                   {m::kPort, m::kPortDefault},
                                   {m::kUser, m::kUserDefault},
                                   {m::kPasswordFile, m::kPasswordFileDefault},
                                   {m::kCaFile, m::kCaFileDefault},
                                   {m::kTopic, m::kTopicDefault},
                                   {m::kDiscovery, m::kDiscoveryDefault}})
        b.push_back({ m::kSection, key, def, Rule::Text, QStringLiteral("MQTT_") + QLatin1String(key) });
    return b;
}

// Built on the first call and constant afterwards, so an index taken from one pass over the table
// still means the same key in a later one. collectEdits() depends on this.
const std::vector<Binding> &bindings()
{
    static const std::vector<Binding> table = makeBindings();
    return table;
}

} // namespace

// The comparison is exact: "true", "TRUE" or " 1" count as false.
bool TextToBool(const std::string &text)
{
    return text == "1" || text == "True";
}

// A stored "True" is not rewritten as "1" by a save that leaves its box alone: the value held at
// loading has already been through this function, so the two compare equal.
std::string BoolToText(bool value)
{
    return value ? "1" : "0";
}

// The limit of five characters comes before the conversion, so the number always fits an int. The
// digits are checked one by one because toInt() alone would also take a sign or surrounding
// blanks, as in "+80". Thus "65535" and "00080" pass, while "0", "65536" and the empty text do
// not.
bool isPortText(const QString &text)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

// Turns a refusal of the store into the sentence shown under the pages. SaveOptions() passes false
// for partly, since it hands all its edits over in a single write.
QString saveFailureText(WriteResult result, bool partly)
{
    const QString head = partly ? QStringLiteral("Only part of the settings was saved: ")
                                : QStringLiteral("Nothing was saved: ");
    switch (result) {
    case WriteResult::NoFile:
        return head + QStringLiteral("the settings file Keystrel.ini is missing.");
    case WriteResult::NotWritable:
        return head + QStringLiteral("the settings file Keystrel.ini may not be changed (it is read-only).");
    case WriteResult::Busy:
        return head + QStringLiteral("another program kept the settings file locked.");
    case WriteResult::IoError:
        return head + QStringLiteral("the settings file could not be written (the disk may be full).");
    // These two share the general sentence below. Written is listed only to complete the switch:
    // SaveOptions() does not ask for a text after a successful write.
    case WriteResult::BadName:
    case WriteResult::Written:
        break;
    }
    return head + QStringLiteral("a setting could not be written.");
}

// Builds the controls first, then fills them, then puts the pages in place. A factor that is zero,
// negative or not a number is replaced by 1.0, so the sizes worked out from it stay positive.
FrmOptions::FrmOptions(std::string programDir, double factor, const QRect &screen, QWidget *parent)
    // A tool window stays out of the task bar; on top, since the panel
    // behind it covers the whole screen.
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                          Qt::WindowStaysOnTopHint),
      m_programDir(std::move(programDir)), m_iniPath(m_programDir + "/" + keys::kIniFileName),
      m_factor(factor > 0 ? factor : 1.0)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    // Closing the dialog also destroys it, which is why the coroutines below hold a QPointer to it
    // and test that after each wait before touching a member.
    setAttribute(Qt::WA_DeleteOnClose);
    const QSize size(int(std::lround(kDesignWidth * m_factor)), int(std::lround(kDesignHeight * m_factor)));
    setFixedSize(size);
    build();
    // Centred on the panel's screen.
    move(screen.x() + (screen.width() - size.width()) / 2, screen.y() + (screen.height() - size.height()) / 2);
    // The dialog sees key presses before its controls do.
    qApp->installEventFilter(this);
    // A QCoro task starts running at once. When the skin folder can be listed, nothing in it
    // suspends and the boxes are filled by the time this call returns; when the folder question
    // has to be asked, the dialog goes on with its boxes still unfilled until the answer.
    LoadOptions();
    // The tab bar already stands at its first tab, so this does not pass through currentChanged
    // but goes straight on to place page 0 and move the others away.
    selectTab(0);
}

FrmOptions::~FrmOptions() = default;

// Names the widget, remembers its design rectangle and scales it. The remembered entry is what
// designOf() finds later, and new quick-link rows are positioned from it, so a control that skips
// this function has no design place. A label needs its text before it comes here, because its font
// is fitted to that text.
template<class T>
T *FrmOptions::place(T *widget, const QString &name, QRectF design)
{
    widget->setObjectName(name);
    m_placed.push_back({widget, design});
    applyScale(m_placed.back());
    return widget;
}

// Scales the edges and takes the size as their difference, so controls that touch in the design
// still touch on screen. With factor 1.25, left 14 and width 170, the edges are 17.5, rounded to
// 18, and 230, which gives a width of 212; rounding the width by itself would give 213 and run one
// pixel too far.
void FrmOptions::applyScale(const Placed &p) const
{
    const QRectF &d = p.design;
    auto edge = [this](double v) { return int(std::lround(v * m_factor)); };
    p.widget->setGeometry(edge(d.left()), edge(d.top()), edge(d.right()) - edge(d.left()),
                          edge(d.bottom()) - edge(d.top()));
    QFont f = p.widget->font();
    f.setFamily(QStringLiteral("MS Sans Serif"));
    // For factor 1.5 this is 11 * 1.5 = 16.5, rounded to 17. The lower bound of 1 is there because
    // setPixelSize() does not accept zero or less.
    int pixels = std::max(1, int(std::lround(kFontPoints * 96.0 / 72.0 * m_factor)));
    f.setPixelSize(pixels);
    // The substitute face runs wider than the design's: a caption that would
    // be cut at its design width gets a smaller size instead.
    if (auto *label = qobject_cast<QLabel *>(p.widget.data()); label && !label->wordWrap()) {
        // Goes down one pixel at a time until the text fits or the size reaches 6, below which it
        // is not made smaller even if the caption is then cut.
        while (pixels > 6 && QFontMetrics(f).horizontalAdvance(label->text()) > label->width()) {
            f.setPixelSize(--pixels);
        }
    }
    p.widget->setFont(f);
}

// Remembers the label as the caption of the field made next, if its text looks like one: "Skin
// Name:" and "URL #0" do, the "0" and "10" under the slider do not. A label of the second sort
// also clears the one remembered before, so it cannot be tied to a later field.
QLabel *FrmOptions::addLabel(QWidget *parent, const QString &name, const QString &text, QRectF design)
{
    QLabel *label = place(new QLabel(text, parent), name, design);
    m_lastLabel = text.endsWith(u':') || text.startsWith(QStringLiteral("URL #")) ? label : nullptr;
    return label;
}

QLineEdit *FrmOptions::addBox(QWidget *parent, const QString &name, QRectF design)
{
    QLineEdit *box = place(new QLineEdit(parent), name, design);
    labelField(box);
    return box;
}

// Makes the label just before a field its buddy, which ties the two together for accessibility
// tools. The label must have the same parent and no buddy yet. It is forgotten in either case, so
// one caption serves one field at most; this is why a label stands directly before its box in
// kControls.
void FrmOptions::labelField(QWidget *field)
{
    if (m_lastLabel && m_lastLabel->parentWidget() == field->parentWidget() && !m_lastLabel->buddy()) {
        m_lastLabel->setBuddy(field);
        // An editable list's typing box is an object of its own to tools
        // for the blind, and no label's buddy.
        if (auto *list = qobject_cast<QComboBox *>(field); list && list->lineEdit())
            list->lineEdit()->setAccessibleName(m_lastLabel->text());
    }
    m_lastLabel = nullptr;
}

// Makes one control from its table entry. Row 0 means an entry without rows, whose name stays as
// it is; rows count from 1, so row 1 takes the first value of rowY. The parent widget owns the
// result.
QWidget *FrmOptions::makeControl(const Placement &p, int row)
{
    QWidget *parent = p.page == kWindow ? static_cast<QWidget *>(this) : page(p.page);
    if (p.frame)
        parent = parent->findChild<QWidget *>(QLatin1String(p.frame));
    const QString name = row ? numbered(p.name, row) : QString::fromLatin1(p.name);
    const QString caption = p.caption ? QString::fromLatin1(p.caption) : QString();
    QRectF design = p.design;
    if (row)
        design.translate(0, p.rowY[static_cast<std::size_t>(row - 1)]);
    switch (p.kind) {
    case Kind::Tabs: {
        auto *tabs = place(new QTabBar(parent), name, design);
        tabs->setExpanding(false);
        tabs->setDrawBase(false);
        for (const TabInfo &t : kTabs) {
            const int i = tabs->addTab(QString::fromLatin1(t.caption));
            tabs->setTabToolTip(i, QString::fromLatin1(t.tip));
            tabs->setTabData(i, QString::fromLatin1(t.key));
        }
        return tabs;
    }
    case Kind::Panel: {
        auto *panel = place(new QFrame(parent), name, design);
        panel->setFrameShape(QFrame::StyledPanel);
        // Moves the panel beneath the tab bar, which was made before it. The pages are made later
        // and so lie above the panel without further help.
        panel->lower();
        return panel;
    }
    case Kind::Frame:
        return place(new QGroupBox(caption, parent), name, design);
    case Kind::Label:
        return addLabel(parent, name, caption, design);
    case Kind::TextBox:
        return addBox(parent, name, design);
    case Kind::PortBox:
        // Only collected here; build() connects the checks once all the controls exist.
        m_portBoxes.push_back(addBox(parent, name, design));
        return m_portBoxes.back();
    case Kind::NumberBox: {
        QLineEdit *box = addBox(parent, name, design);
        box->setAlignment(Qt::AlignRight);
        return box;
    }
    case Kind::Check:
        return place(new QCheckBox(caption, parent), name, design);
    case Kind::Option:
        return place(new QRadioButton(caption, parent), name, design);
    case Kind::List: {
        auto *list = place(new QComboBox(parent), name, design);
        // Has to come before labelField(): a combo box has a line edit only once it is editable,
        // and that line edit is given the label's words. Being editable also lets the box show a
        // stored skin name that is not in the list.
        list->setEditable(true);
        labelField(list);
        // Pressing Enter on a typed name leaves the list of skins as the folder gave it.
        list->setInsertPolicy(QComboBox::NoInsert);
        return list;
    }
    case Kind::Slider: {
        auto *slider = place(new QSlider(Qt::Horizontal, parent), name, design);
        labelField(slider);
        return slider;
    }
    case Kind::Button:
        return place(new QPushButton(caption, parent), name, design);
    }
    // Reached only by a value outside the enumeration, as each kind returns in the switch.
    return nullptr;
}

// Makes the controls in table order, which is also the order of the Tab key. Neighbouring entries
// that share a row array are taken as one group and made as a whole for row 1, then for row 2 and
// so on, so Tab walks across a server's row before going down to the next.
void FrmOptions::makeControls(std::span<const Placement> placements)
{
    for (std::size_t i = 0; i < placements.size();) {
        const std::size_t rows = placements[i].rowY.size();
        if (rows == 0) {
            makeControl(placements[i++], 0);
            continue;
        }
        // A run of entries with the same rows is made row by row.
        std::size_t end = i;
        // Compares addresses, not values: the group ends at the first entry that has no rows or
        // names another array.
        while (end < placements.size() && placements[end].rowY.data() == placements[i].rowY.data())
            ++end;
        for (std::size_t row = 1; row <= rows; ++row)
            for (std::size_t k = i; k < end; ++k)
                makeControl(placements[k], static_cast<int>(row));
        i = end;
    }
}

// The order matters: the frames and controls look up their page as they are made, so the pages
// come before kControls, and the signals are connected last, when the widgets their handlers reach
// for exist.
void FrmOptions::build()
{
    makeControls(kStrip);
    for (int i = 0; i < 5; ++i) {
        // The pages share one object name and are told apart by their place in m_pages and by the
        // "index" property.
        m_pages[static_cast<std::size_t>(i)]
            = place(new QWidget(this), QStringLiteral("picOptions"), kPageDesign);
        page(i)->setProperty("index", i);
        page(i)->setProperty("Tag", QString::fromLatin1(kTabs[i].caption));
    }
    makeControls(kControls);

    m_tabs = control<QTabBar>(QStringLiteral("tbsOptions"));
    // Connected only now, after the tabs were added: adding the first tab changes the current
    // index, and selectTab() could not have run then, with m_tabs not yet set and no pages made.
    connect(m_tabs, &QTabBar::currentChanged, this, &FrmOptions::selectTab);
    for (int n = 1; n <= 4; ++n) {
        auto *option = control<QRadioButton>(numbered("optStartup", n));
        // onStartupClicked() does the excluding itself. With Qt's own exclusion, the checked
        // button could not be unchecked by setChecked(false), and the dialog needs to be able to
        // show none checked for a stored value outside "1" to "4".
        option->setAutoExclusive(false);
        option->setProperty("Tag", QString::number(n));
        connect(option, &QRadioButton::clicked, this, [this, n] { onStartupClicked(n); });
    }
    for (int n = 1; n <= kMusicServers; ++n) {
        auto *check = control<QCheckBox>(numbered("chkSection2_Host", n));
        check->setAccessibleName(QStringLiteral("Use music server %1").arg(n)); // a box without a caption
        // clicked comes from the user and not from setChecked(), so the setChecked() inside
        // onHostChecked() does not lead back here.
        connect(check, &QCheckBox::clicked, this, [this, n](bool on) { onHostChecked(n, on); });
    }

    m_slider = control<QSlider>(QStringLiteral("Section3_NumURL"));
    m_slider->setRange(0, kQuickLinkRows);
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    connect(m_slider, &QSlider::valueChanged, this, &FrmOptions::onSliderChanged);
    // Row 0 stands for no link. It stays hidden and lends its positions, object names and captions
    // to the rows made by ShowQuickLinkRow(), so m_rows[i] belongs to link i without any offset.
    Row &t = m_rows[0];
    t.caption = control<QLabel>(QStringLiteral("Section3_URL_Label"));
    t.url = control<QLineEdit>(QStringLiteral("Section3_URL"));
    t.labelCaption = control<QLabel>(QStringLiteral("Section3_Labelx"));
    t.label = control<QLineEdit>(QStringLiteral("Section3_Label"));
    for (QWidget *w : {static_cast<QWidget *>(t.caption), static_cast<QWidget *>(t.url),
                       static_cast<QWidget *>(t.labelCaption), static_cast<QWidget *>(t.label)}) {
        w->setProperty("index", 0);
        w->hide();
    }

    m_status = control<QLabel>(QStringLiteral("lblStatus"));
    // A failed save is told in a whole sentence, which can need more than one line. Wrapping also
    // exempts the label from the fitting in applyScale() should it ever be scaled again.
    m_status->setWordWrap(true);
    QPalette warn = m_status->palette();
    warn.setColor(QPalette::WindowText, QColor(192, 0, 0));
    m_status->setPalette(warn);
    connect(control<QPushButton>(QStringLiteral("cmdOK")), &QPushButton::clicked, this, &FrmOptions::ok);
    connect(
        control<QPushButton>(QStringLiteral("cmdCancel")), &QPushButton::clicked, this, &FrmOptions::cancel);
    connect(
        control<QPushButton>(QStringLiteral("cmdApply")), &QPushButton::clicked, this, &FrmOptions::apply);

    // Connected before LoadOptions() fills the boxes, so a bad port that is already in the file
    // turns red as soon as it is shown.
    for (QLineEdit *box : m_portBoxes)
        connect(box, &QLineEdit::textChanged, this, [this, box] { markPort(box); });
}

// Gives the unscaled place, free of the rounding in the widget's real geometry, so rows stacked on
// one another do not add up rounding errors. A widget that did not go through place() yields an
// empty rectangle.
QRectF FrmOptions::designOf(const QWidget *widget) const
{
    for (const Placed &p : m_placed)
        if (p.widget == widget)
            return p.design;
    return {};
}

// Returns null for an unknown name. It is of use only for names that occur once: the pages, and
// the template and rows of the quick links, share theirs.
QWidget *FrmOptions::gc(const QString &name) const
{
    return findChild<QWidget *>(name);
}

// Asks whether the row itself was hidden, not whether it can be seen just now, so a row that is
// shown still counts while another page is selected. A row not made yet counts as not visible.
bool FrmOptions::quickLinkRowVisible(int i) const
{
    const Row &r = m_rows[static_cast<std::size_t>(i)];
    return r.url && !r.url->isHidden() && !r.caption->isHidden() && !r.label->isHidden() &&
           !r.labelCaption->isHidden();
}

int FrmOptions::currentTab() const
{
    return m_tabs->currentIndex();
}

// Both the tab bar and the code call this. The pages are moved only once the bar stands at the
// wanted index, so the bar and the visible page cannot disagree.
void FrmOptions::selectTab(int index)
{
    if (m_tabs->currentIndex() != index) {
        m_tabs->setCurrentIndex(index); // comes back here through currentChanged
        return;
    }
    // The selected page sits inside the strip; the others are out of sight
    // and take no input.
    for (int i = 0; i < 5; ++i) {
        QWidget *p = page(i);
        const bool selected = i == index;
        QRectF at = kPageDesign;
        if (!selected)
            at.moveLeft(-20000);
        // A temporary entry that is not added to m_placed: designOf() goes on giving the page's
        // normal place even while the page is moved away.
        Placed placed { p, at };
        applyScale(placed);
        p->setEnabled(selected);
        p->setVisible(selected);
    }
}

// Installed on the whole application, so it sees events of other windows too and lets them pass.
// Only key presses for widgets whose window is this dialog are handled; keys typed into the folder
// question, a window of its own, are left to that box.
bool FrmOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget *>(watched)->window() != this)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Keys on the number pad carry an extra modifier, which would make the exact comparisons below
    // fail.
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Tab && mods == Qt::ControlModifier) {
        // Wraps round at the end: from the last of five tabs, (4 + 1) % 5 is 0.
        selectTab((currentTab() + 1) % m_tabs->count());
        return true;
    }
    if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // An open drop-down list closes first.
        if (auto *combo = qobject_cast<QComboBox *>(watched); combo && combo->view()->isVisible())
            return false;
        // Closing deletes the dialog through deleteLater(), not on the spot, so returning through
        // this filter still happens on a live object.
        cancel();
        return true;
    }
    return false;
}

// Ends whatever depends on the open dialog: the key filter goes, and a pending folder question is
// rejected, which emits finished and lets ListFolder() run to its end.
void FrmOptions::closeEvent(QCloseEvent *event)
{
    qApp->removeEventFilter(this);
    // A folder question still open is answered Cancel, so its listing ends
    // rather than waiting for a box that goes with the dialog.
    for (QMessageBox *box : findChildren<QMessageBox *>())
        if (box->isVisible())
            box->reject();
    QWidget::closeEvent(event);
}

// Serves both a click and the loading of a stored value. It sets each of the four buttons, because
// a click on the one already checked has just unchecked it. m_startupTag, not the buttons, is what
// heldValues() reads.
void FrmOptions::onStartupClicked(int n)
{
    for (int k = 1; k <= 4; ++k)
        control<QRadioButton>(numbered("optStartup", k))->setChecked(k == n);
    m_startupTag = QString::number(n);
}

// Switching a server off greys its three boxes but keeps their text, so switching it on again
// before saving brings the old entries back. That the keys are written empty meanwhile is decided
// in heldValues() by the check box.
void FrmOptions::onHostChecked(int n, bool checked)
{
    control<QCheckBox>(numbered("chkSection2_Host", n))->setChecked(checked);
    for (const char *name : {"Section2_HostName", "Section2_HostIP", "Section2_HostPort"}) {
        auto *box = control<QLineEdit>(numbered(name, n));
        box->setEnabled(checked);
        setBoxBack(box, checked ? kEnabledBack : kDisabledBack);
    }
}

// m_linkTag is the number of rows shown so far, and only the difference is worked off: from 2 to 5
// shows rows 3, 4 and 5, and back to 3 hides 4 and 5. Showing has to go upwards, since a new row
// is placed by the one above it.
void FrmOptions::onSliderChanged(int value)
{
    const int old = m_linkTag;
    if (value > old)
        for (int i = old + 1; i <= value; ++i)
            ShowQuickLinkRow(i);
    else if (value < old)
        for (int i = value + 1; i <= old; ++i)
            HideQuickLinkRow(i);
    m_linkTag = value;
}

// Makes row i the first time it is asked for and only shows it again after that, so text typed
// into a row survives being hidden by the slider. On the first call for i, row i - 1 must already
// exist; row 0, the template, is the start.
void FrmOptions::ShowQuickLinkRow(int i)
{
    Row &r = m_rows[static_cast<std::size_t>(i)];
    if (!r.url) {
        const Row &above = m_rows[static_cast<std::size_t>(i - 1)];
        const Row &t = m_rows[0];
        const QRectF aboveCaption = designOf(above.caption);
        // With the template's caption at 80 and 15 high, row 1 lies at 80 + 15 + 4 = 99, row 2 at
        // 118, and each further row 19 lower. That is just the height of the address box, so a
        // taller box needs a larger gap.
        const double top = aboveCaption.top() + aboveCaption.height() + kRowGap;
        auto copy = [&](auto *widget, QWidget *from) {
            widget->setProperty("index", i);
            const QRectF d = designOf(from);
            place(widget, from->objectName(), QRectF(d.left(), top, d.width(), d.height()));
            return widget;
        };
        r.caption = copy(new QLabel(QStringLiteral("URL #") + QString::number(i), page(3)), t.caption);
        r.url = copy(new QLineEdit(page(3)), t.url);
        r.labelCaption = copy(new QLabel(t.labelCaption->text(), page(3)), t.labelCaption);
        r.label = copy(new QLineEdit(page(3)), t.label);
        // Read by their row's words: every row's second label says "Label:".
        r.caption->setBuddy(r.url);
        r.labelCaption->setBuddy(r.label);
        r.label->setAccessibleName(QStringLiteral("Label of URL #%1").arg(i));
    }
    for (QWidget *w : {static_cast<QWidget *>(r.caption), static_cast<QWidget *>(r.url),
                       static_cast<QWidget *>(r.labelCaption), static_cast<QWidget *>(r.label)})
        w->show();
}

// Does nothing for a row that was not made. The text stays in the hidden boxes; heldValues()
// leaves it out because the row lies beyond the slider's value.
void FrmOptions::HideQuickLinkRow(int i)
{
    Row &r = m_rows[static_cast<std::size_t>(i)];
    if (!r.url)
        return;
    for (QWidget *w : {static_cast<QWidget *>(r.caption), static_cast<QWidget *>(r.url),
                       static_cast<QWidget *>(r.labelCaption), static_cast<QWidget *>(r.label)})
        w->hide();
}

// Runs on each change of a port box's text. An empty box is not marked, while "70000" or "80a"
// turns red and gets a tool tip; neither stops the save.
void FrmOptions::markPort(QLineEdit *box)
{
    // Stored as typed all the same: files and scripts may rely on odd values.
    const bool bad = !box->text().isEmpty() && !isPortText(box->text());
    QPalette p = box->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Text, bad ? QColor(Qt::red) : QColor(Qt::black));
    box->setPalette(p);
    // showStatus() looks at this property on each port box, so the warning stays until the last
    // bad one is mended.
    box->setProperty("portBad", bad);
    box->setToolTip(bad ? QStringLiteral("A port is a whole number from 1 to 65535.") : QString());
    showStatus();
}

QString FrmOptions::statusText() const
{
    return m_status->text();
}

// One line serves two messages, and a failed save takes precedence over a bad port. It stays there
// while the user types, until the next save that succeeds empties m_saveFailure.
void FrmOptions::showStatus()
{
    if (!m_saveFailure.isEmpty()) {
        m_status->setText(m_saveFailure);
        return;
    }
    for (QLineEdit *box : m_portBoxes)
        if (box->property("portBad").toBool()) {
            m_status->setText(QStringLiteral("Ports in red are not whole numbers from 1 to 65535."));
            return;
        }
    m_status->clear();
}

std::string FrmOptions::read(const std::string &section, const std::string &key, const std::string &def) const
{
    return ReadSetting(m_iniPath, section, key, def);
}

// Shows a value and keeps its bytes beside it. The text in the box may not turn back into the same
// bytes, so without the copy a mere look at the dialog could change a setting.
void FrmOptions::fill(QWidget *box, const std::string &bytes)
{
    box->setProperty(kBytesProperty, QByteArray::fromStdString(bytes));
    if (auto *line = qobject_cast<QLineEdit *>(box))
        line->setText(forms::fromSettingText(bytes));
    else if (auto *list = qobject_cast<QComboBox *>(box))
        list->setEditText(forms::fromSettingText(bytes));
}

// Gives back the stored bytes as long as they still read as the text in the box, including when
// the user changed the text and then put it back. Otherwise, or for a box that was not filled, the
// text itself is converted.
std::string FrmOptions::textOf(const QWidget *w) const
{
    QString text;
    if (auto *box = qobject_cast<const QLineEdit *>(w))
        text = box->text();
    else if (auto *combo = qobject_cast<const QComboBox *>(w))
        text = combo->currentText();
    const QVariant bytes = w->property(kBytesProperty);
    if (bytes.isValid()) {
        const std::string original = bytes.toByteArray().toStdString();
        if (forms::fromSettingText(original) == text)
            return original;
    }
    return forms::toSettingText(text);
}

// Fills the drop-down list from the names in the skin folder. If the user gives up on a folder
// that cannot be listed, the names found by the last attempt are still used.
QCoro::Task<> FrmOptions::FillSkinList()
{
    QPointer<FrmOptions> self(this);
    QStringList names;
    co_await ListFolder(m_programDir + "/" + keys::kSkinFolder, names, true);
    if (!self)
        co_return;
    auto *skin = control<QComboBox>(QStringLiteral("Skin"));
    // Adding items to an empty combo box selects the first of them and so overwrites the typing
    // box; the text is therefore kept and put back.
    const QString text = skin->currentText();
    skin->addItems(names);
    skin->setEditText(text);
}

// Reads each key in the order of bindings() and fills its control by its rule, then records what
// the dialog holds as the basis for later saves.
QCoro::Task<> FrmOptions::LoadOptions()
{
    QPointer<FrmOptions> self(this);
    // ok() and apply() do nothing while this is set. Otherwise a click during the folder question
    // would save boxes that have not been filled yet.
    m_loading = true;
    co_await FillSkinList();
    if (!self)
        co_return;
    // From here to the end nothing suspends, so the read scope and the wait cursor begin and end
    // within one stretch. A co_await added below would leave both in force while other code runs.
    const SettingsReadScope oneRead; // the file is read once for every key
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // These three carry what one entry decided over to the entries after it: whether the current
    // server is on, whether an empty link was met, and the number of the last link shown.
    bool serverOn = false;
    bool linksEnded = false;
    int links = 0;
    for (const Binding &b : bindings()) {
        switch (b.rule) {
        case Rule::Text:
            fill(gc(b.control), read(b.section, b.key, b.def));
            break;
        case Rule::Truth:
            control<QCheckBox>(b.control)->setChecked(TextToBool(read(b.section, b.key, b.def)));
            break;
        case Rule::Choice: {
            const std::string start = read(b.section, b.key, b.def);
            // Any other value leaves m_startupTag as it was. The same tag then goes into m_held,
            // so the odd value stays in the file until the user picks an option.
            if (start == "1" || start == "2" || start == "3" || start == "4")
                onStartupClicked(start[0] - '0');
            break;
        }
        case Rule::ServerName: {
            const std::string host = read(b.section, b.key, b.def);
            serverOn = !host.empty();
            if (serverOn)
                fill(gc(b.control), host);
            onHostChecked(b.row, serverOn);
            break;
        }
        case Rule::Server:
            if (serverOn)
                fill(gc(b.control), read(b.section, b.key, b.def));
            break;
        case Rule::LinkUrl: {
            if (linksEnded)
                break;
            const std::string url = read(b.section, b.key, b.def);
            // With addresses stored for links 1, 2 and 4, the empty third ends the list: two rows
            // are shown and the fourth is not read.
            linksEnded = url.empty();
            if (linksEnded)
                break;
            ShowQuickLinkRow(b.row);
            fill(quickLinkUrl(b.row), url);
            links = b.row;
            break;
        }
        case Rule::LinkLabel:
            // True only directly after this row's own address was accepted; past the end of the
            // list, links stays below the row number.
            if (links == b.row)
                fill(quickLinkLabel(b.row), read(b.section, b.key, b.def));
            break;
        }
    }
    // Kept as bytes, the same form textOf() gives in SaveOptions(), so the two can be compared to
    // see whether the skin was changed.
    m_loadedSkin = gc(QStringLiteral("Skin"))->property(kBytesProperty).toByteArray().toStdString();
    // Set before the slider moves, so that onSliderChanged() finds no difference and leaves the
    // rows, which are already shown, alone.
    m_linkTag = links;
    m_slider->setValue(links);
    // Taken last, since heldValues() goes by the slider, the check boxes and the filled texts.
    m_held = heldValues();
    QApplication::restoreOverrideCursor();
    m_loading = false;
}

// Gives one value for each binding, in the same order, so that two results can be compared index
// by index. An entry without a value stands for a server switched off or a link hidden, which is
// not the same as a box that is shown and empty.
std::vector<FrmOptions::Held> FrmOptions::heldValues() const
{
    std::vector<Held> values;
    values.reserve(bindings().size());
    const int links = m_slider->value();
    for (const Binding &b : bindings()) {
        switch (b.rule) {
        case Rule::Text:
            values.emplace_back(textOf(gc(b.control)));
            break;
        case Rule::Truth:
            values.emplace_back(BoolToText(control<QCheckBox>(b.control)->isChecked()));
            break;
        case Rule::Choice:
            values.emplace_back(m_startupTag.toStdString());
            break;
        case Rule::ServerName:
        case Rule::Server:
            if (control<QCheckBox>(numbered("chkSection2_Host", b.row))->isChecked())
                values.emplace_back(textOf(gc(b.control)));
            else
                values.emplace_back();
            break;
        case Rule::LinkUrl:
        case Rule::LinkLabel:
            if (b.row <= links)
                values.emplace_back(
                    textOf(b.rule == Rule::LinkUrl ? quickLinkUrl(b.row) : quickLinkLabel(b.row)));
            else
                values.emplace_back();
            break;
        }
    }
    return values;
}

// Compares the present values with those last loaded or saved and returns only the keys that
// differ. No value is written as an empty text: switching off a server that was on yields three
// edits, emptying its name, address and port. Settings changed in the file by others meanwhile are
// kept unless the user changed the same key.
std::vector<SettingEdit> FrmOptions::collectEdits(const std::vector<Held> &now) const
{
    // A server switched on or a quick link shown by the slider counts as a
    // change of its keys even where its box is empty, as it was hidden: what
    // the user now sees there is what the file is to hold.
    std::vector<SettingEdit> edits;
    const std::vector<Binding> &table = bindings();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (i >= m_held.size() || now[i] != m_held[i])
            edits.push_back({ table[i].section, table[i].key, now[i].value_or(std::string()) });
    return edits;
}

namespace {

// The store's write on a thread of the pool: locking, rewriting and syncing
// the file can take seconds on a panel's SD card, and the panel's clock and
// buttons must not wait for it.
QFuture<WriteResult> writeAside(std::string file, std::vector<SettingEdit> edits)
{
    // Shared because the pool takes its task as a copyable function, while a QPromise can only be
    // moved. The file name and the edits are moved into the task, so it uses nothing of the dialog
    // and can finish after that is gone.
    auto promise = std::make_shared<QPromise<WriteResult>>();
    QFuture<WriteResult> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, file = std::move(file), edits = std::move(edits)] {
        promise->addResult(WriteSettings(file, edits));
        promise->finish();
    });
    return future;
}

} // namespace

// Takes a picture of the dialog, writes the differences on another thread and comes back to show
// the result. OK and Apply share it: with closeWhenWritten the dialog closes after a success, but
// a failure keeps it open with the reason shown.
QCoro::Task<> FrmOptions::SaveOptions(bool closeWhenWritten)
{
    // The values the user changed, all in one change of the file: the store
    // creates nothing and changes nothing it may not, and a refusal leaves
    // every value as it was; the user is told why in one sentence.
    QPointer<FrmOptions> self(this);
    // Stops a second save from starting while this one waits. The buttons are greyed as well, but
    // the flag is what ok() and apply() test.
    m_saving = true;
    for (const char *name : { "cmdOK", "cmdApply" })
        gc(QLatin1String(name))->setEnabled(false);
    // Read before the wait, like the values below, because the boxes stay open to typing while the
    // file is being written.
    const std::string skin = textOf(gc(QStringLiteral("Skin")));
    std::vector<Held> now = heldValues();
    std::vector<SettingEdit> edits = collectEdits(now);
    // With nothing changed the file is left as it is; the save still ends
    // after the click has returned, as one that writes does.
    WriteResult result = WriteResult::Written;
    if (!edits.empty())
        result = co_await writeAside(m_iniPath, std::move(edits));
    else
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return; // closed meanwhile: the values are saved all the same
    m_saving = false;
    for (const char *name : { "cmdOK", "cmdApply" })
        gc(QLatin1String(name))->setEnabled(true);
    const bool written = result == WriteResult::Written;
    // Takes the values that were written, not those in the boxes now, so anything typed during the
    // write still counts as a change for the next save.
    if (written)
        m_held = std::move(now);
    m_saveFailure = written ? QString() : saveFailureText(result, false);
    showStatus();
    if (written && closeWhenWritten) {
        // Compared with the skin found when the dialog was loaded. Apply does not ask for a reload
        // and leaves m_loadedSkin alone, so a skin saved with Apply still leads to the reload when
        // OK is pressed later, even if nothing else changed.
        if (skin != m_loadedSkin)
            emit mainWindowReloadRequested();
        close();
    }
    // Comes after close() for OK as well; the dialog is deleted only later by the event loop, so
    // the signal can still be sent.
    emit saveFinished(written);
}

// A click during loading or saving is dropped, not kept for later.
void FrmOptions::ok()
{
    if (!m_loading && !m_saving)
        SaveOptions(true);
}

void FrmOptions::apply()
{
    if (!m_loading && !m_saving)
        SaveOptions(false);
}

// Changes not yet saved are lost with the dialog, but a write already under way on the pool's
// thread is completed.
void FrmOptions::cancel()
{
    close();
}

// The path is taken by value, so the coroutine owns a copy across its waits. names is a reference,
// and the caller must keep the list alive until the task ends, as FillSkinList() does by awaiting
// it. The result is false once the user cancels or the dialog is gone.
QCoro::Task<bool> FrmOptions::ListFolder(std::string path, QStringList &names, bool foldersOnly)
{
    QPointer<FrmOptions> self(this);
    for (;;) {
        // Retry repeats the listing from its start, so names found by a
        // failed attempt are not listed twice.
        const FolderListing listing = listFolder(path, foldersOnly);
        names.clear();
        for (const std::string &name : listing.names)
            names << forms::fromSettingText(name);
        const int error = listing.error;
        if (error == 0)
            co_return true;
        // The box is a child of the dialog and can be deleted along with it while the answer is
        // awaited, so it is held by a QPointer and tested before it is used again.
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Options"),
                                                    QStringLiteral("Error #") + QString::number(error) +
                                                        QStringLiteral("\r\n") + QString::fromLocal8Bit(std::strerror(error)),
                                                    QMessageBox::Retry | QMessageBox::Cancel, this);
        // Not deleted on close: the answer reaches us queued, and a box
        // already gone would take it with it.
        box->setWindowModality(Qt::NonModal);
        box->show();
        emit folderQuestionShown(box);
        QMessageBox *shown = box.data();
        const int answer = co_await qCoro(shown, &QMessageBox::finished);
        if (box)
            box->deleteLater();
        // Retry goes round the loop again and, if the listing fails once more, shows a new box
        // with the new error; the old one has already been marked for deletion.
        if (!self || answer != QMessageBox::Retry)
            co_return false;
    }
}

} // namespace keystrel::options
