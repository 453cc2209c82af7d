// The panel started on settings that people or broken disks could leave
// behind: binary garbage, servers that cannot be reached or named, absurd
// skin values and pictures that are cut or claim enormous sizes. It starts
// within its usual time, shows what it can and keeps switching sections.
#include "shell/main_window.h"
#include "shell/music_window.h"
#include "shell/section_host.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <random>

using namespace keystrel::shell;
using keystrel::test::TempDir;

namespace {

std::string garbage(std::size_t n)
{
    std::mt19937 random(14);
    std::string out(n, '\0');
    for (char &c : out)
        c = static_cast<char>(random() & 0xff);
    return out;
}

// Lines added after these land in [Section2].
const char *const kSections = "[Section1]\nEnabled=1\n[Section4]\nEnabled=1\n[Section2]\nEnabled=1\n";

TEST(HostileSettings, PanelStartsAndKeepsSwitching)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "images");
    std::filesystem::create_directories(dir.path() / "skin/Absurd");
    // Pictures: one whose header claims 20000 x 20000 (a small file of one
    // bit per pixel), one cut off after its header.
    {
        QImage huge(20000, 20000, QImage::Format_Mono);
        huge.fill(0);
        ASSERT_TRUE(huge.save(QString::fromStdString(dir.file("images/huge.png"))));
        QImage small(200, 100, QImage::Format_RGB32);
        small.fill(Qt::green);
        ASSERT_TRUE(small.save(QString::fromStdString(dir.file("images/whole.png"))));
        const std::string whole = keystrel::test::readFile(dir.file("images/whole.png"));
        dir.write("images/cut.png", whole.substr(0, whole.size() / 3));
    }
    std::string region;
    for (int i = 0; i < 10000; ++i)
        region += (i ? "," : "") + std::to_string((i * 7919) % 200001 - 100000);
    dir.write("skin/Absurd/skin.ini",
              "[Section1]\nOnXRegion=" + region + "\nOnYRegion=" + region + "\nFontSizeMod=-99999\n"
              "PosXY_light_a=-1e300,1e300\nSizeWH_light_a=-5,-5\nFontSize_always_Time=1e9\n"
              "PosXY_always_Date=abc,def\nSizeWH_always_lblControl=99999999999,1\n"
              "[Section2]\nFontSize_lstSongs=-3\nSizeWH_lstSongs=1e12,1e12\nPosXY_optServer1=nan,inf\n"
              "[Section4]\nButtonsPerColumn=-100000\nButtonFormWidth=1e99\n");
    dir.write("Orvanta.ini", "[DeviceList]\nNumberofDevices=3\nDevice1=TV\nDevice2=" + garbage(300) +
                                 "\n[Device1]\nNumberofCommands=-7\n[Device2]\nNumberofCommands=2.5\n"
                                 "[Device3]\nNumberofCommands=2\nCommand1=,,,\nCommand2=" + garbage(200) + "\n");

    const struct
    {
        const char *what;
        std::string ini;
    } cases[] = {
        {"binary garbage", garbage(64 * 1024)},
        {"garbage after good lines", std::string("[Options]\nFullScreen=0\nStartSection=2\n") + kSections +
                                         garbage(4096)},
        {"a host that does not resolve, port abc",
         std::string("[Options]\nFullScreen=0\nHostName=no-such-host.invalid\nHostPort=abc\n") + kSections +
             "HostIP1=no-such-host.invalid\nHostPort1=abc\n"},
        {"port 0", std::string("[Options]\nFullScreen=0\nHostName=127.0.0.1\nHostPort=0\n") + kSections +
                       "HostIP1=127.0.0.1\nHostPort1=0\n"},
        {"port 70000", std::string("[Options]\nFullScreen=0\nHostName=127.0.0.1\nHostPort=70000\n") + kSections +
                           "HostIP1=127.0.0.1\nHostPort1=70000\n"},
        {"absurd skin, huge and cut pictures",
         "[Options]\nFullScreen=0\nSkin=Absurd\nHostName=127.0.0.1\nHostPort=1\n"
         "[Section1]\nEnabled=1\nBackground=huge.png\n[Section4]\nEnabled=1\nBackground=whole.png\n"
         "[Section2]\nEnabled=1\nHostIP1=127.0.0.1\nHostPort1=1\nBackground=cut.png\n"
         "[HomeSeerButtons]\nButtonCount=3\nDefaultOn=huge.png\nDefaultOff=cut.png\n"
         "Button1aCode=exA1on\nButton1bCode=exA1off\nButton2aCode=exA2on\nButton3aCode=exA3on\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("Keystrel.ini", c.ini);
        QElapsedTimer t;
        t.start();
        SectionHost host(SectionHost::Options{dir.path().string(), {}, true});
        host.start();
        EXPECT_LT(t.elapsed(), 5000);
        ASSERT_NE(host.mainWindow(), nullptr);
        // Every enabled section opens and the way back works, while requests
        // to servers that are not there fail and repeat behind.
        for (Section s : {Section::Music, Section::Media, Section::Light}) {
            const Section from = host.view(Section::Light) && host.view(Section::Light)->isVisible() ? Section::Light
                               : host.view(Section::Music) && host.view(Section::Music)->isVisible() ? Section::Music
                                                                                                     : Section::Media;
            if (from == s || !host.sectionEnabled(s))
                continue;
            QElapsedTimer step;
            step.start();
            host.navigate(from, s);
            QCoreApplication::processEvents();
            EXPECT_LT(step.elapsed(), 1000) << static_cast<int>(s);
            EXPECT_TRUE(host.view(s)->isVisible()) << static_cast<int>(s);
        }
        QTest::qWait(300);
        for (int i = 1; i <= 4; ++i)
            if (SectionView *v = host.view(static_cast<Section>(i)))
                v->grab(); // paints every control
    }
}

} // namespace
