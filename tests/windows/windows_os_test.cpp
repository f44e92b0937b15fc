// The Win32 operating-system layer: the process's modules and their exports, the game's
// executable, files under UTF-8 paths that need UTF-16 (written, appended, their tails read while
// another handle writes them), last-write times, the text conversions, the clipboard, and the test
// seams.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "sim/host/sim_host.hpp"

namespace {

std::vector<os::module_handle> modules_of_process(uint32_t capacity, uint32_t* bytes) {
  std::vector<os::module_handle> out(capacity);
  EXPECT_TRUE(os::enum_process_modules(out.data(), capacity, bytes));
  out.resize(std::min<size_t>(capacity, *bytes / sizeof(os::module_handle)));
  return out;
}

TEST(WindowsModules, ListsTheExecutableFirstAndReportsTheWholeSize) {
  uint32_t bytes = 0;
  std::vector<os::module_handle> all = modules_of_process(1024, &bytes);
  ASSERT_GE(all.size(), 3u);  // the executable, ntdll, kernel32 at least
  EXPECT_EQ(all[0], GetModuleHandleW(nullptr));
  EXPECT_NE(std::find(all.begin(), all.end(), GetModuleHandleW(L"kernel32.dll")), all.end());

  uint32_t bytes_small = 0;
  os::module_handle one[2] = {nullptr, nullptr};
  ASSERT_TRUE(os::enum_process_modules(one, 1, &bytes_small));
  EXPECT_EQ(bytes_small, bytes);  // the size the whole list needs, as EnumProcessModules says
  EXPECT_EQ(one[0], all[0]);
  EXPECT_EQ(one[1], nullptr);  // nothing written past the capacity
}

TEST(WindowsModules, FileNamesExportsAndLoadedModules) {
  std::string exe = os::module_file_name(GetModuleHandleW(nullptr));
  EXPECT_NE(exe.find("sunweft_windows_unit_tests.exe"), std::string::npos) << exe;
  EXPECT_EQ(os::folder_of(exe).back(), '\\');

  os::module_handle kernel32 = os::loaded_module("kernel32.dll");
  ASSERT_EQ(kernel32, GetModuleHandleW(L"kernel32.dll"));
  EXPECT_EQ(os::module_export(kernel32, "GetTickCount64"),
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
  EXPECT_EQ(os::module_export(kernel32, "NoSuchExport"), nullptr);
  // The executable's own export (the simulated clock) is found by name in it.
  EXPECT_NE(os::module_export(GetModuleHandleW(nullptr), "SunweftSimClock"), nullptr);
  // Only modules already loaded are answered; nothing is loaded by asking.
  EXPECT_EQ(os::loaded_module("d3dcompiler_43.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleW(L"d3dcompiler_43.dll"), nullptr);
}

TEST(WindowsModules, TheExecutableIsTheProcesssOrTheOneTheHostNames) {
  EXPECT_EQ(os::executable_path(), os::module_file_name(GetModuleHandleW(nullptr)));
  sim::Host host(sim::HostVariant::none);
  host.executable_path = "C:\\Games\\The Witcher 3\\bin\\x64_dx12\\witcher3.exe";
  EXPECT_EQ(os::executable_path(), host.executable_path);
}

TEST(WindowsModules, TestModulesFollowOrReplaceTheRealOnes) {
  int a = 0, b = 0, fn = 0;
  std::vector<os::test_module> list = {{&a, "C:\\game\\first.dll", {{"Export", &fn}}},
                                       {&b, "C:\\game\\second.dll", {}}};
  uint32_t real_bytes = 0;
  std::vector<os::module_handle> real = modules_of_process(1024, &real_bytes);

  os::install_test_modules(&list, false);
  uint32_t bytes = 0;
  std::vector<os::module_handle> both = modules_of_process(1024, &bytes);
  EXPECT_EQ(bytes, real_bytes + 2 * sizeof(os::module_handle));
  ASSERT_EQ(both.size(), real.size() + 2);
  EXPECT_EQ(both[real.size()], &a);
  EXPECT_EQ(both[real.size() + 1], &b);
  EXPECT_EQ(os::module_file_name(&b), "C:\\game\\second.dll");
  EXPECT_EQ(os::module_export(&a, "Export"), &fn);
  EXPECT_EQ(os::module_export(&b, "Export"), nullptr);
  EXPECT_NE(os::module_export(os::loaded_module("kernel32.dll"), "GetTickCount64"), nullptr);

  os::install_test_modules(&list, true);
  std::vector<os::module_handle> only = modules_of_process(1024, &bytes);
  EXPECT_EQ(only, (std::vector<os::module_handle>{&a, &b}));
  EXPECT_EQ(os::module_export(os::loaded_module("kernel32.dll"), "GetTickCount64"), nullptr);
  os::install_test_modules(nullptr, false);
}

class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::path base = std::filesystem::temp_directory_path() / L"sunweft-os-test-\u00e9";
    std::filesystem::remove_all(base);
    ASSERT_TRUE(std::filesystem::create_directory(base));
    dir_ = base;
    std::u8string name = base.u8string();
    folder = std::string(name.begin(), name.end()) + "\\";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string folder;  // UTF-8, ends with '\'
};

TEST_F(WindowsFiles, WritesAndReadsUnderANameThatNeedsUtf16) {
  const std::string path = folder +
                           "Gr\xc3\xbc\xc3\x9f"
                           "e \xe6\x97\xa5\xe6\x9c\xac.txt";  // "Grüße 日本.txt"
  const std::string text("line one\r\nline two\0three", 24);
  ASSERT_TRUE(os::write_file(path, text.data(), text.size()));
  EXPECT_TRUE(std::filesystem::exists(dir_ / L"Gr\u00fc\u00dfe \u65e5\u672c.txt"));
  std::vector<char> back;
  ASSERT_TRUE(os::read_file(path, &back));
  EXPECT_EQ(std::string(back.begin(), back.end()), text);

  ASSERT_TRUE(os::write_file(path, "", 0));  // replaces the whole file
  ASSERT_TRUE(os::read_file(path, &back));
  EXPECT_TRUE(back.empty());
}

TEST_F(WindowsFiles, ReadsAFileAnEditorHoldsOpenForWriting) {
  const std::string path = folder + "Sunweft.hlsl";
  ASSERT_TRUE(os::write_file(path, "float4 x;", 9));
  HANDLE editor = CreateFileW((dir_ / L"Sunweft.hlsl").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(editor, INVALID_HANDLE_VALUE);
  std::vector<char> back;
  EXPECT_TRUE(os::read_file(path, &back));
  EXPECT_EQ(back.size(), 9u);
  CloseHandle(editor);
}

TEST_F(WindowsFiles, MissingFilesAndFoldersFail) {
  std::vector<char> back{'x'};
  EXPECT_FALSE(os::read_file(folder + "absent.txt", &back));
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(os::write_file(folder + "Sunweft\\dump.txt", "x", 1));  // no folder is created
  EXPECT_FALSE(std::filesystem::exists(dir_ / L"Sunweft"));
  uint64_t time = 5;
  EXPECT_FALSE(os::file_last_write_time(folder + "absent.txt", &time));
  EXPECT_FALSE(os::file_last_write_time(folder, &time));  // a folder is no file
  EXPECT_EQ(time, 5u);
  uint64_t size = 5;
  EXPECT_FALSE(os::file_size(folder + "absent.txt", &size));
  EXPECT_FALSE(os::file_size(folder, &size));
  EXPECT_EQ(size, 5u);
}

TEST_F(WindowsFiles, AppendsWithoutMakingAFolder) {
  const std::string path = folder + "lights_dump.txt";
  bool opened = false;
  ASSERT_TRUE(os::append_file(path, "one\n", 4, &opened));
  EXPECT_TRUE(opened);
  ASSERT_TRUE(os::append_file(path, "two\n", 4, &opened));
  std::vector<char> back;
  ASSERT_TRUE(os::read_file(path, &back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "one\ntwo\n");
  EXPECT_FALSE(os::append_file(folder + "Sunweft\\lights_dump.txt", "x", 1, &opened));
  EXPECT_FALSE(opened);
  EXPECT_FALSE(std::filesystem::exists(dir_ / L"Sunweft"));
}

// A file that opens but cannot be stored whole, as on a full disk: Linux's /dev/full, which Wine
// shows as Z:\dev\full (every open succeeds, every byte is refused).
struct FullDiskCase {
  const char* label;
  bool append;
  size_t size;
};

TEST(WindowsFullDisk, AFileThatOpensButCannotBeStoredWholeIsNotWritten) {
  const wchar_t* device = L"Z:\\dev\\full";
  const HANDLE probe = CreateFileW(device, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE)
    GTEST_SKIP() << "Z:\\dev\\full cannot be opened here (not under Wine on Linux): error " << GetLastError();
  CloseHandle(probe);
  const FullDiskCase cases[] = {
      {"written, one byte", false, 1},
      {"written, 1 MB", false, 1u << 20},
      {"appended, one byte", true, 1},
      {"appended, 1 MB", true, 1u << 20},
  };
  for (const FullDiskCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<char> bytes(c.size, 'x');
    if (c.append) {
      bool opened = false;
      EXPECT_FALSE(os::append_file("Z:\\dev\\full", bytes.data(), bytes.size(), &opened));
      EXPECT_TRUE(opened) << "it opens: not written whole";
    } else {
      EXPECT_FALSE(os::write_file("Z:\\dev\\full", bytes.data(), bytes.size()));
    }
  }
}

TEST_F(WindowsFiles, ReadsTheTailOfALogTheHostHoldsOpenForWriting) {
  const std::string path = folder + "ReShade.log";
  HANDLE host_log = CreateFileW((dir_ / L"ReShade.log").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                0, nullptr);  // as a host keeps its log
  ASSERT_NE(host_log, INVALID_HANDLE_VALUE);
  const std::string text = "0123456789abcdef";
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(host_log, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  std::vector<char> tail;
  ASSERT_TRUE(os::read_file_tail(path, 6, &tail));
  EXPECT_EQ(std::string(tail.begin(), tail.end()), "abcdef");
  ASSERT_TRUE(os::read_file_tail(path, 100, &tail));
  EXPECT_EQ(std::string(tail.begin(), tail.end()), text);
  CloseHandle(host_log);
  EXPECT_FALSE(os::read_file_tail(folder + "absent.log", 6, &tail));
  EXPECT_TRUE(tail.empty());
}

TEST_F(WindowsFiles, LastWriteTimeIsTheFilesTimeInFileTimeUnits) {
  const std::string path = folder + "t.txt";
  ASSERT_TRUE(os::write_file(path, "a", 1));
  HANDLE f = CreateFileW((dir_ / L"t.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  const uint64_t set = 0x01D9'0000'1234'5670ull;  // a moment in 2022, in 100 ns units since 1601
  FILETIME ft{static_cast<DWORD>(set & 0xFFFFFFFFu), static_cast<DWORD>(set >> 32)};
  ASSERT_TRUE(SetFileTime(f, nullptr, nullptr, &ft));
  CloseHandle(f);
  uint64_t time = 0;
  ASSERT_TRUE(os::file_last_write_time(path, &time));
  EXPECT_EQ(time, set);
  uint64_t size = 0;
  ASSERT_TRUE(os::file_size(path, &size));
  EXPECT_EQ(size, 1u);
  ASSERT_TRUE(os::write_file(path, "b", 1));
  uint64_t later = 0;
  ASSERT_TRUE(os::file_last_write_time(path, &later));
  EXPECT_GT(later, time);
}

struct TextCase {
  const char* label;
  std::u16string utf16;
  std::string utf8;
};

class WindowsText : public ::testing::TestWithParam<TextCase> {};

TEST_P(WindowsText, ConvertsBothWays) {
  EXPECT_EQ(os::utf16_to_utf8(GetParam().utf16), GetParam().utf8);
  EXPECT_EQ(os::utf8_to_utf16(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsText,
    ::testing::Values(TextCase{"empty", u"", ""}, TextCase{"ascii", u"Sunweft: loaded", "Sunweft: loaded"},
                      TextCase{"two_and_three_bytes", u"\u00e9\u65e5", "\xc3\xa9\xe6\x97\xa5"},
                      TextCase{"surrogate_pair", u"a\U0001F600b",
                               "a\xf0\x9f\x98\x80"
                               "b"},
                      TextCase{"embedded_nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(WindowsTextInvalid, BecomesTheReplacementCharacter) {
  EXPECT_EQ(os::utf16_to_utf8(std::u16string(u"a") + char16_t(0xD800) + u"b"),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ(os::utf8_to_utf16("a\xff"
                              "b"),
            u"a\uFFFDb");
}

// The system's clipboard: under Wine without a display there may be none to open, and the test
// says so rather than failing.
TEST(WindowsClipboard, HoldsTheTextAsUtf16) {
  const std::string text = "Sunweft 0.2 beta report\nGPU: caf\xc3\xa9 \xe6\x97\xa5\n";
  if (!os::set_clipboard_text(text, nullptr)) GTEST_SKIP() << "no clipboard could be opened here";
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
  ASSERT_NE(wide, nullptr);
  const std::wstring back(wide);
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(back, L"Sunweft 0.2 beta report\nGPU: caf\u00e9 \u65e5\n");
}

TEST(WindowsClock, TestClockThenHostClockThenTheSystem) {
  os::test_clock clock;
  clock.tick_ms = 42;
  clock.perf_counter = 7;
  clock.perf_frequency = 1000;
  clock.timestamp = 100;
  clock.timestamp_step = 3;
  os::install_test_clock(&clock);
  EXPECT_EQ(os::tick_count_ms(), 42u);
  EXPECT_EQ(os::perf_counter(), 7u);
  EXPECT_EQ(os::perf_frequency(), 1000u);
  EXPECT_EQ(os::timestamp(), 103u);
  EXPECT_EQ(os::timestamp(), 106u);
  EXPECT_EQ(clock.timestamp_reads, 2u);
  os::install_test_clock(nullptr);

  {
    // A simulated host in the process drives the clock through the executable's export.
    sim::Host host(sim::HostVariant::none);
    host.clock.tick_ms = 123456;
    EXPECT_EQ(os::tick_count_ms(), 123456u);
    host.advance_ms(10);
    EXPECT_EQ(os::tick_count_ms(), 123466u);
  }

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  EXPECT_EQ(os::perf_frequency(), static_cast<uint64_t>(frequency.QuadPart));
  const uint64_t before = GetTickCount64();
  const uint64_t tick = os::tick_count_ms();
  EXPECT_GE(tick, before);
  EXPECT_LE(tick, GetTickCount64());
  EXPECT_EQ(os::path_separator(), '\\');
}

// A worker runs its work once on a thread of its own; joining waits for the work, also when the
// thread ended long before.
TEST(WindowsWorkers, RunOnceAndJoinAfterTheirWork) {
  struct Work {
    std::atomic<int> runs{0};
    DWORD thread = 0;
  } work;
  auto body = [](void* context) {
    auto* w = static_cast<Work*>(context);
    w->thread = GetCurrentThreadId();
    Sleep(20);
    w->runs.fetch_add(1);
  };
  os::worker_thread* busy = os::start_worker(body, &work);
  ASSERT_NE(busy, nullptr);
  os::join_worker(busy);  // waits for the work still sleeping
  EXPECT_EQ(work.runs.load(), 1);
  EXPECT_NE(work.thread, GetCurrentThreadId());

  os::worker_thread* ended = os::start_worker(body, &work);
  ASSERT_NE(ended, nullptr);
  Sleep(200);  // the thread has left the library by now
  os::join_worker(ended);
  EXPECT_EQ(work.runs.load(), 2);
}

}  // namespace
