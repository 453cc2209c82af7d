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
#include <cmath>
#include <cstring>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace keystrel::options {

namespace opt = keys::options;
namespace sec = keys::section;

namespace {

const char *const kBytesProperty = "settingBytes";
const QColor kEnabledBack(255, 255, 255);
const QColor kDisabledBack(192, 192, 192);
constexpr double kFontPoints = 8.25;
constexpr double kRowLabelHeight = 15;
constexpr double kRowGap = 4;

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

const char *const kSectionCaptions[] = {"Light/Homeseer Section", "Music Section (Winamp)", "Web Section",
                                        "Media/IR Section"};
const int kServerRowY[kMusicServers] = {70, 97, 125, 153};

QString numbered(const char *name, int n)
{
    return QLatin1String(name) + QString::number(n);
}

void setBoxBack(QLineEdit *box, const QColor &back)
{
    QPalette p = box->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, back);
    box->setPalette(p);
}

} // namespace

bool TextToBool(const std::string &text)
{
    return text == "1" || text == "True";
}

std::string BoolToText(bool value)
{
    return value ? "1" : "0";
}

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
    case WriteResult::BadName:
    case WriteResult::Written:
        break;
    }
    return head + QStringLiteral("a setting could not be written.");
}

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
    setAttribute(Qt::WA_DeleteOnClose);
    const QSize size(int(std::lround(kDesignWidth * m_factor)), int(std::lround(kDesignHeight * m_factor)));
    setFixedSize(size);
    build();
    // Centred on the panel's screen.
    move(screen.x() + (screen.width() - size.width()) / 2, screen.y() + (screen.height() - size.height()) / 2);
    // The dialog sees key presses before its controls do.
    qApp->installEventFilter(this);
    LoadOptions();
    selectTab(0);
}

FrmOptions::~FrmOptions() = default;

template<class T>
T *FrmOptions::place(T *widget, const QString &name, QRectF design)
{
    widget->setObjectName(name);
    m_placed.push_back({widget, design});
    applyScale(m_placed.back());
    return widget;
}

void FrmOptions::applyScale(const Placed &p) const
{
    const QRectF &d = p.design;
    auto edge = [this](double v) { return int(std::lround(v * m_factor)); };
    p.widget->setGeometry(edge(d.left()), edge(d.top()), edge(d.right()) - edge(d.left()),
                          edge(d.bottom()) - edge(d.top()));
    QFont f = p.widget->font();
    f.setFamily(QStringLiteral("MS Sans Serif"));
    int pixels = std::max(1, int(std::lround(kFontPoints * 96.0 / 72.0 * m_factor)));
    f.setPixelSize(pixels);
    // The substitute face runs wider than the design's: a caption that would
    // be cut at its design width gets a smaller size instead.
    if (auto *label = qobject_cast<QLabel *>(p.widget.data()); label && !label->wordWrap()) {
        while (pixels > 6 && QFontMetrics(f).horizontalAdvance(label->text()) > label->width()) {
            f.setPixelSize(--pixels);
        }
    }
    p.widget->setFont(f);
}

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

