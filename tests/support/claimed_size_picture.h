// Pictures whose header lies about their size: a progressive JPEG of a few
// hundred bytes claiming a size whose decoding would take gigabytes, as a
// hostile server or skin could send.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

namespace keystrel::test {

// A 16 x 16 progressive JPEG whose frame header then claims width x height.
// Empty when the toolkit wrote no such frame.
inline QByteArray progressiveJpegClaiming(int width, int height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(image))
        return {};
    // The progressive frame: its marker, length (2), precision (1), then
    // height and width, big-endian.
    const qsizetype frame = bytes.indexOf(QByteArrayLiteral("\xFF\xC2"));
    if (frame < 0 || frame + 9 > bytes.size())
        return {};
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return bytes;
}

} // namespace keystrel::test
