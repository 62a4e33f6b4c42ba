#include "platform/terminal_input.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace morvane {

namespace {

// Switches the terminal's echo off for its lifetime; the line end the user types is still shown.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        switched_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~EchoOff() {
        if (switched_)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool switched_ = false;
};

// Byte by byte, so nothing after the line is taken from the input.
QByteArray ReadLineBytes() {
    QByteArray line;
    char byte = 0;
    while (true) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == '\n')
            break;
        line.append(byte);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

QByteArray ReadSecretLine(const QByteArray& prompt) {
    if (::isatty(STDIN_FILENO) != 1)
        return ReadLineBytes();
    // Echo goes off before the prompt shows, so nothing typed after it is ever shown.
    const EchoOff echoOff;
    if (!prompt.isEmpty())
        (void)!::write(STDERR_FILENO, prompt.constData(), size_t(prompt.size()));
    return ReadLineBytes();
}

} // namespace morvane
