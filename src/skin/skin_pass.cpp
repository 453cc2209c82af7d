// The per-control steps and per-view values of the skin pass.
#include "skin/skin_pass.h"

#include "common/settings_store.h"
#include "common/text_rules.h"
#include "forms/form.h"
#include "forms/setting_text.h"

#include <optional>

namespace keystrel::skin {
namespace {

using forms::Control;
using forms::ControlKind;

std::optional<QPixmap> loadPicture(const SkinPaths &paths, const std::string &name)
{
    QPixmap p = forms::pictureFromFile(skinFilePath(paths, name));
    if (p.isNull())
        return std::nullopt;
    return p;
}

QColor toColor(Rgb c)
{
    return forms::toQColor(c);
}

class Pass
{
public:
    // The skin file is parsed once for the pass, however recently it was
    // written (a skin captured a moment ago has hundreds of keys).
    Pass(ViewKind kind, forms::Form &view, SkinState &state)
        : m_kind(kind), m_view(view), m_state(state), m_file(state.paths.file)
    {
    }

    std::string read(const std::string &key, const std::string &def = "") const
    {
        return m_file.value(sectionOf(m_kind), key, def);
    }

    void control(Control &c)
    {
        const std::string name = c.name().toStdString();
        // 1. Picture.
        if (std::string v = read("Image_" + name); !v.empty() && c.hasPicture()) {
            if (isNone(v))
                c.clearPicture();
            else if (auto pic = loadPicture(m_state.paths, v))
                c.setPicture(*pic);
        }
        // 2. The view's font size offset, for every control with a font.
        if (c.hasFont())
            c.setFontSize(clampFontSize(c.fontSize() + m_state.fontSizeOffset));
        // 3. Position; for a line it only gives the start point of step 9.
        std::optional<std::pair<double, double>> pos;
        if (std::string v = read("PosXY_" + name); !v.empty()) {
            pos = positionValue(v);
            if (pos && c.hasBox())
                c.move(pos->first, pos->second);
        }
        // 4. Font face.
        if (std::string v = read("FontName_" + name); !v.empty() && c.hasFont())
            c.setFontFace(QString::fromStdString(v));
        // 5. Text colour.
        if (std::string v = read("FontColorRGB_" + name); !v.empty() && c.hasForeColor()) {
            if (auto colour = parseColorTriple(v))
                c.setForeColor(toColor(*colour));
        }
        // 6. Font size, without the offset.
        if (std::string v = read("FontSize_" + name); !v.empty() && c.hasFont()) {
            if (auto size = fontSizeValue(v))
                c.setFontSize(*size);
        }
        // 7. Border: "none" removes it on the main window; a colour sets it everywhere.
        if (std::string v = read("BorderColorRGB_" + name); !v.empty() && c.hasBorder()) {
            if (isNone(v)) {
                if (m_kind == ViewKind::Main)
                    c.setBorderStyle(forms::BorderStyle::None);
            } else if (auto colour = parseColorTriple(v)) {
                c.setBorderColor(toColor(*colour));
            }
        }
        // 8. Background: a value that is not a colour still makes the control opaque.
        if (std::string v = read("BackColorRGB_" + name); !v.empty() && c.hasBackColor()) {
            if (isNone(v)) {
                c.setBackOpaque(false);
            } else {
                c.setBackOpaque(true);
                if (auto colour = parseColorTriple(v))
                    c.setBackColor(toColor(*colour));
            }
        }
        // 9. Size; a line takes its end points from its position and the width.
        if (std::string v = read("SizeWH_" + name); !v.empty()) {
            auto size = sizeValue(v);
            if (size && c.hasBox())
                c.resize(size->first, size->second);
            if (size && c.name().startsWith(QLatin1String("line_"))) {
                // Without a position of its own the line keeps its start point.
                QPointF start = pos ? QPointF(pos->first, pos->second) : c.p1();
                c.setEnds(start, QPointF(clampCoordinate(start.x() + size->first), start.y()));
                if (m_kind == ViewKind::Music)
                    m_state.segmentLength = int(roundHalfEven(size->first));
            }
        }
    }

private:
    ViewKind m_kind;
    forms::Form &m_view;
    SkinState &m_state;
    const SettingsSnapshot m_file;
};

} // namespace

void SkinMe(ViewKind kind, forms::Form &view, const std::string &programDir, const std::string &iniPath,
            SkinState &state)
{
    state.paths = skinPaths(programDir, iniPath);
    if (!state.paths.active())
        return;
    Pass pass(kind, view, state);

    // Every number below is clamped to the bounds of skin_file.h before it
    // reaches a control or a section.
    state.fontSizeOffset = fontSizeOffsetValue(pass.read("FontSizeMod", "0"));
    if (kind == ViewKind::Main)
        state.lightButtonWidth = lightButtonWidthValue(pass.read("LightButtonWidth", "80"));

    // Array elements made later clone element 0, so walking what exists now
    // styles them too. Copy the list: a step never adds controls, but be safe.
    const std::vector<Control *> controls = view.controls();
    for (Control *c : controls)
        pass.control(*c);

    if (std::string bg = pass.read("Background"); !bg.empty()) {
        if (auto pic = loadPicture(state.paths, bg))
            view.setBackgroundPicture(*pic);
    }

    if (kind == ViewKind::Main) {
        state.onXRegion = splitCommas(pass.read("OnXRegion", kDefaultOnXRegion));
        state.onYRegion = splitCommas(pass.read("OnYRegion", kDefaultOnYRegion));
        state.offXRegion = splitCommas(pass.read("OffXRegion", kDefaultOffXRegion));
        state.offYRegion = splitCommas(pass.read("OffYRegion", kDefaultOffYRegion));
        state.regionsRead = true;
        if (std::string v = pass.read("DefaultOnButton", "err"); v != "err") {
            state.onButtonPicture = loadPicture(state.paths, v).value_or(QPixmap());
            state.onPictureTaken = true;
        }
        if (std::string v = pass.read("DefaultOffButton", "err"); v != "err") {
            state.offButtonPicture = loadPicture(state.paths, v).value_or(QPixmap());
            state.offPictureTaken = true;
        }
        state.defaultImageWidth = imageSizeText(pass.read("DefaultWidth", "0"));
        state.defaultImageHeight = imageSizeText(pass.read("DefaultHeight", "0"));
    }
    if (kind == ViewKind::Media) {
        state.buttonsPerColumn = buttonsPerColumnValue(pass.read("ButtonsPerColumn", "17"));
        state.buttonFormWidth = buttonFormWidthValue(pass.read("ButtonFormWidth", "780"));
    }
}

} // namespace keystrel::skin
