/*
 * Starts a program with posix_spawn, optionally collects its standard output through a pipe, and
 * folds the way it ended into one integer. The child's pid is published in a single atomic slot
 * after the spawn and cleared once the wait is over, which is how a signal handler finds the
 * process to forward to. One slot means one run_and_wait at a time can be followed.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace zorvalin::platform {

namespace {

std::atomic<pid_t> waited_child{0};   // the program being waited for; 0: none

}  // namespace

void forward_signal_to_child(int signal_number) {
  const pid_t child = waited_child.load();
  // The test matters: kill() with pid 0 would signal this process's whole group.
  if (child > 0) ::kill(child, signal_number);
}

std::filesystem::path own_executable() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error);
}

namespace {

// Reads `fd` to its end into `text`, going on after a signal.
void read_to_end(int fd, std::string& text) {
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0 || errno != EINTR) return;
  }
}

}  // namespace

int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args, std::string& error,
                 std::string* output) {
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  // argv needs writable strings, so the arguments are copied; the copies must stay unchanged until
  // posix_spawn has returned.
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipe_ends[2] = {-1, -1};
  if (output && ::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error = std::string("a pipe for ") + name + ": " + std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 gives the child a standard output without close-on-exec, while both original pipe ends
  // close at its exec.
  if (output) posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  pid_t child = 0;
  const int failed = posix_spawn(&child, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, read_to_end would never see the end of the pipe.
  if (output) ::close(pipe_ends[1]);
  if (failed != 0) {
    if (output) ::close(pipe_ends[0]);
    error = name + ": " + std::strerror(failed);
    return -1;
  }
  waited_child.store(child);
  if (output) {
    // Drained before waitpid: a child that fills the pipe blocks in its write and would never
    // exit.
    read_to_end(pipe_ends[0], *output);
    ::close(pipe_ends[0]);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      waited_child.store(0);
      error = name + ": " + std::strerror(errno);
      return -1;
    }
  }
  waited_child.store(0);
  // For example, SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace zorvalin::platform
