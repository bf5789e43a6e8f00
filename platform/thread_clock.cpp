#include "platform/thread_clock.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

namespace zorvalin::platform {

std::optional<ThreadCpuClock> ThreadCpuClock::of_current_thread() {
  clockid_t id;
  if (pthread_getcpuclockid(pthread_self(), &id) != 0) return std::nullopt;
  return ThreadCpuClock(id);
}

static double timespec_seconds(const timespec& ts) {
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ThreadCpuClock::current_thread_seconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return -1.0;
  return timespec_seconds(ts);
}

double ThreadCpuClock::seconds() const {
  timespec ts{};
  if (clock_gettime(id_, &ts) != 0) return -1.0;
  return timespec_seconds(ts);
}

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int hardware_threads() {
  // The processors this process may run on (taskset, a Slurm allocation, a container's cpuset),
  // not all that the machine has online.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : -1;
}

bool set_idle_priority() {
  // The nice value of the calling thread is inherited by every thread it creates afterwards;
  // the run's test threads are created after this call.
  if (setpriority(PRIO_PROCESS, 0, 19) != 0) return false;
  sched_param param{};
  param.sched_priority = 0;
  sched_setscheduler(0, SCHED_IDLE, &param);   // best effort: nice 19 already applies
  return true;
}

}  // namespace zorvalin::platform
