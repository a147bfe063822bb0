// The process, clock and signal calls of the host layer on POSIX systems.

#include "platform/host_process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/held_files.h"
#include "platform/host_calls.h"

namespace {

constexpr int ended_signals[] = {SIGINT, SIGTERM, SIGHUP};

void empty_on_signal(int sig) {
  if (held_files.lock_held && ftruncate(held_files.lock_handle, 0) != 0) {
    // Nothing more can be done here; the lock goes with the process anyway.
  }
  held_files.lock_held = 0;
  // SA_RESETHAND restored the default action; the signal is delivered again
  // once this handler returns.
  raise(sig);
}

}  // namespace

void start_host_process(int&, char**&) {
  // The bytes and the arguments are the system's own already.
}

bool read_host_env(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  if (!v) return false;
  value = v;
  return true;
}

long long process_id() {
  return static_cast<long long>(::getpid());
}

std::int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

local_time local_time_now() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

void sleep_ns(std::int64_t ns) {
  timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void empty_lock_file_on_ending_signals() {
  if (held_files.handlers_installed) return;
  held_files.handlers_installed = true;
  for (int sig : ended_signals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // nohup: keep ignoring it
    struct sigaction action {};
    action.sa_handler = empty_on_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}
