// vornikal_bench_spawn DIR ERRFILE PROGRAM [ARGS...]
//
// Runs PROGRAM in DIR (standard output to /dev/null, standard error to
// ERRFILE, an environment of PATH only) and prints one line:
//   <wall ns> <user+sys us> <peak RSS KiB> <exit code, or 128 + signal>
// A child's peak RSS includes what its parent had mapped when it forked, so
// the benchmark measures through this small static program instead of
// forking from the runner itself.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: vornikal_bench_spawn DIR ERRFILE PROGRAM [ARGS...]\n");
    return 2;
  }
  static char path_var[] = "PATH=/usr/bin:/bin";
  static char* const env[] = {path_var, nullptr};

  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) return 3;
  if (pid == 0) {
    int out = open("/dev/null", O_WRONLY);
    int err = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(argv[1]) != 0)
      _exit(126);
    close(out);
    close(err);
    execve(argv[3], argv + 3, env);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 3;
  clock_gettime(CLOCK_MONOTONIC, &end);

  long long wall_ns = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
  long long cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                     usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%lld %lld %ld %d\n", wall_ns, cpu_us, usage.ru_maxrss, code);
  return 0;
}
