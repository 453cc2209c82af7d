// Colours and fonts of the demo skin: dark slate surfaces, one sky-blue accent
// and white text, shared by every picture so the set reads as one product.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace keystrel::art {

// The design's screen, which every picture is drawn for.
inline constexpr int viewWidth = 1024;
inline constexpr int viewHeight = 768;

namespace palette {
// The accent marks what is lit, active or primary, and nothing else.
inline const QColor accent(56, 189, 248);
inline const QColor accentLight(125, 211, 252);
inline const QColor accentDeep(2, 132, 199);

inline const QColor backgroundTop(27, 35, 48);
inline const QColor backgroundBottom(15, 20, 29);
inline const QColor bandTop(33, 42, 57);
inline const QColor bandBottom(24, 31, 43);

inline const QColor tileTop(55, 67, 86);
inline const QColor tileBottom(37, 46, 61);
inline const QColor tileBorder(84, 99, 122);

inline const QColor neutralTop(112, 126, 148);
inline const QColor neutralBottom(74, 87, 107);

inline const QColor textPrimary(241, 245, 249);
inline const QColor textSecondary(148, 163, 184);
// Dark text for glyphs and captions placed on the accent.
inline const QColor textOnAccent(8, 27, 44);
} // namespace palette

// Geometric face for captions, metric Arial clone where plain text is wanted.
inline const QString captionFamily = QStringLiteral("URW Gothic");
inline const QString plainFamily = QStringLiteral("Liberation Sans");

inline QFont makeFont(const QString &family, int pixelSize, QFont::Weight weight)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

inline QFont captionFont(int pixelSize, QFont::Weight weight = QFont::DemiBold)
{
    return makeFont(captionFamily, pixelSize, weight);
}

inline QFont plainFont(int pixelSize, QFont::Weight weight = QFont::Bold)
{
    return makeFont(plainFamily, pixelSize, weight);
}

} // namespace keystrel::art
