// SIGTERM (logout, shutdown), SIGINT (Ctrl+C) and SIGHUP (the terminal went away) end the program
// as the window's close request does, so a running take is finished under its usual name first.
// The signal handler only writes a byte to a pipe; the user-interface thread reads it through a
// socket notifier and quits there, where quitting is safe.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace zarvo {

class QuitOnSignals {
  public:
    // Create on the user-interface thread, one at a time; `quit` runs there, once, on the first
    // of the three signals.
    explicit QuitOnSignals(std::function<void()> quit);
    ~QuitOnSignals();  // the signals' earlier handlers come back
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  private:
    void on_readable();

    std::function<void()> quit_;
    bool quitting_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zarvo
