// The shader compiler on Windows: d3dcompiler_47.dll loaded at run time (the add-on links no
// import library for it) from the system folder by its full path, with D3DCompile and
// D3DDisassemble looked up by name. Loaded by its name alone, Windows would answer with a copy
// already in the process or in the game's folder before the system's, and an old copy (the
// Windows 8.1 SDK's) does not know cs_5_1.
//
// The two functions and the blob they return are declared here as the compiler library's public
// documentation describes them; the toolchain's d3dcompiler.h is not used. The file's version is
// read from its own version resource (VS_FIXEDFILEINFO), which needs no other library.
//
// Pitfalls:
// - The library is loaded on first use and never freed: the functions looked up stay valid for
//   the process's life. A test that points the layer at another folder loads that file on the
//   next use and leaves the one before loaded.
// - A blob is a COM object: every one handed out is released exactly once.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/os.hpp"
#include "platform/shader_compiler.hpp"
#include "platform/shader_compiler_seams.hpp"

namespace shader_compiler {

// ID3DBlob (ID3D10Blob): IUnknown's three methods, then the buffer's pointer and size.
//
// Pitfall: it must not have internal linkage (no unnamed namespace). Nothing in this file
// derives from it, and for a class only this file can see, GCC concludes that no object can be
// of another type and turns every call through it into a call of a pure virtual function: the
// first blob the compiler returned would crash the process.
class compiler_blob {
 public:
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(const void* iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
  virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual SIZE_T STDMETHODCALLTYPE GetBufferSize() = 0;

 protected:
  ~compiler_blob() = default;  // released, never deleted
};

namespace {

// HRESULT D3DCompile(pSrcData, SrcDataSize, pSourceName, pDefines, pInclude, pEntrypoint,
//                    pTarget, Flags1, Flags2, ppCode, ppErrorMsgs)
using d3d_compile_fn = HRESULT(WINAPI*)(LPCVOID source, SIZE_T source_size, LPCSTR source_name, const void* defines,
                                        void* include, LPCSTR entry_point, LPCSTR target, UINT flags1, UINT flags2,
                                        compiler_blob** code, compiler_blob** messages);
// HRESULT D3DDisassemble(pSrcData, SrcDataSize, Flags, szComments, ppDisassembly)
using d3d_disassemble_fn = HRESULT(WINAPI*)(LPCVOID code, SIZE_T code_size, UINT flags, LPCSTR comments,
                                            compiler_blob** text);

// The loaded compiler, process-wide, guarded by g_load_lock (held only to load and to read).
struct Loaded {
  bool resolved = false;                     // the look-up below ran for the folder now chosen
  d3d_compile_fn compile = nullptr;          // D3DCompile, or null without the library
  d3d_disassemble_fn disassemble = nullptr;  // D3DDisassemble, or null
  compiler_description description;          // which file, its version
};
std::mutex g_load_lock;      // guards g_loaded and g_test_folder
Loaded g_loaded;             // guarded by g_load_lock
std::wstring g_test_folder;  // a test's folder instead of the system's; guarded by g_load_lock

template <typename Fn>
Fn lookup(HMODULE library, const char* name) {
  FARPROC proc = GetProcAddress(library, name);
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(proc));
  if (proc != nullptr) std::memcpy(&fn, &proc, sizeof(fn));
  return fn;
}

std::string utf8_of(const std::wstring& text) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return os::utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(text.c_str()), text.size()));
}

// The file version of a loaded module from its version resource: the fixed part (signature
// 0xFEEF04BD, then the structure's version, then the file version's high and low words) lies
// 32-bit aligned after the resource's header and key. Empty when it has none.
std::string module_version(HMODULE module) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  if (found == nullptr) return {};
  HGLOBAL resource = LoadResource(module, found);
  const auto* bytes = static_cast<const uint8_t*>(resource == nullptr ? nullptr : LockResource(resource));
  const DWORD size = SizeofResource(module, found);
  if (bytes == nullptr) return {};
  for (DWORD at = 0; at + 16 <= size; at += 4) {
    uint32_t words[4];
    std::memcpy(words, bytes + at, sizeof(words));
    if (words[0] != 0xFEEF04BDu) continue;
    return std::to_string(words[2] >> 16) + "." + std::to_string(words[2] & 0xFFFFu) + "." +
           std::to_string(words[3] >> 16) + "." + std::to_string(words[3] & 0xFFFFu);
  }
  return {};
}

// The full path of the compiler library to load: the test's folder, else the system folder.
std::wstring library_path_load_locked() {
  std::wstring folder = g_test_folder;
  if (folder.empty()) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return L"d3dcompiler_47.dll";  // no system folder known: by name
    folder.assign(system, n);
    folder += L"\\";
  }
  return folder + L"d3dcompiler_47.dll";
}

