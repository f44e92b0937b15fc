#include "sim/sim_native_win32.hpp"

#include <windows.h>

#include "sim/sim_device.hpp"

namespace sim {
namespace {

using slot = const void*;
constexpr int slot_count = 64;                  // ID3D12Device's methods and then some
constexpr int device_removed_reason_slot = 37;  // ID3D12Device::GetDeviceRemovedReason

HRESULT STDMETHODCALLTYPE query_interface(NativeComDevice*, const GUID*, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE add_ref(NativeComDevice*) { return 1; }
ULONG STDMETHODCALLTYPE release(NativeComDevice*) { return 1; }
HRESULT STDMETHODCALLTYPE not_implemented(NativeComDevice*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE device_removed_reason(NativeComDevice* self) {
  return static_cast<HRESULT>(self->device->removed_reason());
}

template <typename F>
slot as_slot(F* f) {
  return reinterpret_cast<slot>(f);
}

struct Table {
  slot slots[slot_count];
  Table() {
    for (slot& s : slots) s = as_slot(&not_implemented);
    slots[0] = as_slot(&query_interface);
    slots[1] = as_slot(&add_ref);
    slots[2] = as_slot(&release);
    slots[device_removed_reason_slot] = as_slot(&device_removed_reason);
  }
};
const Table table_of_functions;  // shared by every simulated device; never changed

}  // namespace

NativeComDevice::NativeComDevice(const Device* owner) : table(table_of_functions.slots), device(owner) {}

}  // namespace sim
