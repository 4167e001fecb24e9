// The settings fuzzer's seeds, and every finding kept as a regression, loaded
// through the library with the fuzzer's own checks, on every target.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/Loader.h"
#include "tests/fuzz/SettingsOracle.h"

namespace fs = std::filesystem;

TEST(SettingsCorpus, EveryFileLoadsSoundly) {
    int files = 0;
    for (const char* dir : {"seeds", "regressions"}) {
        const fs::path path = fs::path(TOMBREL_FUZZ_DIR) / dir;
        if (!fs::exists(path)) continue;
        for (const fs::directory_entry& e : fs::directory_iterator(path)) {
            std::ifstream in(e.path(), std::ios::binary);
            const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
            EXPECT_EQ(CheckSettingsLoad(host::Built().PluginExecQM71, bytes.data(), bytes.size()), "") << e.path();
            ++files;
        }
    }
    EXPECT_GT(files, 0);
}
