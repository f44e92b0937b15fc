// The library's entry on Windows: DllMain, which hands process attach and detach to the add-on's
// root (the exported name and description are the root's, core/core_exports.cpp).
//
// Contract: DllMain runs under the loader lock. Attach answers FALSE when the core refuses (no
// host, registration refused, no UI table), so LoadLibrary fails and the system unloads the
// library again; nothing may leave DllMain by an exception. Thread notifications do nothing.
#include <windows.h>

#include "platform/entry.hpp"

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
