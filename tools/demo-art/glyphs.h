// Simple vector glyphs of the demo artwork. Each one fills the given square
// box and uses a single colour, so it can sit on a tile or on the accent.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace keystrel::art::glyph {

void bulb(QPainter &painter, const QRectF &box, const QColor &colour);
void note(QPainter &painter, const QRectF &box, const QColor &colour);
void globe(QPainter &painter, const QRectF &box, const QColor &colour);
void screenPlay(QPainter &painter, const QRectF &box, const QColor &colour);
void power(QPainter &painter, const QRectF &box, const QColor &colour);

void play(QPainter &painter, const QRectF &box, const QColor &colour);
void pause(QPainter &painter, const QRectF &box, const QColor &colour);
void next(QPainter &painter, const QRectF &box, const QColor &colour);
void previous(QPainter &painter, const QRectF &box, const QColor &colour);
void spectrum(QPainter &painter, const QRectF &box, const QColor &colour);
// A list of songs: three lines, each with a dot before it.
void songList(QPainter &painter, const QRectF &box, const QColor &colour);

enum class SpeakerMark { None, Cross, Minus, Plus };
void speaker(QPainter &painter, const QRectF &box, const QColor &colour, SpeakerMark mark);

} // namespace keystrel::art::glyph
