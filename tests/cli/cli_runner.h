// Runs the built zorvalin-cli with arguments and captures its exit status and everything it
// printed (standard output and standard error together), or starts it in the background so that
// a test can signal or kill it while it runs.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace zorvalin::cli_test {

struct Invocation {
  int status;
  std::string out;
};

inline std::string cli_binary() { return std::string(ZORVALIN_PROGRAM_DIR) + "/zorvalin-cli"; }

// Runs `command` through the shell with stderr folded into stdout.
inline Invocation run_shell(const std::string& command) {
  Invocation result{-1, {}};
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

inline Invocation run_cli(const std::string& args) { return run_shell(cli_binary() + " " + args); }

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A p-value file without its comment lines (the run and end records): the column line and
// the rows.
inline std::string pvalue_rows(const std::string& text) {
  std::string rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text[start] != '#') rows.append(text, start, end - start);
    start = end;
  }
  return rows;
}

// zorvalin-cli running in the background, its standard output and error going to `log`.
class BackgroundCli {
 public:
  BackgroundCli(std::vector<std::string> args, std::string log) : log_(std::move(log)) {
    args.insert(args.begin(), cli_binary());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~BackgroundCli() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  bool started() const { return pid_ > 0; }

  // Waits (up to 20 s) until `file` (by default the log) holds `text`.
  bool wait_for(const std::string& text, const std::string& file = {}) const {
    for (int i = 0; i < 400; ++i) {
      if (read_text(file.empty() ? log_ : file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void signal(int signal_number) const { kill(pid_, signal_number); }
  // The raw wait status.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }
  std::string log() const { return read_text(log_); }

 private:
  std::string log_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

}  // namespace zorvalin::cli_test
