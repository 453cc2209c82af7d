// Setting texts shown on screen, and pictures opened by a setting's bytes.
#include "forms/setting_text.h"

#include "support/temp_dir.h"

#include <QImage>

#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace keystrel;

TEST(SettingText, Utf8WhenValidElseWindows1252)
{
    EXPECT_EQ(forms::fromSettingText("K\xC3\xBC" "che"), QString::fromUtf8("K\xC3\xBC" "che"));
    EXPECT_EQ(forms::fromSettingText("K\xFC" "che"), QString::fromUtf8("K\xC3\xBC" "che"));
    EXPECT_EQ(forms::fromSettingText("\x80"), QString(QChar(0x20AC)));
}

// A picture named in another code page opens by its own bytes; what is not
// a readable picture gives a null one.
// A line of server text is cut to what a line shows before it is decoded,
// and a cut inside a character keeps the text's own encoding.
TEST(SettingText, LinesAreCutToOneLineBeforeDecoding)
{
    using keystrel::forms::lineFromSettingText;
    using keystrel::forms::MaxLineChars;
    const QChar more(0x2026);
    struct Case
    {
        std::string bytes;
        QString shown;
    } const cases[] = {
        {"Sunny 21 C", QStringLiteral("Sunny 21 C")},
        {"two\r\nlines\tand a tab", QStringLiteral("two  lines and a tab")},
        {std::string(MaxLineChars, 'a'), QString(MaxLineChars, QLatin1Char('a'))},
        {std::string(MaxLineChars + 1, 'a'), QString(MaxLineChars, QLatin1Char('a')) + more},
        {std::string(50 << 20, 'b'), QString(MaxLineChars, QLatin1Char('b')) + more},
        // Two-byte characters whose cut would fall inside one: still UTF-8.
        {"x" + [] { std::string s; for (int i = 0; i < 40000; ++i) s += "\xC3\xA9"; return s; }(),
         QStringLiteral("x") + QString(MaxLineChars - 1, QChar(0xE9)) + more},
        // Windows-1252 stays Windows-1252.
        {std::string(3000, '\xE9'), QString(MaxLineChars, QChar(0xE9)) + more},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lineFromSettingText(c.bytes), c.shown) << c.bytes.substr(0, 40);
}

TEST(SettingText, PictureOpenedByTheSettingsBytes)
{
    test::TempDir dir;
    QImage img(6, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QString::fromStdString(dir.file("plain.png"))));
    const std::string named = dir.file("b\xFCtton.png"); // "button" with a Windows-1252 u-umlaut
    std::filesystem::copy_file(dir.file("plain.png"), named);
    EXPECT_EQ(forms::pictureFromFile(named).size(), QSize(6, 4));

    dir.write("not-a-picture.png", "hello");
    for (const std::string &bad : {dir.file("missing.png"), dir.path().string(), dir.file("not-a-picture.png")})
        EXPECT_TRUE(forms::pictureFromFile(bad).isNull()) << bad;
}

namespace {

long peakKilobytes()
{
    struct rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

// A picture whose header claims more pixels than any screen shows is refused
// before it is decoded, however small its file; a cut file is no picture or
// a part of one, never a crash.
TEST(SettingText, HugeOrTruncatedPicturesAreRefusedCheaply)
{
    test::TempDir dir;
    // One bit per pixel: small files that decode to hundreds of megabytes.
    const struct
    {
        const char *name;
        int width, height;
        bool shown;
    } cases[] = {
        {"screen.png", 1920, 1080, true},
        {"tall.png", 5000, 5000, false},    // the toolkit alone would decode it
        {"huge.png", 20000, 20000, false},  // above it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QImage img(c.width, c.height, QImage::Format_Mono);
        img.fill(0);
        ASSERT_TRUE(img.save(QString::fromStdString(dir.file(c.name))));
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const long before = peakKilobytes();
        const QPixmap p = forms::pictureFromFile(dir.file(c.name));
        EXPECT_EQ(p.isNull(), !c.shown);
        if (!c.shown) {
            EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "kilobytes taken by a refused picture";
        }
    }

    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(Qt::blue);
    ASSERT_TRUE(img.save(QString::fromStdString(dir.file("whole.png"))));
    const std::string whole = test::readFile(dir.file("whole.png"));
    for (std::size_t keep : {std::size_t(8), std::size_t(33), whole.size() / 2, whole.size() - 1}) {
        dir.write("cut.png", whole.substr(0, keep));
        const QPixmap p = forms::pictureFromFile(dir.file("cut.png"));
        EXPECT_TRUE(p.isNull() || p.size() == QSize(64, 64)) << keep;
    }
}