void FrmOptions::build()
{
    m_tabs = place(new QTabBar(this), QStringLiteral("tbsOptions"), QRectF(4, 6, 519, 24));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    for (const TabInfo &t : kTabs) {
        const int i = m_tabs->addTab(QString::fromLatin1(t.caption));
        m_tabs->setTabToolTip(i, QString::fromLatin1(t.tip));
        m_tabs->setTabData(i, QString::fromLatin1(t.key));
    }
    auto *body = place(new QFrame(this), QStringLiteral("tbsOptionsBody"), QRectF(4, 30, 519, 329));
    body->setFrameShape(QFrame::StyledPanel);
    body->lower();
    connect(m_tabs, &QTabBar::currentChanged, this, &FrmOptions::selectTab);

    for (int i = 0; i < 5; ++i) {
        m_pages[static_cast<std::size_t>(i)] = place(new QWidget(this), QStringLiteral("picOptions"),
                                                     QRectF(6, 36, 507, 320));
        page(i)->setProperty("index", i);
        page(i)->setProperty("Tag", QString::fromLatin1(kTabs[i].caption));
    }

    // Page 0, General.
    QWidget *p0 = page(0);
    auto *enable = place(new QGroupBox(QStringLiteral("Enabled Sections"), p0), QStringLiteral("fraEnableSections"),
                         QRectF(0, 4, 190, 108));
    auto *startup = place(new QGroupBox(QStringLiteral("Startup Section"), p0), QStringLiteral("fraStartupSection"),
                          QRectF(196, 4, 190, 108));
    const int checkY[] = {18, 40, 62, 82};
    const int optionY[] = {18, 38, 60, 80};
    for (int n = 1; n <= 4; ++n) {
        const QString caption = QString::fromLatin1(kSectionCaptions[n - 1]);
        place(new QCheckBox(caption, enable), numbered("chkSection", n), QRectF(14, checkY[n - 1], 170, 20));
        auto *option = place(new QRadioButton(caption, startup), numbered("optStartup", n),
                             QRectF(16, optionY[n - 1], 170, 20));
        option->setAutoExclusive(false);
        option->setProperty("Tag", QString::number(n));
        connect(option, &QRadioButton::clicked, this, [this, n] { onStartupClicked(n); });
    }
    addLabel(p0, QStringLiteral("Label1"), QStringLiteral("Skin Name:"), QRectF(4, 122, 60, 17));
    auto *skin = place(new QComboBox(p0), QStringLiteral("Skin"), QRectF(66, 120, 200, 22));
    skin->setEditable(true);
    labelField(skin);
    skin->setInsertPolicy(QComboBox::NoInsert);
    addLabel(p0, QStringLiteral("Label2"), QStringLiteral("HomeSeer Machine Name or IP:"), QRectF(4, 156, 156, 17));
    addBox(p0, QStringLiteral("HostName"), QRectF(162, 154, 200, 21));
    addLabel(p0, QStringLiteral("Label3"), QStringLiteral("Outgoing Port:"), QRectF(88, 178, 72, 17));
    m_portBoxes.push_back(addBox(p0, QStringLiteral("BindPort"), QRectF(162, 176, 60, 21)));
    addLabel(p0, QStringLiteral("Label4"), QStringLiteral("Incoming Port:"), QRectF(88, 200, 72, 17));
    m_portBoxes.push_back(addBox(p0, QStringLiteral("RemotePort"), QRectF(162, 198, 60, 21)));
    place(new QCheckBox(QStringLiteral("Full-Screen Mode"), p0), QStringLiteral("chkFullScreen"),
          QRectF(8, 264, 150, 18));
    place(new QCheckBox(QStringLiteral("Debug Mode"), p0), QStringLiteral("chkDebug"), QRectF(8, 282, 150, 18));

    // Page 1, Homeseer Setup.
    QWidget *p1 = page(1);
    addLabel(p1, QStringLiteral("Label26"), QStringLiteral("Lights Section Title:"), QRectF(6, 12, 98, 17));
    addBox(p1, QStringLiteral("Section1_MainLabel"), QRectF(106, 10, 394, 21));
    place(new QGroupBox(QStringLiteral("HomeSeer General Settings"), p1), QStringLiteral("fraHomeSeerGeneral"),
          QRectF(5, 49, 497, 65));
    place(new QGroupBox(QStringLiteral("Frame1"), p1), QStringLiteral("Frame1"), QRectF(5, 124, 497, 190));

    // Page 2, WinAmp Setup.
    QWidget *p2 = page(2);
    addLabel(p2, QStringLiteral("Label5"), QStringLiteral("Music Section Label:"), QRectF(7, 18, 105, 17));
    addBox(p2, QStringLiteral("Section2_MainLabel"), QRectF(114, 16, 376, 21));
    addLabel(p2, QStringLiteral("Label6"), QStringLiteral("Client's Name:"), QRectF(6, 46, 105, 17));
    addBox(p2, QStringLiteral("Section2_ClientName"), QRectF(114, 45, 376, 21));
    for (int n = 1; n <= kMusicServers; ++n) {
        const double y = kServerRowY[n - 1];
        auto *check = place(new QCheckBox(p2), numbered("chkSection2_Host", n), QRectF(3, y, 18, 20));
        check->setAccessibleName(QStringLiteral("Use music server %1").arg(n)); // a box without a caption
        addLabel(p2, numbered("lblSection2_HostName", n), QStringLiteral("WinAmp Host Name:"),
                 QRectF(22, y + 6, 104, 15));
        addBox(p2, numbered("Section2_HostName", n), QRectF(127, y + 4, 140, 21));
        addLabel(p2, numbered("lblSection2_HostIP", n), QStringLiteral("IP:"), QRectF(278, y + 6, 18, 15));
        addBox(p2, numbered("Section2_HostIP", n), QRectF(298, y + 4, 98, 21));
        addLabel(p2, numbered("lblSection2_HostPort", n), QStringLiteral("Port:"), QRectF(405, y + 6, 26, 15));
        m_portBoxes.push_back(addBox(p2, numbered("Section2_HostPort", n), QRectF(432, y + 4, 58, 21)));
        connect(check, &QCheckBox::clicked, this, [this, n](bool on) { onHostChecked(n, on); });
    }
    addLabel(p2, QStringLiteral("Label19"), QStringLiteral("Volume Change Speed:"), QRectF(4, 223, 115, 17));
    addBox(p2, QStringLiteral("Section2_VolumeSpeed"), QRectF(121, 221, 52, 21))->setAlignment(Qt::AlignRight);

    // Page 3, Web Setup.
    QWidget *p3 = page(3);
    addLabel(p3, QStringLiteral("Label20"), QStringLiteral("Web Section Title:"), QRectF(8, 7, 92, 17));
    addBox(p3, QStringLiteral("Section3_MainLabel"), QRectF(102, 5, 394, 21));
    addLabel(p3, QStringLiteral("Label21"), QStringLiteral("Default Web Page:"), QRectF(8, 32, 92, 17));
    addBox(p3, QStringLiteral("Section3_DefaultURL"), QRectF(102, 30, 394, 21));
    addLabel(p3, QStringLiteral("Label22"), QStringLiteral("Number of Quicklinks:"), QRectF(7, 60, 106, 17));
    m_slider = place(new QSlider(Qt::Horizontal, p3), QStringLiteral("Section3_NumURL"), QRectF(115, 53, 166, 30));
    labelField(m_slider);
    m_slider->setRange(0, kQuickLinkRows);
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    connect(m_slider, &QSlider::valueChanged, this, &FrmOptions::onSliderChanged);
    addLabel(p3, QStringLiteral("Label23"), QStringLiteral("0"), QRectF(123, 86, 12, 13));
    addLabel(p3, QStringLiteral("Label24"), QStringLiteral("10"), QRectF(263, 87, 16, 13));
    Row &t = m_rows[0];
    t.caption = addLabel(p3, QStringLiteral("Section3_URL_Label"), QStringLiteral("URL #0"),
                         QRectF(7, 80, 46, kRowLabelHeight));
    t.url = addBox(p3, QStringLiteral("Section3_URL"), QRectF(55, 80, 264, 19));
    t.labelCaption = addLabel(p3, QStringLiteral("Section3_Labelx"), QStringLiteral("Label:"), QRectF(331, 80, 32, 15));
    t.label = addBox(p3, QStringLiteral("Section3_Label"), QRectF(365, 80, 131, 19));
    t.caption->setProperty("designTop", 80.0);
    for (QWidget *w : {static_cast<QWidget *>(t.caption), static_cast<QWidget *>(t.url),
                       static_cast<QWidget *>(t.labelCaption), static_cast<QWidget *>(t.label)}) {
        w->setProperty("index", 0);
        w->hide();
    }

    // Page 4, Media/IR Setup.
    QWidget *p4 = page(4);
    addLabel(p4, QStringLiteral("Label25"), QStringLiteral("Media/IR Section Title:"), QRectF(2, 9, 117, 17));
    addBox(p4, QStringLiteral("Section4_MainLabel"), QRectF(121, 7, 378, 21));

    // Window level.
    m_status = addLabel(this, QStringLiteral("lblStatus"), QString(), QRectF(6, 361, 268, 38));
    m_status->setWordWrap(true);
    QPalette warn = m_status->palette();
    warn.setColor(QPalette::WindowText, QColor(192, 0, 0));
    m_status->setPalette(warn);
    auto *okButton = place(new QPushButton(QStringLiteral("OK"), this), QStringLiteral("cmdOK"),
                           QRectF(280, 369, 73, 25));
    auto *cancelButton = place(new QPushButton(QStringLiteral("Cancel"), this), QStringLiteral("cmdCancel"),
                               QRectF(362, 369, 73, 25));
    auto *applyButton = place(new QPushButton(QStringLiteral("Apply"), this), QStringLiteral("cmdApply"),
                              QRectF(442, 369, 73, 25));
    connect(okButton, &QPushButton::clicked, this, &FrmOptions::ok);
    connect(cancelButton, &QPushButton::clicked, this, &FrmOptions::cancel);
    connect(applyButton, &QPushButton::clicked, this, &FrmOptions::apply);

    for (QLineEdit *box : m_portBoxes)
        connect(box, &QLineEdit::textChanged, this, [this, box] { markPort(box); });
}

