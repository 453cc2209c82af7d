// Converting 8-bit setting texts for the screen.
#include "forms/setting_text.h"

#include <QStringDecoder>

namespace keystrel::forms {

QString fromSettingText(const std::string &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1252("windows-1252");
    if (cp1252.isValid())
        return cp1252(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

std::string toSettingText(const QString &text)
{
    return text.toStdString();
}

} // namespace keystrel::forms
