// The test seams of the operating-system layer, shared by its implementations: the installed
// clock and module list. Private to platform/.
#pragma once

#include <string>

#include "platform/os.hpp"

namespace os::seams {

// The clock to answer from: the one a test installed, else the one the host exports
// (its SunweftSimClock, looked up once), else null for the system's clocks.
test_clock* active_clock();
// The clock for the performance counter, its frequency and the time stamp: the active clock,
// unless it asks for the system's timing clocks (then null, as without one).
test_clock* timing_clock();
// Reads the test clock's time stamp, counting the read.
uint64_t read_test_stamp(test_clock* clock);

// The installed module list (null when none) and whether it replaces the process's modules.
const std::vector<test_module>* test_modules();
bool test_modules_replace();
const test_module* find_test_module(module_handle module);

// Per implementation: an export of the host that loaded the add-on (the process's executable on
// Windows, any module of the process on POSIX), or null.
void* host_export(const char* name);

// The host's SunweftSimExecutablePath answer, when it exports one and it answers a path.
bool host_executable_path(std::string* path);

// Hands a text to the host's SunweftSimSetClipboard: taken, refused, or no simulated host there
// (no export, or it has no host at the moment).
enum class host_clipboard { taken, refused, absent };
host_clipboard set_host_clipboard(const std::string& text);

}  // namespace os::seams
