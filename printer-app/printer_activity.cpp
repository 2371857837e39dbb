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

} // namespace inkband::papp
