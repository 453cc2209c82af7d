// Setting texts shown on screen, and pictures opened by a setting's bytes.
#include "forms/setting_text.h"

#include "support/temp_dir.h"

#include <QImage>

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
