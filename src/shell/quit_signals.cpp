/*
 * Carries a signal from its handler to the user-interface thread through a pipe, where a socket
 * notifier calls the quit function once.
 */
#include "shell/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>

namespace zarvo {

namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

// Global because a handler receives nothing but the signal number; hence one QuitOnSignals at a
// time.
int pipe_fds[2] = {-1, -1};  // read end, write end; the handler knows only these
struct sigaction earlier[kSignals.size()];

// Async-signal-safe: one write, errno kept.
void on_signal(int) {
    const int saved = errno;
    const char byte = 1;
    // If the pipe is full the byte is dropped without harm, as the waiting ones already wake the
    // reader.
    [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> quit) : quit_(std::move(quit)) {
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default handlers stay
    notifier_ = std::make_unique<QSocketNotifier>(pipe_fds[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { on_readable(); });
    struct sigaction action {};
    action.sa_handler = &on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, when the pipe and its reader are ready.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &earlier[i]);
}

QuitOnSignals::~QuitOnSignals() {
    if (!notifier_) return;
    // The handlers go back before the pipe closes, so none writes to a closed descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &earlier[i], nullptr);
    notifier_.reset();
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    pipe_fds[0] = pipe_fds[1] = -1;
}

void QuitOnSignals::on_readable() {
    char bytes[64];
    while (::read(pipe_fds[0], bytes, sizeof bytes) > 0) {
    }
    if (quitting_ || !quit_) return;
    // Set before the call, so a signal handled while quit_ runs does not start it again.
    quitting_ = true;
    quit_();
}

}  // namespace zarvo
