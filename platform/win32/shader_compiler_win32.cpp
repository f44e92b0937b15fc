// The shader compiler on Windows: D3DCOMPILER_47.dll, loaded at run time (the add-on links no
// import library for it), with D3DCompile and D3DDisassemble looked up by name.
//
// The two functions and the blob they return are declared here as the compiler library's public
// documentation describes them; the toolchain's d3dcompiler.h is not used.
//
// Pitfalls:
// - The library is loaded on first use and never freed: the functions looked up stay valid for
//   the process's life. Two threads resolving at once both load it (the loader counts); both
//   store the same addresses.
// - A blob is a COM object: every one handed out is released exactly once.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <cstring>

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

// Process-wide (no lock: each is one atomic, written with the same value by whoever resolves).
std::atomic<bool> g_resolved{false};                     // the look-up below ran
std::atomic<d3d_compile_fn> g_compile{nullptr};          // D3DCompile, or null without the library
std::atomic<d3d_disassemble_fn> g_disassemble{nullptr};  // D3DDisassemble, or null

template <typename Fn>
Fn lookup(HMODULE library, const char* name) {
  FARPROC proc = GetProcAddress(library, name);
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(proc));
  if (proc != nullptr) std::memcpy(&fn, &proc, sizeof(fn));
  return fn;
}

void resolve() {
  if (g_resolved.load(std::memory_order_acquire)) return;
  HMODULE library = LoadLibraryW(L"D3DCOMPILER_47.dll");
  if (library != nullptr) {
    g_compile.store(lookup<d3d_compile_fn>(library, "D3DCompile"), std::memory_order_release);
    g_disassemble.store(lookup<d3d_disassemble_fn>(library, "D3DDisassemble"), std::memory_order_release);
  }
  g_resolved.store(true, std::memory_order_release);
}

// The blob's bytes as text, without the NUL the compiler ends it with.
void blob_text(compiler_blob* blob, std::string* text) {
  const auto* bytes = static_cast<const char*>(blob->GetBufferPointer());
  size_t size = bytes == nullptr ? 0 : blob->GetBufferSize();
  while (size > 0 && bytes[size - 1] == '\0') --size;
  text->assign(bytes == nullptr ? "" : bytes, size);
}

}  // namespace

void compile(const char* source, size_t source_size, const char* source_name, const char* entry_point,
             const char* target, uint32_t flags, compile_output* out) {
  *out = {};
  if (seams::refused(out)) return;
  resolve();
  d3d_compile_fn fn = g_compile.load(std::memory_order_acquire);
  if (fn == nullptr) {
    out->has_messages = true;
    out->messages = "D3DCOMPILER_47.dll or its D3DCompile could not be loaded";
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
}

bool disassemble(const void* code, size_t code_size, std::string* text) {
  text->clear();
  if (code == nullptr || code_size == 0) return false;
  resolve();
  d3d_disassemble_fn fn = g_disassemble.load(std::memory_order_acquire);
  if (fn == nullptr) return false;
  compiler_blob* blob = nullptr;
  HRESULT hr = fn(code, code_size, 0, nullptr, &blob);
  bool ok = SUCCEEDED(hr) && blob != nullptr;
  if (ok) blob_text(blob, text);
  if (blob != nullptr) blob->Release();
  return ok;
}

}  // namespace shader_compiler
