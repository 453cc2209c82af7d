// The one decoder of the pictures the panel shows, whatever brought their
// bytes: a skin's or a setting's file, or a cover a music server sent.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace keystrel::forms {

// No picture the panel shows has more pixels than this.
inline constexpr qint64 MaxPicturePixels = 4096 * 4096;

// The picture in `data`, or a null image when its header gives no size,
// claims more than MaxPicturePixels, or the bytes are no picture. The size
// is judged before anything is decoded: a file of a few hundred bytes can
// claim a size whose decoding takes gigabytes, however small it is then
// shown. A picture larger than a non-empty `fitInto` comes at most that
// size, its shape kept (a JPEG's decoder scales as it goes). Safe on any
// thread.
QImage decodePicture(QByteArray data, QSize fitInto = {});

} // namespace keystrel::forms
