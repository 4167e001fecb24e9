// libFuzzer target: arbitrary bytes as a settings file, loaded the way a host
// loads one (PluginExecQM71). A broken rule aborts with its description, so
// libFuzzer keeps the input as a finding.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/SettingsOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string problems = CheckSettingsLoad(PluginExecQM71, Data, Size);
    if (!problems.empty()) {
        std::fprintf(stderr, "settings load: %s\n", problems.c_str());
        std::abort();
    }
    return 0;
}
