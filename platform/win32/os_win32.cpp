// Win32 implementation of the operating-system layer. Paths and module names arrive as UTF-8 and
// are converted to UTF-16 at each call; EnumProcessModules is the kernel32 one (K32...), so the
// library needs no psapi.dll.
#include <windows.h>

#include <intrin.h>
#include <psapi.h>

#include <atomic>
#include <cstring>

#include "platform/os.hpp"
#include "platform/os_seams.hpp"

namespace os {

// The host that loads the add-on in the Windows tests is the executable itself.
void* seams::host_export(const char* name) {
  FARPROC sym = GetProcAddress(GetModuleHandleW(nullptr), name);
  void* p = nullptr;
  static_assert(sizeof(sym) == sizeof(p));
  std::memcpy(&p, &sym, sizeof(p));
  return p;
}

namespace {

std::wstring wide(const std::string& text) {
  std::u16string w = utf8_to_utf16(text);
  return std::wstring(w.begin(), w.end());
}

}  // namespace

// ---- Modules -------------------------------------------------------------------------------

bool enum_process_modules(module_handle* out, uint32_t capacity, uint32_t* bytes_needed) {
  const auto* list = seams::test_modules();
  uint32_t n = 0;
  if (list == nullptr || !seams::test_modules_replace()) {
    DWORD needed = 0;
    static_assert(sizeof(HMODULE) == sizeof(module_handle));
    if (!K32EnumProcessModules(GetCurrentProcess(), reinterpret_cast<HMODULE*>(out),
                               static_cast<DWORD>(capacity * sizeof(HMODULE)), &needed))
      return false;
    n = static_cast<uint32_t>(needed / sizeof(HMODULE));
  }
  if (list != nullptr) {
    for (const auto& t : *list) {
      if (n < capacity) out[n] = t.handle;
      ++n;
    }
  }
  *bytes_needed = static_cast<uint32_t>(n * sizeof(module_handle));
  return true;
}

std::string module_file_name(module_handle module) {
  if (const test_module* t = seams::find_test_module(module)) return t->file_name;
  if (module == nullptr) return {};
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) {
      name.resize(n);
      break;
    }
    if (name.size() >= 32768) return {};  // the longest path Windows knows
    name.resize(name.size() * 2);         // truncated: try a larger buffer
  }
  return utf16_to_utf8(std::u16string(name.begin(), name.end()));
}

void* module_export(module_handle module, const char* name) {
  if (const test_module* t = seams::find_test_module(module)) {
    for (const auto& [n, p] : t->exports)
      if (n == name) return p;
    return nullptr;
  }
  if (seams::test_modules() != nullptr && seams::test_modules_replace()) return nullptr;
  if (module == nullptr) return nullptr;
  FARPROC sym = GetProcAddress(static_cast<HMODULE>(module), name);
  void* p = nullptr;
  static_assert(sizeof(sym) == sizeof(p));
  std::memcpy(&p, &sym, sizeof(p));
  return p;
}

module_handle loaded_module(const char* name) { return GetModuleHandleW(wide(name).c_str()); }

std::string executable_path() {
  std::string path;
  if (seams::host_executable_path(&path)) return path;
  return module_file_name(GetModuleHandleW(nullptr));
}

// ---- Clocks --------------------------------------------------------------------------------

uint64_t tick_count_ms() {
  if (test_clock* c = seams::active_clock()) return c->tick_ms;
  return GetTickCount64();
}

uint64_t perf_counter() {
  if (test_clock* c = seams::active_clock()) return c->perf_counter;
  LARGE_INTEGER v;
  QueryPerformanceCounter(&v);
  return static_cast<uint64_t>(v.QuadPart);
}

uint64_t perf_frequency() {
  if (test_clock* c = seams::active_clock()) return c->perf_frequency;
  LARGE_INTEGER v;
  QueryPerformanceFrequency(&v);
  return static_cast<uint64_t>(v.QuadPart);
}

uint64_t timestamp() {
  if (test_clock* c = seams::active_clock()) return seams::read_test_stamp(c);
  return __rdtsc();
}

local_time now_local() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// ---- Files ---------------------------------------------------------------------------------

bool file_last_write_time(const std::string& path, uint64_t* write_time) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  *write_time = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return true;
}

