// Converting 8-bit setting texts for the screen.
#include "forms/setting_text.h"

#include "common/utf8.h"

#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keystrel::forms {

// Turns 8-bit text into screen text and back, and loads a picture from a path given as bytes. For
// a screen line, lineFromSettingText cuts the bytes, fromSettingText picks the encoding of what is
// left, and shownLine shortens and flattens the result. The functions share no state.
QString fromSettingText(const std::string &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs only when the result becomes a QString, so this must come before hasError is
    // asked. Stateless makes an unfinished sequence at the end an error too.
    QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1252("windows-1252");
    if (cp1252.isValid())
        return cp1252(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // Latin-1 maps every byte, so this last resort cannot fail.
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

std::string toSettingText(const QString &text)
{
    return text.toStdString();
}

QString shownLine(QString text)
{
    if (text.size() > MaxLineChars) {
        text.truncate(MaxLineChars);
        text += QChar(0x2026);
    }
    for (QChar &c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return text;
}

QString lineFromSettingText(std::string_view bytes)
{
    // The limit is 4 * 501 + 4 = 2008 bytes. Even at three bytes a character over 660 remain, so
    // shownLine still sees a long text and adds its ellipsis.
    if (bytes.size() > MaxLineBytes) {
        // Cut before a character, not inside one, so the part still reads
        // as the encoding the whole was written in.
        bytes = bytes.substr(0, utf8CutLength(bytes, MaxLineBytes));
    }
    return shownLine(fromSettingText(std::string(bytes)));
}

QPixmap pictureFromFile(const std::string &path)
{
    constexpr off_t MaxPictureBytes = 64 * 1024 * 1024;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QPixmap picture;
    struct stat st{};
    // Asking the open descriptor, not the path, ties type and size to the very file read below.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= MaxPictureBytes) {
        QByteArray data(static_cast<qsizetype>(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        // One read may return less than asked for, so it repeats until the buffer is full.
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, static_cast<std::size_t>(data.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        // A file that shrank or failed midway gives a null picture, never a partly filled buffer
        // to decode.
        if (got == data.size())
            picture = QPixmap::fromImage(decodePicture(std::move(data)));
    }
    ::close(fd);
    return picture;
}

} // namespace keystrel::forms
