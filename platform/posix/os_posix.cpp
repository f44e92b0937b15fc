// POSIX implementation of the operating-system layer.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/os.hpp"
#include "platform/os_seams.hpp"

namespace os {

void* seams::host_export(const char* name) { return dlsym(RTLD_DEFAULT, name); }

namespace {

struct collect_ctx {
  std::vector<std::string> names;
};

int collect(struct dl_phdr_info* info, size_t, void* data) {
  auto* ctx = static_cast<collect_ctx*>(data);
  ctx->names.emplace_back(info->dlpi_name ? info->dlpi_name : "");
  return 0;
}

}  // namespace

bool enum_process_modules(module_handle* out, uint32_t capacity, uint32_t* bytes_needed) {
  const auto* list = seams::test_modules();
  uint32_t n = 0;
  if (list != nullptr && seams::test_modules_replace()) {
    for (const auto& t : *list) {
      if (n < capacity) out[n] = t.handle;
      ++n;
    }
    *bytes_needed = static_cast<uint32_t>(n * sizeof(module_handle));
    return true;
  }
  collect_ctx ctx;
  dl_iterate_phdr(collect, &ctx);
  for (const auto& name : ctx.names) {
    void* h = dlopen(name.empty() ? nullptr : name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr) continue;  // the vDSO and the like
    if (n < capacity) out[n] = h;
    ++n;
    dlclose(h);  // the module stays loaded: NOLOAD only took a reference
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
  struct link_map* lm = nullptr;
  if (module == nullptr || dlinfo(module, RTLD_DI_LINKMAP, &lm) != 0 || lm == nullptr) return {};
  if (lm->l_name != nullptr && lm->l_name[0] != '\0') return lm->l_name;
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

void* module_export(module_handle module, const char* name) {
  if (const test_module* t = seams::find_test_module(module)) {
    for (const auto& [n, p] : t->exports)
      if (n == name) return p;
    return nullptr;
  }
  if (seams::test_modules() != nullptr && seams::test_modules_replace()) return nullptr;
  if (module == nullptr) return nullptr;
  void* sym = dlsym(module, name);
  if (sym == nullptr) return nullptr;
  // dlsym also searches the module's dependencies; keep only symbols of the module itself.
  struct link_map* own = nullptr;
  struct link_map* found = nullptr;
  Dl_info info{};
  if (dlinfo(module, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
  if (dladdr1(sym, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) == 0) return nullptr;
  return found == own ? sym : nullptr;
}

module_handle loaded_module(const char* name) {
  void* h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h;
}

std::string executable_path() {
  std::string path;
  if (seams::host_executable_path(&path)) return path;
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf));
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(buf)) return {};
  return std::string(buf, static_cast<size_t>(n));
}

uint64_t tick_count_ms() {
  if (test_clock* c = seams::active_clock()) return c->tick_ms;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t perf_counter() {
  if (test_clock* c = seams::active_clock()) return c->perf_counter;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t perf_frequency() {
  if (test_clock* c = seams::active_clock()) return c->perf_frequency;
  return 1000000000u;
}

uint64_t timestamp() {
  if (test_clock* c = seams::active_clock()) return seams::read_test_stamp(c);
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return perf_counter();
#endif
}

local_time now_local() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  return {static_cast<uint16_t>(parts.tm_year + 1900), static_cast<uint16_t>(parts.tm_mon + 1),
          static_cast<uint16_t>(parts.tm_mday),        static_cast<uint16_t>(parts.tm_hour),
          static_cast<uint16_t>(parts.tm_min),         static_cast<uint16_t>(parts.tm_sec),
          static_cast<uint16_t>(ts.tv_nsec / 1000000)};
}

bool file_last_write_time(const std::string& path, uint64_t* write_time) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *write_time = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec);
  return true;
}

bool file_size(const std::string& path, uint64_t* size) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool read_file(const std::string& path, std::vector<char>* bytes) {
  bytes->clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n = 0;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

bool write_file(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

bool append_file(const std::string& path, const void* data, size_t size, bool* opened) {
  FILE* f = std::fopen(path.c_str(), "ab");
  *opened = f != nullptr;
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

bool read_file_tail(const std::string& path, size_t most, std::vector<char>* bytes) {
  bytes->clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  struct stat st {};
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
  const uint64_t size = ok ? static_cast<uint64_t>(st.st_size) : 0;
  const uint64_t start = size > most ? size - most : 0;
  ok = ok && fseeko(f, static_cast<off_t>(start), SEEK_SET) == 0;
  if (ok) {
    // Only what was there when the size was taken: a writer may append, or cut the file short.
    const size_t wanted = static_cast<size_t>(size - start);
    bytes->resize(wanted);
    const size_t got = wanted == 0 ? 0 : std::fread(bytes->data(), 1, wanted, f);
    ok = !std::ferror(f);
    bytes->resize(got);
  }
  std::fclose(f);
  if (!ok) bytes->clear();
  return ok;
}

bool folder_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_folder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool rename_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

char path_separator() { return '/'; }

std::string utf16_to_utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf8_to_utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    uint32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 0x6 && i + 1 < text.size()) {
      c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((b >> 4) == 0xE && i + 2 < text.size()) {
      c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      len = 3;
    } else if ((b >> 3) == 0x1E && i + 3 < text.size()) {
      c = ((b & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
          ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
      len = 4;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

// There is no system clipboard this layer knows: only a simulated host's.
bool set_clipboard_text(const std::string& text, void*) {
  return seams::set_host_clipboard(text) == seams::host_clipboard::taken;
}

}  // namespace os
