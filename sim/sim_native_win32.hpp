// Windows only: the simulated device's native handle as the add-on's Win32 native layer expects
// one, a COM object (a pointer to a table of functions that take the object first). It answers
// what the simulated device knows, its removal reason; QueryInterface finds no interface and
// every other method answers E_NOTIMPL. Tests that need more install their own stand-in through
// Device::native_override.
#pragma once

#include <cstdint>

namespace sim {

class Device;

struct NativeComDevice {
  explicit NativeComDevice(const Device* owner);
  uint64_t handle() const { return reinterpret_cast<uintptr_t>(this); }

  const void* const* table;  // the COM function table: the object's first member
  const Device* device;      // whose removal reason GetDeviceRemovedReason answers
};

}  // namespace sim