bool file_size(const std::string& path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  *size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool read_file(const std::string& path, std::vector<char>* bytes) {
  bytes->clear();
  // Shared for writing and deleting too: an editor may hold the file open while we read it.
  HANDLE f = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(f, buf, sizeof(buf), &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes->insert(bytes->end(), buf, buf + n);
  }
  CloseHandle(f);
  return ok;
}

// Writes all of `data` to an open file in chunks WriteFile takes (a DWORD each); the caller
// closes the file. False at the first short or failed write.
static bool write_all(HANDLE f, const void* data, size_t size) {
  bool ok = true;
  const char* p = static_cast<const char*>(data);
  while (ok && size > 0) {
    DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    ok = WriteFile(f, p, chunk, &written, nullptr) && written == chunk;
    p += chunk;
    size -= chunk;
  }
  return ok;
}

bool write_file(const std::string& path, const void* data, size_t size) {
  HANDLE f = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const bool ok = write_all(f, data, size);
  return CloseHandle(f) && ok;
}

bool append_file(const std::string& path, const void* data, size_t size, bool* opened) {
  HANDLE f = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  *opened = f != INVALID_HANDLE_VALUE;
  if (f == INVALID_HANDLE_VALUE) return false;
  const bool ok = write_all(f, data, size);
  return CloseHandle(f) && ok;
}

bool folder_exists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_folder(const std::string& path) { return CreateDirectoryW(wide(path).c_str(), nullptr) != 0; }

bool rename_file(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove_file(const std::string& path) { return DeleteFileW(wide(path).c_str()) != 0; }

bool read_file_tail(const std::string& path, size_t most, std::vector<char>* bytes) {
  bytes->clear();
  // Shared for writing and deleting: the host keeps its log open for writing while we read it.
  HANDLE f = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(f, &size) != 0 && size.QuadPart >= 0;
  const uint64_t total = ok ? static_cast<uint64_t>(size.QuadPart) : 0;
  const uint64_t start = total > most ? total - most : 0;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(start);
  ok = ok && SetFilePointerEx(f, at, nullptr, FILE_BEGIN) != 0;
  if (ok) {
    // Only what was there when the size was taken: the host may append, or cut the file short.
    const size_t wanted = static_cast<size_t>(total - start);
    bytes->resize(wanted);
    size_t got = 0;
    while (ok && got < wanted) {
      DWORD n = 0;
      const size_t left = wanted - got;
      const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
      ok = ReadFile(f, bytes->data() + got, chunk, &n, nullptr) != 0;
      if (n == 0) break;  // the end came sooner: the file was cut short meanwhile
      got += n;
    }
    bytes->resize(got);
  }
  CloseHandle(f);
  if (!ok) bytes->clear();
  return ok;
}

char path_separator() { return '\\'; }

// ---- Text ----------------------------------------------------------------------------------
// Invalid input becomes U+FFFD in both directions (the system's conversion, without the
// fail-on-invalid flags).

std::string utf16_to_utf8(const std::u16string& text) {
  if (text.empty()) return {};
  const auto* in = reinterpret_cast<const wchar_t*>(text.data());
  int length = static_cast<int>(text.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, in, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, in, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string utf8_to_utf16(const std::string& text) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

// ---- Clipboard -----------------------------------------------------------------------------

bool set_clipboard_text(const std::string& text, void* window) {
  const seams::host_clipboard simulated = seams::set_host_clipboard(text);
  if (simulated != seams::host_clipboard::absent) return simulated == seams::host_clipboard::taken;
  const std::u16string wide_text = utf8_to_utf16(text);
  const size_t bytes = (wide_text.size() + 1) * sizeof(char16_t);
  // The clipboard owns the memory once SetClipboardData took it; until then it is ours to free.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr) return false;
  void* locked = GlobalLock(memory);
  if (locked == nullptr) {
    GlobalFree(memory);
    return false;
  }
  if (!wide_text.empty()) std::memcpy(locked, wide_text.data(), wide_text.size() * sizeof(char16_t));
  static_cast<char16_t*>(locked)[wide_text.size()] = u'\0';
  GlobalUnlock(memory);
  // The window becomes the clipboard's owner: the documented way, since a clipboard opened for
  // no window may refuse the data. Without one, the form most programs use.
  if (!OpenClipboard(static_cast<HWND>(window))) {
    GlobalFree(memory);
    return false;
  }
  bool placed = EmptyClipboard() != 0 && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  if (!placed) GlobalFree(memory);
  return placed;
}

}  // namespace os
