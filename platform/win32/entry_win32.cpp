// The library's entry on Windows: the exported name and description the host lists, and DllMain,
// which hands process attach and detach to the core.
//
// Contract: DllMain runs under the loader lock. Attach answers FALSE when the core refuses (no
// host, registration refused, no UI table), so LoadLibrary fails and the system unloads the
// library again; nothing may leave DllMain by an exception. Thread notifications do nothing.
#include <windows.h>

#include "core/core_entry.hpp"

extern "C" {
__declspec(dllexport) extern const char* const NAME;
__declspec(dllexport) extern const char* const DESCRIPTION;
const char* const NAME = core::addon_name;
const char* const DESCRIPTION = core::addon_description;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      try {
        return core::on_process_attach(static_cast<void*>(instance)) ? TRUE : FALSE;
      } catch (...) {
        return FALSE;
      }
    case DLL_PROCESS_DETACH:
      try {
        core::on_process_detach();
      } catch (...) {
      }
      return TRUE;
    default:
      return TRUE;
  }
}
