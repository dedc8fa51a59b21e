// posix_spawn of a child with its stdout (and optionally stdin and stderr) on
// close-on-exec pipes, and the reads, signals and waits that tests need.
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// Starting a child runs through the Child constructor, which lists the descriptor changes, spawns
// the program and then moves this process's pipe ends into the object. ReadLine and ReadToEnd
// share pending_, so bytes read past one line go to the next reader. A descriptor of -1 means
// closed or never opened, and the read loops rely on that to know when to stop. Wait stores the
// exit status, and Kill checks it before signalling. RunProcess ties these together as start,
// drain, then wait.
extern char** environ;

namespace testsupport {
namespace {

// Setting -1 makes a second call harmless; otherwise it could close an unrelated descriptor that
// had since been given the same number.
void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Both ends of a close-on-exec pipe; an end still held closes with it.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  ~Pipe() {
    CloseIfOpen(&ends[0]);
    CloseIfOpen(&ends[1]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  // Hands one end to the caller, who must now close it; the destructor skips it because its slot
  // is -1.
  int Take(int end) {
    const int fd = ends[end];
    ends[end] = -1;
    return fd;
  }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

// This process's environment with `entries` (NAME=VALUE) replacing or
// adding variables.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& entries) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const std::string& entry : entries) {
    // The name keeps its '=', so "PATH=/x" replaces "PATH=/bin" but leaves "PATHEXT=1" alone. If a
    // name comes twice in `entries`, the later one wins.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (auto it = environment.begin(); it != environment.end();) {
      it = it->rfind(name, 0) == 0 ? environment.erase(it) : it + 1;
    }
    environment.push_back(entry);
  }
  return environment;
}

// The pointers lead into `strings`, which must outlive them and stay unchanged until the spawn is
// done. The closing null marks the end of the array for posix_spawnp.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Appends what one read of `fd` gives to `sink`; false at end of file or on
// an error, after which `fd` is closed.
bool ReadSome(int* fd, std::string* sink) {
  char buffer[4096];
  ssize_t n;
  do {
    n = read(*fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    CloseIfOpen(fd);
    return false;
  }
  if (sink != nullptr) sink->append(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) throw std::invalid_argument("a child needs a program");
  Pipe out;
  std::optional<Pipe> in;
  std::optional<Pipe> err;
  FileActions file;
  posix_spawn_file_actions_t* actions = &file.actions;
  if (options.pipeStdin) {
    in.emplace();
    // The copy made by dup2 loses the close-on-exec flag, so the child keeps descriptor 0 while
    // the pipe's own ends close at exec.
    posix_spawn_file_actions_adddup2(actions, in->ends[0], 0);
  } else {
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(actions, out.ends[1], 1);
  if (options.captureStderr) {
    err.emplace();
    posix_spawn_file_actions_adddup2(actions, err->ends[1], 2);
  } else if (!options.stderrFile.empty()) {
    posix_spawn_file_actions_addopen(actions, 2, options.stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }

  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = EnvironmentWith(options.env);
  const std::vector<char*> args = Pointers(arguments);
  const std::vector<char*> envp = Pointers(environment);
  const int spawned = posix_spawnp(&pid_, args[0], actions, nullptr, args.data(), envp.data());
  // posix_spawnp returns the error number instead of setting errno. On a throw, the local Pipe
  // objects close both ends.
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));
  }
  // Only this process's ends are taken. The child's ends close with the locals on return; a write
  // end left open here would keep stdout from ever reaching end of file.
  stdout_ = out.Take(0);
  if (in) stdin_ = in->Take(1);
  if (err) stderr_ = err->Take(0);
}

Child::~Child() {
  CloseIfOpen(&stdin_);
  // The kill comes before the wait, which could otherwise block for as long as the child runs.
  Kill(SIGKILL);
  Wait();
  CloseIfOpen(&stdout_);
  CloseIfOpen(&stderr_);
}

std::optional<std::string> Child::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered text is tried before the clock: with "0\n0\n5" pending, two calls return "0" at
    // once and the third has to poll, with "5" kept.
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    if (stdout_ < 0) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{stdout_, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    if (!ReadSome(&stdout_, &pending_)) return std::nullopt;
  }
}

void Child::ReadToEnd(std::string* out, std::string* err) {
  out->append(pending_);
  pending_.clear();
  // Both pipes at once: a child that fills one while the test waits on the
  // other would never finish.
  while (stdout_ >= 0 || stderr_ >= 0) {
    // poll ignores a negative descriptor and reports no events for it, so a finished stream drops
    // out while the other goes on.
    pollfd ready[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event counts, hang-up included: the read then returns the remaining data or closes the
    // descriptor, which ends the loop.
    if (ready[0].revents != 0) ReadSome(&stdout_, out);
    if (ready[1].revents != 0) ReadSome(&stderr_, err);
  }
}

void Child::CloseStdin() { CloseIfOpen(&stdin_); }

void Child::Kill(int signal) {
  // Once reaped, the pid may belong to another process, and kill with -1 would signal every
  // process it may reach.
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

ExitStatus Child::Wait() {
  if (status_ || pid_ <= 0) return status_.value_or(ExitStatus{});
  int raw = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid_, &raw, 0);
  } while (reaped < 0 && errno == EINTR);
  ExitStatus status;
  if (reaped == pid_ && WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (reaped == pid_ && WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  status_ = status;
  return status;
}

std::string BinDir() { return VELMO_BIN_DIR; }

ProcessResult Velmo(std::vector<std::string> args, const std::vector<std::string>& env) {
  args.insert(args.begin(), BinDir() + "/velmo");
  return RunProcess(args, env);
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ProcessResult result;
  ChildOptions options;
  options.env = env;
  options.captureStderr = true;
  try {
    Child child(argv, options);
    // Draining comes before Wait, because a child blocked on a full pipe would never exit.
    child.ReadToEnd(&result.out, &result.err);
    result.exitCode = child.Wait().code;
  } catch (const std::runtime_error& failure) {
    result.err = failure.what();
  }
  return result;
}

}  // namespace testsupport
