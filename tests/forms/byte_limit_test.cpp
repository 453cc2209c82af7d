// A text box limited in bytes of its setting text: typed and pasted text is
// cut at the limit, whole characters, from what was just put in.
#include "forms/byte_limit.h"
#include "forms/setting_text.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using keystrel::forms::ByteLimit;

TEST(ByteLimit, CutsWhatWasPutInAtTheLimitInWholeCharacters)
{
    const QString a99(99, QLatin1Char('a'));
    const QString e = QString::fromUtf8("\u00e9"); // two bytes
    const QString smile = QString::fromUtf8("\U0001F600"); // four bytes, a surrogate pair
    const QString zhe = QString::fromUtf8("\u0416"); // Cyrillic, two bytes
    struct Case
    {
        const char *name;
        QString before;
        int cursor;
        QString pasted;
        QString after;
        int cursorAfter;
    } const cases[] = {
        { "fits", QString(), 0, a99 + QLatin1Char('b'), a99 + QLatin1Char('b'), 100 },
        { "one byte over", QString(), 0, a99 + QStringLiteral("bc"), a99 + QLatin1Char('b'), 100 },
        { "two-byte letter at 100", QString(98, QLatin1Char('a')), 98, e, QString(98, QLatin1Char('a')) + e,
            99 },
        { "two-byte letter not split", a99, 99, e, a99, 99 },
        { "pair kept whole", QString(96, QLatin1Char('a')), 96, smile + smile,
            QString(96, QLatin1Char('a')) + smile, 98 },
        { "pair not split", QString(97, QLatin1Char('a')), 97, smile, QString(97, QLatin1Char('a')), 97 },
        { "Cyrillic: fifty letters", QString(), 0, QString(50, zhe[0]) + QStringLiteral(" queen"),
            QString(50, zhe[0]), 50 },
        { "the rest stays", QStringLiteral("ab"), 1, QString(99, QLatin1Char('x')),
            QLatin1Char('a') + QString(98, QLatin1Char('x')) + QLatin1Char('b'), 99 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit box;
        box.setValidator(new ByteLimit(100, &box));
        box.setText(c.before);
        box.setCursorPosition(c.cursor);
        box.insert(c.pasted);
        EXPECT_EQ(box.text(), c.after);
        EXPECT_EQ(box.cursorPosition(), c.cursorAfter);
        EXPECT_LE(keystrel::forms::toSettingText(box.text()).size(), 100u);
    }
    // Typed key by key (as the on-screen keyboard types, each key its
    // text), a key past the limit is refused.
    QLineEdit box;
    box.setValidator(new ByteLimit(100, &box));
    for (QChar c : QString(49, zhe[0]) + QStringLiteral(" queen"))
        QTest::sendKeyEvent(QTest::Click, &box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    EXPECT_EQ(box.text(), QString(49, zhe[0]) + QStringLiteral(" q"));
}