QWidget *FrmOptions::gc(const QString &name) const
{
    return findChild<QWidget *>(name);
}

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
        Placed placed{p, QRectF(selected ? 6 : -20000, 36, 507, 320)};
        applyScale(placed);
        p->setEnabled(selected);
        p->setVisible(selected);
    }
}

bool FrmOptions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() ||
        static_cast<QWidget *>(watched)->window() != this)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Tab && mods == Qt::ControlModifier) {
        selectTab((currentTab() + 1) % m_tabs->count());
        return true;
    }
    if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        // An open drop-down list closes first.
        if (auto *combo = qobject_cast<QComboBox *>(watched); combo && combo->view()->isVisible())
            return false;
        cancel();
        return true;
    }
    return false;
}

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

void FrmOptions::onStartupClicked(int n)
{
    for (int k = 1; k <= 4; ++k)
        control<QRadioButton>(numbered("optStartup", k))->setChecked(k == n);
    m_startupTag = QString::number(n);
}

void FrmOptions::onHostChecked(int n, bool checked)
{
    control<QCheckBox>(numbered("chkSection2_Host", n))->setChecked(checked);
    for (const char *name : {"Section2_HostName", "Section2_HostIP", "Section2_HostPort"}) {
        auto *box = control<QLineEdit>(numbered(name, n));
        box->setEnabled(checked);
        setBoxBack(box, checked ? kEnabledBack : kDisabledBack);
    }
}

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

