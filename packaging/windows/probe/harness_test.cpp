// What Morvane's Windows tests lean on in the Wine harness: GoogleTest's exit code reaching
// ctest, a crash ending the process at once (no debugger in the Wine prefix), and
// std::filesystem handling Japanese names as Windows does.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(Wine, ReportsWindows10) {
    // GetVersionEx lies to programs without a manifest; RtlGetVersion does not.
    using RtlGetVersion = LONG(WINAPI *)(OSVERSIONINFOW *);
    auto get = reinterpret_cast<RtlGetVersion>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(get, nullptr);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_EQ(get(&info), 0);
    EXPECT_EQ(info.dwMajorVersion, 10u);
}

TEST(Wine, JapaneseNamesRoundTrip) {
    const fs::path folder = u8"テスト_フォルダ";
    const fs::path file = folder / u8"実行ファイル名①.txt";
    fs::remove_all(folder);
    ASSERT_TRUE(fs::create_directory(folder));
    std::ofstream(file) << "内容";
    std::u8string listed;
    for (const auto &entry : fs::directory_iterator(folder))
        listed = entry.path().filename().u8string();
    EXPECT_EQ(listed, u8"実行ファイル名①.txt");
    std::string content;
    std::ifstream(file) >> content;
    EXPECT_EQ(content, "内容");
    // Windows, unlike Linux, will not remove a file that is open.
    {
        std::ifstream open_file(file);
        std::error_code error;
        EXPECT_FALSE(fs::remove(file, error));
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_EQ(fs::remove_all(folder), 2u);
}

// Run only on purpose, by the tests that check what the harness passes on.
TEST(Deliberately, Fails) { FAIL() << "as asked"; }

TEST(Deliberately, Crashes) {
    std::fflush(nullptr);
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    // `harness_test --exit N` ends with N, for the exit code's own way through Wine.
    if (argc == 3 && std::string(argv[1]) == "--exit") return std::stoi(argv[2]);
    return RUN_ALL_TESTS();
}
