// The temporary files the process has open at the moment (an atomic replacement on its way), so
// that a signal that ends the program at once can remove them instead of leaving "REPORT.tmp…"
// behind. The table is fixed in size and lock-free: the removal reads it from a signal handler.
#pragma once

namespace zorvalin::platform {

// Notes `path` (at most 4095 bytes) as a temporary file of this process; returns its ticket, or
// -1 when the table is full or the path too long (the file is then simply not noted).
int note_temporary_file(const char* path);
// Forgets a noted file (it was renamed or removed); -1 is ignored.
void forget_temporary_file(int ticket);
// Removes every noted file. Async-signal-safe: only atomics and unlink().
void remove_temporary_files_now();

}  // namespace zorvalin::platform
