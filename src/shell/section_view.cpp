// The frame shared by the four section views.
#include "shell/section_view.h"

#include <QFontMetricsF>

#include "forms/setting_text.h"

#include "common/settings_keys.h"
#include "common/settings_store.h"
#include "common/text_rules.h"
#include "shell/section_host.h"

#include <QFileInfo>
#include <QScreen>

namespace keystrel::shell {

using forms::Control;
using forms::ControlKind;

namespace {
const QString kCentury = QStringLiteral("Century Gothic");
const QColor kDateColour(74, 84, 117);
} // namespace

// Sets only window properties and creates no controls. The title, date and time pointers stay null
// until the derived view calls addFrame; updateClock and fitTitle tolerate that, but
// applyMainLabel sets the title's caption unchecked and so needs the frame first.
SectionView::SectionView(SectionHost &host, Section section, const QString &formName, const QString &title)
    : forms::Form(formName), m_host(host), m_section(section), m_designTitle(title)
{
    setWindowTitle(QStringLiteral("Keystrel"));
    setBackgroundColor(QColor(192, 192, 192));
}

skin::ViewKind SectionView::viewKind() const
{
    switch (m_section) {
    case Section::Light:
        return skin::ViewKind::Main;
    case Section::Music:
        return skin::ViewKind::Music;
    case Section::Web:
        return skin::ViewKind::Web;
    case Section::Media:
        return skin::ViewKind::Media;
    }
    // Reached only by a value outside the four sections, which is then skinned like the light
    // view.
    return skin::ViewKind::Main;
}

Control *SectionView::addLabel(const QString &name, QRectF box, const QString &face, double size, bool bold,
                               bool italic, QColor colour, Qt::Alignment align, const QString &text)
{
    Control *c = addControl(ControlKind::Label, name);
    c->setBox(box);
    c->setFont(face, size, bold, italic);
    c->setForeColor(colour);
    // Vertical centring is added here for every label, so callers pass the horizontal part alone.
    c->setAlignment(align | Qt::AlignVCenter);
    c->setCaption(text);
    return c;
}

Control *SectionView::addTimer(const QString &name, int interval)
{
    Control *t = addControl(ControlKind::Timer, name);
    t->setInterval(interval);
    t->stop();
    return t;
}

void SectionView::addFrame()
{
    m_title = addLabel(QStringLiteral("always_lblControl"), QRectF(4, 4, 190, 40), kCentury, 20.25, true, true,
                       QColor(0, 0, 64), Qt::AlignHCenter, m_designTitle);
    m_date = addLabel(QStringLiteral("always_Date"), QRectF(5, 640, 514, 25), kCentury, 15.75, true, false,
                      kDateColour, Qt::AlignLeft);
    m_time = addLabel(QStringLiteral("always_Time"), QRectF(540, 640, 482, 25), kCentury, 15.75, true, false,
                      kDateColour, Qt::AlignRight);

    struct Nav
    {
        const char *name;
        QRectF box;
        const char *caption;
        Section target;
    } const navs[] = {{"optLightControl", QRectF(113, 679, 179, 79), "Lights", Section::Light},
                      {"optMP3Control", QRectF(345, 680, 173, 76), "Music", Section::Music},
                      {"optWebControl", QRectF(577, 679, 159, 78), "Web", Section::Web},
                      {"optMediaControl", QRectF(796, 679, 170, 77), "Media", Section::Media}};
    // The view's own section gets an image as well, so a click can reach the host with source and
    // target equal; what then happens is the host's decision.
    for (const Nav &n : navs) {
        Control *c = addControl(ControlKind::Image, QString::fromLatin1(n.name));
        c->setBox(n.box);
        // Shown only while the view has no picture for it.
        c->setCaption(QString::fromLatin1(n.caption));
        c->setFont(kCentury, 14.25, true);
        c->setForeColor(QColor(0, 0, 64));
        // The keyboard reaches the frame after the view's own controls.
        c->setTabRank(2);
        // Copied because the click handler outlives both the loop and the navs table; capturing n
        // by reference would leave it dangling.
        const Section target = n.target;
        connect(c, &Control::clicked, this, [this, target] { m_host.navigate(m_section, target); });
    }
    Control *exit = addControl(ControlKind::Image, QStringLiteral("cmd_Exit"));
    exit->setBox(QRectF(2, 738, 77, 27));
    exit->setCaption(QStringLiteral("Exit"));
    exit->setFont(kCentury, 9.75, true);
    exit->setForeColor(QColor(0, 0, 64));
    exit->setTabRank(2);
    connect(exit, &Control::clicked, this, [this] { m_host.exitFrom(m_section); });
}

std::string SectionView::iniPath() const
{
    return m_host.iniPath();
}

std::string SectionView::imagesPath() const
{
    return m_host.imagesPath();
}

void SectionView::load()
{
    loadBackgroundAndSkin();
}

// The order matters: the background from the settings is set first, the skin pass runs over the
// form after it, and the title is fitted last so that it is measured with the box, font and
// caption it ends up with.
void SectionView::loadBackgroundAndSkin()
{
    const int n = static_cast<int>(m_section);
    // The section's number picks its group in the settings file, so renumbering the enum would
    // make views read each other's settings.
    const std::string bg = ReadSetting(iniPath(), keys::section::name(n), keys::section::kBackground,
                                       keys::section::kBackgroundDefault);
    if (bg != "err") {
        // The name is appended without adding a separator. A picture that can't be read comes back
        // null and leaves the present background in place.
        QPixmap pic = forms::pictureFromFile(imagesPath() + bg);
        if (!pic.isNull())
            setBackgroundPicture(pic);
    }
    skin::SkinMe(viewKind(), *this, m_host.programDir(), iniPath(), m_skin);
    fitTitle();
}

void SectionView::fitTitle()
{
    // A title too long for its box ("Music Center" in the plain frame) is
    // drawn smaller, rather than wrapped out of the box and cut off.
    if (!m_title)
        return;
    const forms::ControlProps &p = m_title->props();
    const QString text = p.caption;
    const QRectF box = p.box;
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0)
        return;
    // Sizes are tried on this local copy, and the control is changed at most once, at the end. The
    // search starts from the current size and only goes down, so a title shrunk earlier does not
    // grow back when its caption gets shorter.
    double size = p.fontSize;
    const auto fits = [&](double points) {
        QFont font(p.fontFace);
        // Points become pixels at 96 per inch, whatever the screen reports: 20.25 points give 27
        // pixels. The floor of 1 is there because Qt accepts only pixel sizes above zero.
        font.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
        font.setBold(p.bold);
        font.setItalic(p.italic);
        // The text is wrapped at the box's width in a practically endless height, so too many
        // lines show up as excess height. Wrapping happens between words, so a single word wider
        // than the box shows up as excess width.
        const QRectF need = QFontMetricsF(font).boundingRect(QRectF(0, 0, box.width(), 1e6), Qt::TextWordWrap, text);
        return need.width() <= box.width() && need.height() <= box.height();
    };
    // Steps of 0.75 point end at the first size that fits or that is no longer above 8. From 20.25
    // the last size tested is 8.25; if that fails too, 7.5 is taken untested.
    while (size > 8 && !fits(size))
        size -= 0.75;
    if (size != p.fontSize)
        m_title->setFontSize(size);
}

