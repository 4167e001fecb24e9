// What every load of a settings file must leave, whatever bytes the file
// holds. Shared by the settings fuzzer and the test that replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tombrel.h"

// Writes Data as a settings file into a private directory, loads it with Load
// into a record longer than 40 bytes, and checks that:
// - each of the six fields holds its default or the conversion of a value
//   that a line of the file gives for a key of that name (sections are not
//   followed, so this admits more than the reader may take, never less);
// - the record's bytes after the first 40 are untouched;
// - the file is byte for byte unchanged and no other file appeared.
// Returns what does not hold, or an empty string.
std::string CheckSettingsLoad(TPluginExecQM71 Load, const uint8_t* Data, size_t Size);