void FrmOptions::ShowQuickLinkRow(int i)
{
    Row &r = m_rows[static_cast<std::size_t>(i)];
    if (!r.url) {
        const Row &above = m_rows[static_cast<std::size_t>(i - 1)];
        const Row &t = m_rows[0];
        const double top = above.caption->property("designTop").toDouble() + kRowLabelHeight + kRowGap;
        auto copy = [&](auto *widget, QWidget *from, double left, double width, double height) {
            widget->setProperty("index", i);
            widget->setProperty("designTop", top);
            place(widget, from->objectName(), QRectF(left, top, width, height));
            return widget;
        };
        r.caption = copy(new QLabel(QStringLiteral("URL #") + QString::number(i), page(3)), t.caption, 7, 46,
                         kRowLabelHeight);
        r.url = copy(new QLineEdit(page(3)), t.url, 55, 264, 19);
        r.labelCaption = copy(new QLabel(t.labelCaption->text(), page(3)), t.labelCaption, 331, 32, 15);
        r.label = copy(new QLineEdit(page(3)), t.label, 365, 131, 19);
        // Read by their row's words: every row's second label says "Label:".
        r.caption->setBuddy(r.url);
        r.labelCaption->setBuddy(r.label);
        r.label->setAccessibleName(QStringLiteral("Label of URL #%1").arg(i));
    }
    for (QWidget *w : {static_cast<QWidget *>(r.caption), static_cast<QWidget *>(r.url),
                       static_cast<QWidget *>(r.labelCaption), static_cast<QWidget *>(r.label)})
        w->show();
}

void FrmOptions::HideQuickLinkRow(int i)
{
    Row &r = m_rows[static_cast<std::size_t>(i)];
    if (!r.url)
        return;
    for (QWidget *w : {static_cast<QWidget *>(r.caption), static_cast<QWidget *>(r.url),
                       static_cast<QWidget *>(r.labelCaption), static_cast<QWidget *>(r.label)})
        w->hide();
}

void FrmOptions::markPort(QLineEdit *box)
{
    // Stored as typed all the same: files and scripts may rely on odd values.
    const bool bad = !box->text().isEmpty() && !isPortText(box->text());
    QPalette p = box->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Text, bad ? QColor(Qt::red) : QColor(Qt::black));
    box->setPalette(p);
    box->setProperty("portBad", bad);
    box->setToolTip(bad ? QStringLiteral("A port is a whole number from 1 to 65535.") : QString());
    showStatus();
}

QString FrmOptions::statusText() const
{
    return m_status->text();
}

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

