// Running another program and waiting for it: the runner's views run as runs of the runner itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorvalin::platform {

// The program this process runs (/proc/self/exe).
std::filesystem::path own_executable();

// Runs `program` with `args` (argv[1] on), sharing this process's standard streams and
// environment (its standard output goes to `output` instead when given), and waits for it. Its
// exit status; 128 + the signal's number when a signal ended it; -1 (with `error` set) when it
// could not be started.
int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args, std::string& error,
                 std::string* output = nullptr);

// Sends `signal_number` to the program run_and_wait is waiting for, if any, so that a stop
// request sent to this process alone (a batch system's SIGTERM) reaches it too.
// Async-signal-safe.
void forward_signal_to_child(int signal_number);

}  // namespace zorvalin::platform