const Loaded& resolve_load_locked() {
  if (g_loaded.resolved) return g_loaded;
  Loaded l;
  l.resolved = true;
  const std::wstring path = library_path_load_locked();
  l.description.file = utf8_of(path);
  // The folder's own copies of its dependencies, as for a library found there by name.
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library != nullptr) {
    l.compile = lookup<d3d_compile_fn>(library, "D3DCompile");
    l.disassemble = lookup<d3d_disassemble_fn>(library, "D3DDisassemble");
    wchar_t loaded[MAX_PATH];
    const DWORD n = GetModuleFileNameW(library, loaded, MAX_PATH);
    if (n > 0 && n < MAX_PATH) l.description.file = utf8_of(std::wstring(loaded, n));
    l.description.version = module_version(library);
    l.description.loaded = l.compile != nullptr;
  }
  g_loaded = l;
  return g_loaded;
}

d3d_compile_fn compile_function_now() {
  std::lock_guard<std::mutex> g(g_load_lock);
  return resolve_load_locked().compile;
}

// The blob's bytes as text, without the NUL the compiler ends it with.
void blob_text(compiler_blob* blob, std::string* text) {
  const auto* bytes = static_cast<const char*>(blob->GetBufferPointer());
  size_t size = bytes == nullptr ? 0 : blob->GetBufferSize();
  while (size > 0 && bytes[size - 1] == '\0') --size;
  text->assign(bytes == nullptr ? "" : bytes, size);
}

// Whether compiler messages speak of the target or profile `target` by name.
bool speaks_of_target(const std::string& messages, const char* target) {
  if (target == nullptr || target[0] == '\0' || messages.find(target) == std::string::npos) return false;
  std::string lower = messages;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("target") != std::string::npos || lower.find("profile") != std::string::npos;
}

}  // namespace

void compile(const char* source, size_t source_size, const char* source_name, const char* entry_point,
             const char* target, uint32_t flags, compile_output* out) {
  if (compile_function stand_in = seams::test_compiler()) {
    stand_in(source, source_size, source_name, entry_point, target, flags, out);
    return;
  }
  system_compile(source, source_size, source_name, entry_point, target, flags, out);
}

void system_compile(const char* source, size_t source_size, const char* source_name, const char* entry_point,
                    const char* target, uint32_t flags, compile_output* out) {
  *out = {};
  if (seams::refused(out)) return;
  d3d_compile_fn fn = compile_function_now();
  if (fn == nullptr) {
    out->has_messages = true;
    out->messages = describe_compiler().file + " or its D3DCompile could not be loaded";
    return;
  }
  compiler_blob* code = nullptr;
  compiler_blob* messages = nullptr;
  HRESULT hr = fn(source == nullptr ? "" : source, source == nullptr ? 0 : source_size, source_name, nullptr, nullptr,
                  entry_point, target, flags, 0, &code, &messages);
  if (messages != nullptr) {
    out->has_messages = true;
    blob_text(messages, &out->messages);
    messages->Release();
  }
  if (code != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
    size_t size = code->GetBufferSize();
    if (SUCCEEDED(hr) && bytes != nullptr && size > 0) {
      out->code.assign(bytes, bytes + size);
      out->ok = true;
    }
    code->Release();
  }
  // A compiler that does not know the target: an invalid argument, or not implemented (Wine's
  // built-in one for cs_5_1), or a message about the target or profile that names it (an old
  // compiler's for a profile it does not know; the program's own errors, such as an expression
  // that cannot be mapped to the target's instructions, speak of neither).
  out->target_refused =
      !out->ok && (hr == static_cast<HRESULT>(0x80070057L) || hr == static_cast<HRESULT>(0x80004001L) ||
                   speaks_of_target(out->messages, target));
}

compiler_description describe_compiler() {
  std::lock_guard<std::mutex> g(g_load_lock);
  return resolve_load_locked().description;
}

void use_compiler_folder_for_tests(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_load_lock);
  const std::u16string wide = os::utf8_to_utf16(folder);
  g_test_folder.assign(reinterpret_cast<const wchar_t*>(wide.c_str()), wide.size());
  g_loaded = {};  // loaded again on the next use, from the folder now chosen
}

bool disassemble(const void* code, size_t code_size, std::string* text) {
  text->clear();
  if (code == nullptr || code_size == 0) return false;
  d3d_disassemble_fn fn = nullptr;
  {
    std::lock_guard<std::mutex> g(g_load_lock);
    fn = resolve_load_locked().disassemble;
  }
  if (fn == nullptr) return false;
  compiler_blob* blob = nullptr;
  HRESULT hr = fn(code, code_size, 0, nullptr, &blob);
  bool ok = SUCCEEDED(hr) && blob != nullptr;
  if (ok) blob_text(blob, text);
  if (blob != nullptr) blob->Release();
  return ok;
}

}  // namespace shader_compiler
