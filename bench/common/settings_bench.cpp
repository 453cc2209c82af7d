// Reading settings from a 10 MB skin file, as the views do at start-up:
// 100 keys, each a separate ReadSetting call on an unchanged file; a large
// device file read whole moments after it was written; and the options
// dialog's save, key by key and in one write.
#include "common/settings_store.h"
#include "sections/media/device_file.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// About 10 MB: many sections of many keys, like a skin with a control list
// per view. Left alone for a few seconds before reading, as an installed
// skin is: a file changed moments ago is parsed again on every read.
std::string makeBigSkin(const keystrel::test::TempDir &dir, bool settle = true)
{
    std::string text;
    text.reserve(11 << 20);
    for (int s = 0; text.size() < (10u << 20); ++s) {
        text += "[View" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 200; ++k)
            text += "Control" + std::to_string(k) + "_PosXY = " + std::to_string(k * 7) + "," +
                    std::to_string(s) + "\r\n";
    }
    std::string path = dir.write("skin.ini", text);
    if (settle)
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return path;
}

void BM_Read100KeysFrom10MB(benchmark::State &state)
{
    keystrel::test::TempDir dir;
    const std::string path = makeBigSkin(dir);
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 0; i < 100; ++i)
        keys.emplace_back("View" + std::to_string(i * 3), "Control" + std::to_string(i) + "_PosXY");
    for (auto _ : state) {
        for (const auto &[section, key] : keys)
            benchmark::DoNotOptimize(keystrel::ReadSetting(path, section, key, "err"));
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Read100KeysFrom10MB)->Unit(benchmark::kMillisecond);

// The cost of one read that must parse: the file has just been written.
void BM_ReadOneKeyFromJustWritten10MB(benchmark::State &state)
{
    keystrel::test::TempDir dir;
    const std::string path = makeBigSkin(dir, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(keystrel::ReadSetting(path, "View300", "Control150_PosXY", "err"));
}
BENCHMARK(BM_ReadOneKeyFromJustWritten10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A device file of 10 devices with 500 commands each, written a moment ago
// (the parse cache does not trust it): read whole as the media view does,
// and, for comparison, key by key through ReadSetting.
std::string makeDeviceFile(const keystrel::test::TempDir &dir)
{
    std::string text = "[DeviceList]\nNumberofDevices=10\n";
    for (int d = 1; d <= 10; ++d)
        text += "Device" + std::to_string(d) + "=Device " + std::to_string(d) + "\n";
    for (int d = 1; d <= 10; ++d) {
        text += "[Device" + std::to_string(d) + "]\nNumberofCommands=500\n";
        for (int c = 1; c <= 500; ++c)
            text += "Command" + std::to_string(c) + "=dev" + std::to_string(d) + ":code" + std::to_string(c) +
                    ",Key " + std::to_string(c) + "\nLabel" + std::to_string(c) + "=\n";
    }
    return dir.write("Orvanta.ini", text);
}

void BM_DeviceFile5000CommandsJustWritten(benchmark::State &state)
{
    keystrel::test::TempDir dir;
    const std::string path = makeDeviceFile(dir);
    for (auto _ : state)
        benchmark::DoNotOptimize(keystrel::media::readDeviceFile(path));
}
BENCHMARK(BM_DeviceFile5000CommandsJustWritten)->Unit(benchmark::kMillisecond);

void BM_DeviceFile5000CommandsJustWrittenKeyByKey(benchmark::State &state)
{
    keystrel::test::TempDir dir;
    const std::string path = makeDeviceFile(dir);
    for (auto _ : state) {
        std::size_t n = 0;
        for (int d = 1; d <= 10; ++d) {
            const std::string section = "Device" + std::to_string(d);
            n += keystrel::ReadSetting(path, "DeviceList", section, "err").size();
            for (int c = 1; c <= 500; ++c) {
                n += keystrel::ReadSetting(path, section, "Command" + std::to_string(c), "").size();
                n += keystrel::ReadSetting(path, section, "Label" + std::to_string(c), "").size();
            }
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_DeviceFile5000CommandsJustWrittenKeyByKey)->Unit(benchmark::kMillisecond)->Iterations(3);

// The options dialog's save: its 50 keys into a settings file of the demo's
// size, each written on its own (a lock, a read, a rewrite, two syncs and a
// rename apiece), against all of them in one write.
std::vector<keystrel::SettingEdit> dialogEdits(int round)
{
    std::vector<keystrel::SettingEdit> edits;
    const std::string v = std::to_string(round);
    for (const char *key :
        { "HostName", "BindPort", "RemotePort", "Skin", "Debug", "FullScreen", "StartSection" })
        edits.push_back({ "Options", key, v });
    for (int n = 1; n <= 4; ++n)
        edits.push_back({ "Section" + std::to_string(n), "Enabled", v });
    for (int n = 1; n <= 4; ++n)
        edits.push_back({ "Section" + std::to_string(n), "MainLabel", v });
    for (const char *key : { "ClientName", "VolumeSpeed" })
        edits.push_back({ "Section2", key, v });
    for (int n = 1; n <= 4; ++n)
        for (const char *key : { "HostName", "HostIP", "HostPort" })
            edits.push_back({ "Section2", key + std::to_string(n), v });
    edits.push_back({ "Section3", "DefaultURL", v });
    for (int n = 1; n <= 10; ++n)
        for (const char *key : { "URL", "Label" })
            edits.push_back({ "Section3", "QuickLink" + std::to_string(n) + key, v });
    return edits;
}

std::string makeSettingsFile(const keystrel::test::TempDir &dir)
{
    std::string text = "; Keystrel panel\n[Options]\nHostName=hs.local\nHostPort=8888\n";
    for (int n = 1; n <= 4; ++n)
        text += "\n[Section" + std::to_string(n) + "]\nEnabled=1\nBackground=bg.png\n";
    text += "\n[HomeSeerButtons]\nButtonCount=15\n";
    for (int b = 1; b <= 15; ++b)
        text += "Button" + std::to_string(b) + "aCode=on " + std::to_string(b) + "\nButton"
            + std::to_string(b) + "bCode=off " + std::to_string(b) + "\nButton" + std::to_string(b)
            + "LabelLine1=Light " + std::to_string(b) + "\n";
    return dir.write("Keystrel.ini", text);
}

void BM_DialogSave50KeysOneByOne(benchmark::State &state)
{
    keystrel::test::TempDir dir;
    const std::string path = makeSettingsFile(dir);
    int round = 0;
    for (auto _ : state)
        for (const keystrel::SettingEdit &e : dialogEdits(++round))
            benchmark::DoNotOptimize(keystrel::WriteSetting(path, e.section, e.key, e.value));
}
BENCHMARK(BM_DialogSave50KeysOneByOne)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DialogSave50KeysInOneWrite(benchmark::State &state)
{
    keystrel::test::TempDir dir;
    const std::string path = makeSettingsFile(dir);
    int round = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(keystrel::WriteSettings(path, dialogEdits(++round)));
}
BENCHMARK(BM_DialogSave50KeysInOneWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
