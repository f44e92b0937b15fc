// The Windows unit tests' shader compiler: a D3DCOMPILER_47.dll beside the test executables,
// which the add-on's Win32 compiler layer loads by name as it loads the system's. Wine's own
// compiler cannot build the light's program (it rejects cs_5_1, and cs_5_0 lacks intrinsics such
// as exp), and the simulated device runs no shader, so the tests of what the renderer does with
// its pipelines need only a compiler that answers as D3DCompile answers:
//
// - D3DCompile succeeds when the target is a compute target ("cs_...") and the source defines the
//   entry point (its name followed by "("); the code is a small container that names the entry
//   point and the target and carries a hash of the source, so different programs give different
//   code. Otherwise it fails with E_FAIL and a message in D3DCompile's form,
//   "<source name>(1,1): error X3501: '<entry>': entrypoint not found".
// - D3DDisassemble reads only that container.
//
// - SunweftTestRefuseTarget(target, how) makes it refuse one target from then on (null or "" for
//   none) the ways compilers that do not know a target do: how 1, E_NOTIMPL without a message
//   (Wine's built-in compiler for cs_5_1); 2, E_FAIL with a message that names the profile (an old
//   copy); 3, E_INVALIDARG.
//
// Every result is a blob (an ID3DBlob-shaped COM object) released once by its receiver. What the
// compiler itself says about a real program is checked on Linux, with libshaderc. The tests point
// the add-on's compiler layer at this folder (windows_test_compiler_folder.cpp), since the layer
// loads the system's compiler by its full path.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr char code_magic[4] = {'S', 'W', 'T', 'C'};

// ID3DBlob: IUnknown, then the buffer's pointer and size.
class Blob {
 public:
  explicit Blob(std::string bytes) : bytes_(std::move(bytes)) {}
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(const GUID*, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  virtual ULONG STDMETHODCALLTYPE AddRef() { return ++references_; }
  virtual ULONG STDMETHODCALLTYPE Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() { return bytes_.data(); }
  virtual SIZE_T STDMETHODCALLTYPE GetBufferSize() { return bytes_.size(); }

 private:
  virtual ~Blob() = default;
  std::string bytes_;
  ULONG references_ = 1;
};

uint32_t fnv1a(const char* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ static_cast<uint8_t>(data[i])) * 16777619u;
  return h;
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `source` has `entry` as a whole name followed, after blanks, by "(".
bool defines(const std::string& source, const std::string& entry) {
  if (entry.empty()) return false;
  for (size_t at = source.find(entry); at != std::string::npos; at = source.find(entry, at + 1)) {
    if (at > 0 && is_name_char(source[at - 1])) continue;
    size_t after = at + entry.size();
    while (after < source.size() && (source[after] == ' ' || source[after] == '\t')) ++after;
    if (after < source.size() && source[after] == '(') return true;
  }
  return false;
}

// The target refused and how (SunweftTestRefuseTarget); one test thread sets them.
std::string g_refused_target;
int g_refusal = 0;

}  // namespace

extern "C" __declspec(dllexport) void WINAPI SunweftTestRefuseTarget(const char* target, int how) {
  g_refused_target = target == nullptr ? "" : target;
  g_refusal = how;
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    D3DCompile(LPCVOID source_data, SIZE_T source_size, LPCSTR source_name, const void*, void*, LPCSTR entry_point,
               LPCSTR target, UINT, UINT, Blob** code, Blob** messages) {
  if (code != nullptr) *code = nullptr;
  if (messages != nullptr) *messages = nullptr;
  const std::string source(static_cast<const char*>(source_data), source_data == nullptr ? 0 : source_size);
  const std::string entry = entry_point == nullptr ? "" : entry_point;
  const std::string profile = target == nullptr ? "" : target;
  if (!g_refused_target.empty() && profile == g_refused_target) {
    if (g_refusal == 1) return E_NOTIMPL;
    if (g_refusal == 3) return E_INVALIDARG;
    if (messages != nullptr) *messages = new Blob("error: invalid target profile '" + profile + "'\n");
    return E_FAIL;
  }
  if (profile.rfind("cs_", 0) != 0 || !defines(source, entry)) {
    if (messages != nullptr)
      *messages = new Blob(std::string(source_name == nullptr ? "" : source_name) + "(1,1): error X3501: '" + entry +
                           "': entrypoint not found\n");
    return E_FAIL;
  }
  const uint32_t hash = fnv1a(source.data(), source.size());
  std::string bytes(code_magic, sizeof(code_magic));
  bytes.append(reinterpret_cast<const char*>(&hash), sizeof(hash));
  bytes += entry + " " + profile;
  if (code != nullptr) *code = new Blob(bytes);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI
    D3DDisassemble(LPCVOID code, SIZE_T code_size, UINT, LPCSTR, Blob** text) {
  *text = nullptr;
  const auto* bytes = static_cast<const char*>(code);
  if (bytes == nullptr || code_size < sizeof(code_magic) + 4 || std::memcmp(bytes, code_magic, sizeof(code_magic)) != 0)
    return E_FAIL;
  const std::string names(bytes + sizeof(code_magic) + 4, code_size - sizeof(code_magic) - 4);
  *text = new Blob("// the Windows tests' compiler: " + names + "\n");
  return S_OK;
}
