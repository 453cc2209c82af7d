// Decoding picture bytes under the panel's one pixel bound.
#include "forms/picture_bytes.h"

#include <QBuffer>
#include <QImageReader>

namespace keystrel::forms {

QImage decodePicture(QByteArray data, QSize fitInto)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The toolkit's own allocation limit still lets several hundred
    // megabytes through, and a size the header does not give is learnt only
    // by decoding.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > MaxPicturePixels)
        return {};
    if (!fitInto.isEmpty() && (size.width() > fitInto.width() || size.height() > fitInto.height()))
        reader.setScaledSize(size.scaled(fitInto, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull() || qint64(image.width()) * image.height() > MaxPicturePixels)
        return {};
    return image;
}

} // namespace keystrel::forms
