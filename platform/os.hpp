// The operating system, as the add-on uses it: the process's modules and their exports, files,
// clocks, text conversion, events and thread-pool waits. Implemented for POSIX (platform/posix/)
// and Win32 (platform/win32/).
//
// Contract:
// - A module handle is the system's own (an HMODULE on Windows, a dlopen handle on POSIX). The
//   add-on never frees one.
// - Paths are UTF-8 here; the Win32 implementation converts to UTF-16 at the call.
// - Clocks: tick_count_ms is milliseconds since system start; perf_counter/perf_frequency are the
//   high-resolution counter; timestamp is the processor's cheap per-call stamp. Tests may install
//   a controllable clock (all four then come from it) and a controllable module list.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

using module_handle = void*;

// ---- Modules -------------------------------------------------------------------------------

// Fills `out` with up to `capacity` module handles of the process in load order and reports the
// size in bytes that the whole list would need (as EnumProcessModules does). False on failure.
bool enum_process_modules(module_handle* out, uint32_t capacity, uint32_t* bytes_needed);
// The module's full file name (UTF-8), or empty on failure.
std::string module_file_name(module_handle module);
// An exported symbol of exactly this module, or null.
void* module_export(module_handle module, const char* name);
// A module already loaded by its file name ("d3d12.dll"), without loading it; null if none.
module_handle loaded_module(const char* name);
// The full file name (UTF-8) of the process's executable, the game's; empty on failure. A host
// that exports SunweftSimExecutablePath answers for it instead (the simulated host places its
// game there).
std::string executable_path();

// ---- Clocks --------------------------------------------------------------------------------

uint64_t tick_count_ms();
uint64_t perf_counter();
uint64_t perf_frequency();
uint64_t timestamp();

struct local_time {
  uint16_t year, month, day, hour, minute, second, milliseconds;
};
local_time now_local();

// ---- Files ---------------------------------------------------------------------------------

// The last-write time of a file (any monotonic 64-bit file time), false when it does not exist.
bool file_last_write_time(const std::string& path, uint64_t* write_time);
// The size of a file in bytes, false when it does not exist or is not a file.
bool file_size(const std::string& path, uint64_t* size);
// Reads the whole file byte for byte; false when it cannot be opened or read.
bool read_file(const std::string& path, std::vector<char>* bytes);
// Writes (replaces) the whole file; false when it cannot be opened or written. Never creates a
// folder.
bool write_file(const std::string& path, const void* data, size_t size);
// Appends to the file, creating the file but never a folder. False when it cannot be opened
// (`*opened` false) or not all of it was written (`*opened` true).
bool append_file(const std::string& path, const void* data, size_t size, bool* opened);
// Reads at most the last `most` bytes of a file that another process may be writing meanwhile
// (opened shared for reading, writing and deleting). Memory stays bounded by `most` whatever the
// file's size; what the writer appends after the size was taken is not read. False when it
// cannot be opened or read.
bool read_file_tail(const std::string& path, size_t most, std::vector<char>* bytes);
// Whether the path names an existing folder.
bool folder_exists(const std::string& path);
// Makes one folder inside an existing one; false when it cannot be made or already exists (the
// caller then knows the folder is not one it made). Never makes the folders above it.
bool make_folder(const std::string& path);
// Renames a file, replacing a file of the new name in the same folder at once (readers see the
// old file or the new one, never a part); false when it cannot be renamed.
bool rename_file(const std::string& from, const std::string& to);
// Removes a file; false when there was none or it cannot be removed.
bool remove_file(const std::string& path);
// The folder part of a path, up to and including its last '\' or '/'; empty when there is none.
std::string folder_of(const std::string& path);
// The separator used to join a folder and a name on this system.
char path_separator();

// ---- Threads -------------------------------------------------------------------------------
// A thread of the add-on's own that runs work(context) once.
//
// Contract:
// - start_worker returns null when no thread could be started (the caller then does the work
//   itself).
// - The add-on's library stays loaded until `work` has returned: on Windows the thread holds a
//   reference on the library and ends through FreeLibraryAndExitThread, the documented way for
//   a library's own thread, so a host that frees the library meanwhile never unmaps code the
//   thread still runs.
// - join_worker waits until `work` has returned (or the system ended the thread at process exit),
//   then frees the worker. Call it once per worker.
// Pitfall: the library's detach runs under the loader lock on Windows, which an ending thread
// needs for its exit notifications. join_worker never waits for those, only for the work's end,
// so it cannot deadlock there; and when the worker's own release of the library is what runs the
// detach, the work has already returned, so the join on that thread returns at once.

struct worker_thread;
worker_thread* start_worker(void (*work)(void*), void* context);
void join_worker(worker_thread* worker);

// ---- Text ----------------------------------------------------------------------------------

std::string utf16_to_utf8(const std::u16string& text);
std::u16string utf8_to_utf16(const std::string& text);

// ---- Clipboard -----------------------------------------------------------------------------
// Puts a UTF-8 text on the system's clipboard, replacing what was there: on Windows as UTF-16
// text (CF_UNICODETEXT), `window` (an HWND, may be null) becoming its owner. While a simulated
// host that exports SunweftSimSetClipboard is in the process, its clipboard takes the text instead,
// as the clocks come from its clock; on POSIX there is no other. False when the clipboard could
// not be opened or the text not placed.
bool set_clipboard_text(const std::string& text, void* window);

// ---- Events and thread-pool waits ---------------------------------------------------------
// An event is auto-reset: signalling it releases one wait and the event is clear again. A wait
// runs its callback once, on a thread of its own (a pool thread on Windows; on POSIX a thread that
// stands on a condition), with no time-out.
//
// Pitfalls:
// - unregister_event_wait blocks until a callback that has started has returned: never call it
//   from the callback itself, nor while holding a lock that the callback takes.
// - Close an event only once no wait is registered on it.

using event_handle = void*;
using wait_handle = void*;
using wait_callback = void (*)(void* context);

// An auto-reset, initially clear, unnamed event; null on failure.
event_handle create_event();
void close_event(event_handle event);
void signal_event(event_handle event);
// Runs callback(context) once when the event is signalled; null on failure.
wait_handle register_event_wait(event_handle event, wait_callback callback, void* context);
// Takes the wait down; a callback that has not started never will.
void unregister_event_wait(wait_handle wait);

// ---- Test seams ----------------------------------------------------------------------------

// A clock that tests drive (any thread may read it). While installed, or while the host that
// loaded the add-on exports one as SunweftSimClock, all four clocks come from it.
struct test_clock {
  std::atomic<uint64_t> tick_ms{0};
  std::atomic<uint64_t> perf_counter{0};
  std::atomic<uint64_t> perf_frequency{1000000};
  std::atomic<uint64_t> timestamp{0};
  std::atomic<uint64_t> timestamp_step{1};   // added to `timestamp` at each read
  std::atomic<uint64_t> timestamp_reads{0};  // how often the time stamp was read
};
void install_test_clock(test_clock* clock);  // null to remove

// Modules that tests control. While installed, module_file_name and module_export answer for
// these handles from the list; enum_process_modules lists only them when `replace` is set, else
// the process's real modules followed by them.
struct test_module {
  module_handle handle;
  std::string file_name;
  std::vector<std::pair<std::string, void*>> exports;
};
void install_test_modules(const std::vector<test_module>* modules, bool replace);  // null to remove

}  // namespace os
