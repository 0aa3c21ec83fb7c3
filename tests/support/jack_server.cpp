/*
 * Runs a private jackd as a child process for as long as a JackServer object lives. The
 * constructor names the server after the process id, publishes that name in the environment,
 * forks, and then polls with a throwaway client until the server answers, dies or runs out of
 * time. The destructor asks the child to end, forces it if need be, and reaps it.
 */
#include "support/jack_server.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zarvo::testing {

namespace {

// Tries the PATH directories in order and returns the first executable match, or an empty string
// if there is none.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

void quiet(const char*) {}

// Failed attempts are expected while the server comes up, hence the silenced messages.
// JackNoStartServer stops the probe from launching a server itself.
bool takes_clients() {
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);
    jack_status_t status{};
    jack_client_t* client = jack_client_open("zarvo-test-probe", JackNoStartServer, &status);
    if (client == nullptr) return false;
    jack_client_close(client);
    return true;
}

}  // namespace

JackServer::JackServer(int period) {
    name_ = "zarvo-test-" + std::to_string(::getpid());
    // Has to be set before the first probe, which finds the server through this variable.
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    std::vector<std::string> args = {"jackd", "--no-realtime", "--timeout", "5000",
                                     "-n",    name_,           "-d",        "dummy"};
    for (const std::string& a :
         {std::string("-r"), std::string("44100"), std::string("-p"), std::to_string(period)})
        args.push_back(a);
    // These pointers refer to the strings inside args, so args must not change from here on.
    // Everything is built before the fork, leaving the child little to do but redirect its output
    // and exec.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string program = find_program("jackd");
    if (program.empty()) {
        error_ = "no jackd on the PATH (is the jackd2 package installed?)";
        return;
    }
    const pid_t parent = ::getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The server ends with the test process, even one that crashes or is killed (the signal
        // follows the forking thread: construct this on the test's main thread).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // id reveals that.
        if (getppid() != parent) _exit(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stream buffers inherited
        // from the test process.
        _exit(127);
    }
    if (pid_ < 0) {
        error_ = "jackd could not be started";
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (takes_clients()) {
            running_ = true;
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped, so its id may be reused; -1 keeps the destructor from
            // signalling a stranger.
            pid_ = -1;
            error_ = "jackd ended at once (dummy backend unavailable?)";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // pid_ stays set, so the destructor still ends a server that was merely too slow.
    error_ = "jackd did not take clients within 10 s";
}

JackServer::~JackServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // 100 tries 20 ms apart give the server about 2 s to leave before it is killed.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

}  // namespace zarvo::testing
