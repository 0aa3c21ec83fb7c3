// A JACK server of the test's own, on the dummy backend (no sound card), under a name no other
// test or user session shares. The test process talks to it through JACK_DEFAULT_SERVER.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zarvo::testing {

class JackServer {
  public:
    // Starts `jackd --no-realtime -d dummy -r 44100 -p 512` (or another period in frames) and
    // waits up to 10 s for it to take clients. running() tells whether that worked; error() why
    // not. A long client timeout keeps a client that a busy machine holds up from being thrown
    // out of the graph.
    explicit JackServer(int period = 512) {
        name_ = "zarvo-test-" + std::to_string(::getpid());
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        std::vector<std::string> args = {"jackd", "--no-realtime", "--timeout", "5000",
                                         "-n",    name_,           "-d",     "dummy"};
        for (const std::string& a :
             {std::string("-r"), std::string("44100"), std::string("-p"), std::to_string(period)})
            args.push_back(a);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, "jackd", &quiet, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&quiet);
        if (rc != 0) {
            pid_ = -1;
            error_ = "jackd could not be started (is the jackd2 package installed?)";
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
                pid_ = -1;
                error_ = "jackd ended at once (dummy backend unavailable?)";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        error_ = "jackd did not take clients within 10 s";
    }

    ~JackServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return running_; }
    const std::string& error() const { return error_; }

  private:
    static void quiet(const char*) {}
    bool takes_clients() const {
        jack_set_error_function(&quiet);
        jack_set_info_function(&quiet);
        jack_status_t status{};
        jack_client_t* client = jack_client_open("zarvo-test-probe", JackNoStartServer, &status);
        if (client == nullptr) return false;
        jack_client_close(client);
        return true;
    }

    std::string name_;
    pid_t pid_ = -1;
    bool running_ = false;
    std::string error_;
};

}  // namespace zarvo::testing
