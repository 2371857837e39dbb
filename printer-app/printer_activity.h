// Whether any printer has a job in progress, told by PAPPL opening and
// closing the application's devices (device_schemes.cpp): PAPPL opens a
// printer's device when a job starts and closes it when the job has ended
// (file:) or no job is left (socket:).
#pragma once

namespace inkband::papp {

void NoteDeviceOpened();
void NoteDeviceClosed();
[[nodiscard]] bool AnyPrinterBusy();

} // namespace inkband::papp
