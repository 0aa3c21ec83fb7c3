// A JACK server of the test's own, on the dummy backend (no sound card), under a name no other
// test or user session shares. The test process talks to it through JACK_DEFAULT_SERVER.
#pragma once

#include <sys/types.h>

#include <string>

namespace zarvo::testing {

class JackServer {
  public:
    // Starts `jackd --no-realtime -d dummy -r 44100 -p 512` (or another period in frames) and
    // waits up to 10 s for it to take clients. running() tells whether that worked; error() why
    // not. A long client timeout keeps a client that a busy machine holds up from being thrown
    // out of the graph.
    explicit JackServer(int period = 512);
    ~JackServer();

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool running() const { return running_; }
    const std::string& error() const { return error_; }

  private:
    std::string name_;
    pid_t pid_ = -1;
    bool running_ = false;
    std::string error_;
};

}  // namespace zarvo::testing