void FrmOptions::fill(QLineEdit *box, const std::string &bytes)
{
    box->setProperty(kBytesProperty, QByteArray::fromStdString(bytes));
    box->setText(forms::fromSettingText(bytes));
}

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

QCoro::Task<> FrmOptions::FillSkinList()
{
    QPointer<FrmOptions> self(this);
    QStringList names;
    co_await ListFolder(m_programDir + "/" + keys::kSkinFolder, names, true);
    if (!self)
        co_return;
    auto *skin = control<QComboBox>(QStringLiteral("Skin"));
    const QString text = skin->currentText();
    skin->addItems(names);
    skin->setEditText(text);
}

QCoro::Task<> FrmOptions::LoadOptions()
{
    QPointer<FrmOptions> self(this);
    m_loading = true;
    co_await FillSkinList();
    if (!self)
        co_return;
    const SettingsReadScope oneRead; // the file is read once for every key
    QApplication::setOverrideCursor(Qt::WaitCursor);

    fill(control<QLineEdit>(QStringLiteral("HostName")), read(opt::kSection, opt::kHostName, ""));
    fill(control<QLineEdit>(QStringLiteral("BindPort")), read(opt::kSection, opt::kBindPort, ""));
    fill(control<QLineEdit>(QStringLiteral("RemotePort")), read(opt::kSection, opt::kRemotePort, ""));

    m_loadedSkin = read(opt::kSection, opt::kSkin, "");
    auto *skin = control<QComboBox>(QStringLiteral("Skin"));
    skin->setProperty(kBytesProperty, QByteArray::fromStdString(m_loadedSkin));
    skin->setEditText(forms::fromSettingText(m_loadedSkin));

    control<QCheckBox>(QStringLiteral("chkDebug"))->setChecked(TextToBool(read(opt::kSection, opt::kDebug, "")));
    control<QCheckBox>(QStringLiteral("chkFullScreen"))
        ->setChecked(TextToBool(read(opt::kSection, opt::kFullScreen, "0")));

    const std::string start = read(opt::kSection, opt::kStartSection, "1");
    if (start == "1" || start == "2" || start == "3" || start == "4")
        onStartupClicked(start[0] - '0');

    for (int n = 1; n <= 4; ++n)
        control<QCheckBox>(numbered("chkSection", n))->setChecked(TextToBool(read(sec::name(n), sec::kEnabled, "0")));

    fill(control<QLineEdit>(QStringLiteral("Section1_MainLabel")), read(sec::name(1), sec::kMainLabel, ""));
    fill(control<QLineEdit>(QStringLiteral("Section2_MainLabel")), read(sec::name(2), sec::kMainLabel, ""));
    fill(control<QLineEdit>(QStringLiteral("Section2_ClientName")), read(sec::name(2), sec::kClientName, ""));
    fill(control<QLineEdit>(QStringLiteral("Section2_VolumeSpeed")), read(sec::name(2), sec::kVolumeSpeed, "5"));

    for (int n = 1; n <= kMusicServers; ++n) {
        const std::string host = read(sec::name(2), sec::hostName(n), "");
        if (!host.empty()) {
            fill(control<QLineEdit>(numbered("Section2_HostName", n)), host);
            onHostChecked(n, true);
            fill(control<QLineEdit>(numbered("Section2_HostIP", n)), read(sec::name(2), sec::hostIP(n), ""));
            fill(control<QLineEdit>(numbered("Section2_HostPort", n)), read(sec::name(2), sec::hostPort(n), "8000"));
        } else {
            onHostChecked(n, false);
        }
    }

    fill(control<QLineEdit>(QStringLiteral("Section3_MainLabel")), read(sec::name(3), sec::kMainLabel, ""));
    fill(control<QLineEdit>(QStringLiteral("Section3_DefaultURL")), read(sec::name(3), sec::kDefaultURL, ""));

    int links = 0;
    for (int i = 1; i <= kQuickLinkRows; ++i) {
        const std::string url = read(sec::name(3), sec::quickLinkURL(i), "");
        if (url.empty())
            break;
        ShowQuickLinkRow(i);
        fill(quickLinkUrl(i), url);
        fill(quickLinkLabel(i), read(sec::name(3), sec::quickLinkLabel(i), ""));
        links = i;
    }
    m_linkTag = links;
    m_slider->setValue(links);

    fill(control<QLineEdit>(QStringLiteral("Section4_MainLabel")), read(sec::name(4), sec::kMainLabel, ""));
    QApplication::restoreOverrideCursor();
    m_loading = false;
}

