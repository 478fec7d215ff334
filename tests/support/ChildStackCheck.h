#pragma once

// Each way this application sets a child up runs its work before exec on a stack as small as the
// one QProcess gives it, with unmapped memory below, and the program then finds what it was given.
// Shared by the platform tests and by the build's own check (check-child-stack), which runs in
// every build, the release build's included.

#include <QProcess>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifdef QV_SANITIZED
#include <sanitizer/asan_interface.h>
#endif

#include "Platform/ChildProcess.h"

namespace qv::test::childstack {

// Qt starts a child with CLONE_VM | CLONE_VFORK on a 4 KiB stack in the parent's own frame, of
// which its own frames take part: the work before exec gets half, with unmapped memory below it,
// so that an overrun ends the child instead of writing into this process's frames.
constexpr std::size_t kChildStack = 2048;
constexpr std::size_t kGuard = 64 * 1024;
constexpr unsigned char kUntouched = 0xA5;

struct BeforeExec {
  std::function<void()> work;  // may exec by itself
  const char* check;           // a shell test of what the program finds
};

// As the kernel takes it: the C library's and the sanitizers' sigaction wrappers are not called.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

inline int runBeforeExec(void* argument) {
  auto* run = static_cast<BeforeExec*>(argument);
  // An overrun kills the child plainly, not through the sanitizer's handler.
  KernelSigaction plain{SIG_DFL, 0, nullptr, 0};
  ::syscall(SYS_rt_sigaction, SIGSEGV, &plain, nullptr, sizeof plain.mask);
  run->work();
  const char* argv[] = {"/bin/sh", "-c", run->check, nullptr};
  const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
  ::syscall(SYS_execve, argv[0], argv, envp);
  ::syscall(SYS_exit_group, 126);
  return 126;
}

inline void unpoison(char* memory, std::size_t size) {
#ifdef QV_SANITIZED
  __asan_unpoison_memory_region(memory, size);
#else
  (void)memory;
  (void)size;
#endif
}

struct SmallStackRun {
  int status = -1;
  std::size_t used = 0;  // bytes of the stack the child wrote
};

inline SmallStackRun onSmallStack(BeforeExec run) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* map = ::mmap(nullptr, kGuard + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return {};
  char* stack = static_cast<char*>(map) + kGuard;
  ::mprotect(stack, page, PROT_READ | PROT_WRITE);
  unpoison(stack, page);
  std::memset(stack, kUntouched, page);
  SmallStackRun result;
  const pid_t pid = ::clone(runBeforeExec, stack + kChildStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &run);
  if (pid > 0) ::waitpid(pid, &result.status, 0);
  std::size_t lowest = 0;
  while (lowest < kChildStack && static_cast<unsigned char>(stack[lowest]) == kUntouched) ++lowest;
  result.used = kChildStack - lowest;
  // A child killed in the middle of its work leaves the marks of its frames' bounds behind.
  unpoison(stack, page);
  ::munmap(map, kGuard + page);
  return result;
}

// What went wrong, one line a way; empty when every way fits and gives the program what it should.
inline std::vector<std::string> problems() {
  std::vector<std::string> found;
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {"no pipe: " + std::string(std::strerror(errno))};
  // Open without close-on-exec, as a library's descriptor may be: no child keeps it.
  const int leaky = ::dup(pipeEnds[0]);
  const std::string notLeaked = "[ ! -e /proc/$$/fd/" + std::to_string(leaky) + " ]";
  QProcess plain;
  confineChild(plain);
  QProcess browser;
  confineChild(browser, {{{pipeEnds[0], 3}, {pipeEnds[1], 4}}});
  ChildSetup server;
  server.parent = ::getpid();
  server.outlivesThread = true;
  server.streamsToNull = true;
  const std::string serverCheck = notLeaked + " && [ \"$(readlink /proc/$$/fd/1)\" = /dev/null ]";
  const std::string browserCheck = notLeaked + " && [ -p /dev/fd/3 ] && [ -p /dev/fd/4 ]";
  const char* serverArgv[] = {"/bin/sh", "-c", serverCheck.c_str(), nullptr};
  const char* serverEnvp[] = {"PATH=/usr/bin:/bin", nullptr};
  struct Row {
    const char* how;
    BeforeExec run;
  };
  const std::vector<Row> rows = {
      {"a program QProcess starts", {plain.childProcessModifier(), notLeaked.c_str()}},
      {"the browser, its pipe as 3 and 4", {browser.childProcessModifier(), browserCheck.c_str()}},
      {"a server forked to outlive its thread",
       {[&] {
          execChild(server, serverArgv[0], const_cast<char* const*>(serverArgv), const_cast<char* const*>(serverEnvp));
        },
        "exit 125"}},
  };
  for (const Row& row : rows) {
    const SmallStackRun ran = onSmallStack(row.run);
    if (WIFEXITED(ran.status) && WEXITSTATUS(ran.status) == 0) continue;
    found.push_back(std::string(row.how) + ": " +
                    (WIFSIGNALED(ran.status) ? "killed by signal " + std::to_string(WTERMSIG(ran.status))
                                             : "exit status " + std::to_string(WEXITSTATUS(ran.status))) +
                    "; " + std::to_string(ran.used) + " of " + std::to_string(kChildStack) + " bytes of stack used");
  }
  for (int fd : {pipeEnds[0], pipeEnds[1], leaky}) ::close(fd);
  return found;
}

}  // namespace qv::test::childstack