// Changes the caption only. The font is not fitted again here, so a title set after fitTitle has
// run keeps the size chosen for the previous text.
void SectionView::applyMainLabel(const char *def)
{
    const std::string label =
        ReadSetting(iniPath(), keys::section::name(static_cast<int>(m_section)), keys::section::kMainLabel, def);
    if (label != "err")
        m_title->setCaption(QString::fromStdString(label));
}

void SectionView::updateClock()
{
    // Both lines are made from one reading of the clock, so they cannot disagree when a tick falls
    // on midnight.
    const std::tm now = m_host.now();
    const QString date = QString::fromStdString(formatDateLine(now));
    if (m_date && m_date->caption() != date)
        m_date->setCaption(date);
    if (m_time)
        m_time->setCaption(QString::fromStdString(formatTimeLine(now)));
}

void SectionView::showView(const SectionView *replacing)
{
    // Changing the flags recreates the native window: only when the mode changes.
    const Qt::WindowFlags wanted = m_windowed ? Qt::WindowFlags(Qt::Window) : (Qt::Window | Qt::FramelessWindowHint);
    // Qt hides a widget whose window flags change. The isVisible() tests below then see a hidden
    // view and show it again, so this has to come before them.
    if (windowFlags() != wanted)
        setWindowFlags(wanted);
    if (m_windowed) {
        // A window that is already showing is left alone, so one the user has moved or resized
        // keeps its place and size when it is shown again.
        if (isFullScreen() || !isVisible()) {
            if (isFullScreen())
                showNormal();
            resize(forms::kDesignWidth, forms::kDesignHeight);
            // Sections switch in place: the new window covers the old one.
            if (replacing && replacing->isVisible() && !replacing->isFullScreen())
                move(replacing->pos());
            showNormal();
        }
    } else if (!isFullScreen() || !isVisible()) {
        // Without a window manager (a kiosk panel) nobody honours the full
        // screen request, so cover the screen ourselves as well.
        if (QScreen *s = screen())
            setGeometry(s->geometry());
        showFullScreen();
    }
}

} // namespace keystrel::shell
