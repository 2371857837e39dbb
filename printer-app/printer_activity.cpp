// Counting the application's open devices.
#include "printer_activity.h"

#include <atomic>

namespace inkband::papp {
namespace {

std::atomic<int> g_openDevices{0};

} // namespace

void NoteDeviceOpened() { g_openDevices.fetch_add(1, std::memory_order_acq_rel); }

void NoteDeviceClosed() { g_openDevices.fetch_sub(1, std::memory_order_acq_rel); }

bool AnyPrinterBusy() { return g_openDevices.load(std::memory_order_acquire) > 0; }

std::shared_timed_mutex &IntakeOrSaveGate() {
  // Never destroyed: PAPPL's detached client threads may outlive main().
  static auto *gate = new std::shared_timed_mutex;
  return *gate;
}

} // namespace inkband::papp