std::vector<SettingEdit> FrmOptions::collectEdits() const
{
    std::vector<SettingEdit> edits;
    auto write = [&](const std::string &section, const std::string &key, const std::string &value) {
        edits.push_back({ section, key, value });
    };
    auto box = [this](const char *name) { return textOf(gc(QString::fromLatin1(name))); };
    auto checked = [this](const QString &name) { return BoolToText(control<QCheckBox>(name)->isChecked()); };

    write(opt::kSection, opt::kHostName, box("HostName"));
    write(opt::kSection, opt::kBindPort, box("BindPort"));
    write(opt::kSection, opt::kRemotePort, box("RemotePort"));
    write(opt::kSection, opt::kSkin, box("Skin"));
    write(opt::kSection, opt::kDebug, checked(QStringLiteral("chkDebug")));
    write(opt::kSection, opt::kFullScreen, checked(QStringLiteral("chkFullScreen")));
    write(opt::kSection, opt::kStartSection, m_startupTag.toStdString());

    for (int n = 1; n <= 4; ++n)
        write(sec::name(n), sec::kEnabled, checked(numbered("chkSection", n)));

    write(sec::name(1), sec::kMainLabel, box("Section1_MainLabel"));
    write(sec::name(2), sec::kMainLabel, box("Section2_MainLabel"));
    write(sec::name(2), sec::kClientName, box("Section2_ClientName"));
    write(sec::name(2), sec::kVolumeSpeed, box("Section2_VolumeSpeed"));

    for (int n = 1; n <= kMusicServers; ++n) {
        // A server switched off keeps its keys, empty.
        const bool on = control<QCheckBox>(numbered("chkSection2_Host", n))->isChecked();
        const std::pair<std::string, QString> keys[] = {{sec::hostName(n), numbered("Section2_HostName", n)},
                                                        {sec::hostIP(n), numbered("Section2_HostIP", n)},
                                                        {sec::hostPort(n), numbered("Section2_HostPort", n)}};
        for (const auto &[key, name] : keys)
            write(sec::name(2), key, on ? textOf(gc(name)) : std::string());
    }

    write(sec::name(3), sec::kMainLabel, box("Section3_MainLabel"));
    write(sec::name(3), sec::kDefaultURL, box("Section3_DefaultURL"));
    const int links = m_slider->value();
    for (int i = 1; i <= kQuickLinkRows; ++i) {
        write(sec::name(3), sec::quickLinkURL(i), i <= links ? textOf(quickLinkUrl(i)) : std::string());
        write(sec::name(3), sec::quickLinkLabel(i), i <= links ? textOf(quickLinkLabel(i)) : std::string());
    }

    write(sec::name(4), sec::kMainLabel, box("Section4_MainLabel"));
    return edits;
}

namespace {

// The store's write on a thread of the pool: locking, rewriting and syncing
// the file can take seconds on a panel's SD card, and the panel's clock and
// buttons must not wait for it.
QFuture<WriteResult> writeAside(std::string file, std::vector<SettingEdit> edits)
{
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

QCoro::Task<> FrmOptions::SaveOptions(bool closeWhenWritten)
{
    // All values in one change of the file: the store creates nothing and
    // changes nothing it may not, and a refusal leaves every value as it
    // was; the user is told why in one sentence.
    QPointer<FrmOptions> self(this);
    m_saving = true;
    for (const char *name : { "cmdOK", "cmdApply" })
        gc(QLatin1String(name))->setEnabled(false);
    const std::string skin = textOf(gc(QStringLiteral("Skin")));
    const WriteResult result = co_await writeAside(m_iniPath, collectEdits());
    if (!self)
        co_return; // closed meanwhile: the values are saved all the same
    m_saving = false;
    for (const char *name : { "cmdOK", "cmdApply" })
        gc(QLatin1String(name))->setEnabled(true);
    const bool written = result == WriteResult::Written;
    m_saveFailure = written ? QString() : saveFailureText(result, false);
    showStatus();
    if (written && closeWhenWritten) {
        if (skin != m_loadedSkin)
            emit mainWindowReloadRequested();
        close();
    }
    emit saveFinished(written);
}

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

void FrmOptions::cancel()
{
    close();
}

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
        if (!self || answer != QMessageBox::Retry)
            co_return false;
    }
}

} // namespace keystrel::options
