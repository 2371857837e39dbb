// Whether any printer has a job in progress, told by PAPPL opening and
// closing the application's devices (device_schemes.cpp): PAPPL opens a
// printer's device when a job starts and closes it when the job has ended
// (file:) or no job is left (socket:). And the gate that keeps document
// uploads and state saves apart (state_store.cpp says why).
#pragma once

#include <shared_mutex>

namespace inkband::papp {

void NoteDeviceOpened();
void NoteDeviceClosed();
[[nodiscard]] bool AnyPrinterBusy();

// Held shared while a client's document is received, exclusively while the
// state is saved.
[[nodiscard]] std::shared_timed_mutex &IntakeOrSaveGate();

} // namespace inkband::papp
