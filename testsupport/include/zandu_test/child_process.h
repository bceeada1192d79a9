// A test body run in a child process, for what must not reach the test program itself (a
// resource limit, a crash expected of the body).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace zandu_test {

// Runs `body` in a child process; its exit code (0 when every check in it held), or 100 plus the
// signal that ended it.
template <class F>
int in_child(F body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace zandu_test
