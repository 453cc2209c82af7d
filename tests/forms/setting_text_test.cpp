// Setting texts shown on screen, pictures opened by a setting's bytes, and
// the one decoder every picture goes through.
#include "forms/picture_bytes.h"
#include "forms/setting_text.h"

#include "support/claimed_size_picture.h"
#include "support/temp_dir.h"

#include <QBuffer>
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

namespace {

QByteArray encoded(QSize size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// The one decoder of skins, settings' pictures and covers: the size the
// header claims is judged before a pixel is decoded, and a header that gives
// none is not decoded to find out; a picture larger than its box comes at
// the box's size.
TEST(PictureBytes, TheHeadersSizeIsJudgedBeforeDecodingAndLargePicturesComeFitted)
{
    const QByteArray small = test::progressiveJpegClaiming(16, 16);
    ASSERT_FALSE(small.isEmpty());
    const QByteArray frameless = small.left(small.indexOf(QByteArrayLiteral("\xFF\xC2")));
    const struct
    {
        const char *what;
        QByteArray bytes;
        QSize fitInto;
        QSize decoded; // invalid: refused
    } cases[] = {
        {"a PNG at its own size", encoded(QSize(64, 48), "png"), {}, QSize(64, 48)},
        {"a PNG fitted into a smaller box", encoded(QSize(300, 200), "png"), QSize(150, 150), QSize(150, 100)},
        {"a PNG in a larger box is not enlarged", encoded(QSize(64, 48), "png"), QSize(1000, 1000), QSize(64, 48)},
        {"a progressive JPEG telling the truth", small, QSize(512, 512), QSize(16, 16)},
        {"a JPEG claiming 30000 x 30000", test::progressiveJpegClaiming(30000, 30000), {}, {}},
        {"the same, however small its box", test::progressiveJpegClaiming(30000, 30000), QSize(64, 64), {}},
        {"a JPEG claiming 16000 x 16000", test::progressiveJpegClaiming(16000, 16000), QSize(512, 512), {}},
        {"a JPEG cut before its size", frameless, {}, {}},
        // Apple's icon format: its reader tells no size before decoding.
        {"a format whose header gives no size", encoded(QSize(10, 10), "icns"), {}, {}},
        {"no picture", QByteArray("hello"), {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.isEmpty());
        const long before = peakKilobytes();
        const QImage image = forms::decodePicture(c.bytes, c.fitInto);
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.decoded);
        EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "kilobytes taken";
    }
    // A skin's or a setting's picture file goes through the same decoder.
    test::TempDir dir;
    dir.write("huge.jpg", test::progressiveJpegClaiming(30000, 30000).toStdString());
    dir.write("icon.icns", encoded(QSize(10, 10), "icns").toStdString());
    for (const char *name : {"huge.jpg", "icon.icns"})
        EXPECT_TRUE(forms::pictureFromFile(dir.file(name)).isNull()) << name;
}
