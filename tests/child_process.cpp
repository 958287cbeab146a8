/*
 * Runs a function or a program in a forked child that first takes on the given limits, so that the
 * test process itself never does. RunInChild brings a string back through a pipe, while RunProgram
 * sends the output to files in a temporary folder and reads them once the child has ended. Both
 * share ApplyLimits and Wait, and exit status 125 is how a child tells its parent that the limits
 * did not take hold.
 */
#include "tests/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/temp_dir.h"

extern char** environ;

namespace tovane::test {

namespace {

constexpr int kLimitsFailed = 125;
constexpr uid_t kNobody = 65534;

// In the child only: true when every limit is in force.
bool ApplyLimits(const ChildLimits& limits) {
    if (limits.maxFileSize) {
        // An ignored signal stays ignored across execve, so this setting also reaches a program
        // started by RunProgram.
        std::signal(SIGXFSZ, limits.defaultFileSizeSignal ? SIG_DFL : SIG_IGN);
        // Soft and hard limit are equal, so an unprivileged child cannot raise its own cap again.
        const rlimit limit{static_cast<rlim_t>(*limits.maxFileSize), static_cast<rlim_t>(*limits.maxFileSize)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    }
    if (limits.maxAddressSpace) {
        const rlimit limit{static_cast<rlim_t>(*limits.maxAddressSpace), static_cast<rlim_t>(*limits.maxAddressSpace)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return false;
    }
    if (limits.unprivileged && ::geteuid() == 0) {
        // The order matters: clearing the groups and setting the group need root's rights, which
        // setuid gives up. EPERM from setgroups is tolerated, as some user namespaces forbid that
        // call.
        if (::setgroups(0, nullptr) != 0 && errno != EPERM) return false;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return false;
    }
    return true;
}

int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return status;
}

// A file that cannot be opened reads as an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Tries the limits in a throwaway child, so the caller's process keeps its own rights. A failed
// fork counts as unsupported too.
bool ChildLimitsSupported(const ChildLimits& limits) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) ::_exit(ApplyLimits(limits) ? 0 : kLimitsFailed);
    const int status = Wait(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string RunInChild(const ChildLimits& limits, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        if (!ApplyLimits(limits)) ::_exit(kLimitsFailed);
        int code = 0;
        std::string result;
        // A std::exception becomes text on the pipe and status 1, and the parent puts that text
        // into its own error.
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
            code = 1;
        }
        for (size_t done = 0; done < result.size();) {
            const ssize_t put = ::write(fds[1], result.data() + done, result.size() - done);
            if (put <= 0) ::_exit(2);
            done += static_cast<size_t>(put);
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string result;
    char buffer[4096];
    // Reads to the end before waiting: a child with more to send than the pipe holds would block,
    // and waiting first would hang both. The end is seen only because the parent has closed its
    // own write end above.
    for (;;) {
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.append(buffer, static_cast<size_t>(got));
    }
    ::close(fds[0]);
    const int status = Wait(pid);
    if (!WIFEXITED(status)) throw std::runtime_error("the child did not end normally");
    if (WEXITSTATUS(status) == kLimitsFailed) throw std::runtime_error("the child could not apply its limits");
    if (WEXITSTATUS(status) != 0) throw std::runtime_error("the child failed: " + result);
    return result;
}

CliResult RunProgram(const std::string& program, const std::vector<std::string>& args, const ChildLimits& limits,
                     const std::vector<std::string>& environment) {
    TempDir dir;
    const std::string outPath = dir.File("stdout"), errPath = dir.File("stderr");
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> rawArgs;
    for (auto& a : argv) rawArgs.push_back(a.data());
    rawArgs.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so an override of PATH= does not remove PATHS=.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& override : environment) replaced |= override.compare(0, name.size(), name) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> rawEnv;
    for (auto& e : env) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        const int in = ::open(limits.standardInput.empty() ? "/dev/null" : limits.standardInput.c_str(), O_RDONLY);
        // standardOutput is opened without O_CREAT, so that file must exist; the captured text is
        // then empty, as outPath is not made.
        const int out = limits.standardOutput.empty() ? ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666)
                                                      : ::open(limits.standardOutput.c_str(), O_WRONLY | O_APPEND);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(kLimitsFailed);
        // The files are opened before the limits apply, so a child that drops to nobody can still
        // write its output into the parent's folder.
        if (!ApplyLimits(limits)) ::_exit(kLimitsFailed);
        ::execve(program.c_str(), rawArgs.data(), rawEnv.data());
        ::_exit(127);
    }
    const int status = Wait(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kLimitsFailed)
        throw std::runtime_error("the child could not apply its limits");
    // 127 stands for a failed execve, so a program that ends with 127 itself is reported the same
    // way.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) throw std::runtime_error("cannot start " + program);
    CliResult result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    return result;
}

namespace {
std::string CliPath() {
    const char* cli = std::getenv("TOVANE_CLI");
    if (!cli || !*cli) throw std::runtime_error("TOVANE_CLI is not set");
    return cli;
}
}  // namespace

CliResult RunCli(const std::vector<std::string>& args) { return RunProgram(CliPath(), args); }

CliResult RunCliLimited(const std::vector<std::string>& args, const ChildLimits& limits,
                        const std::vector<std::string>& environment) {
    return RunProgram(CliPath(), args, limits, environment);
}

}  // namespace tovane::test
