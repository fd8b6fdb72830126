// Test support: a forked child process that runs a function, talks to its parent through pipes and can be killed.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qxtest {

// Forks at construction; the child runs body(child) and ends with its result as exit status (it never returns into
// the test). Both sides may send single bytes to the other: the child to say "I hold it now", the parent to say
// "go on". Fork only while the test runs no other threads. The destructor kills a child that still runs.
class ChildProcess {
public:
    class Channel {
    public:
        // Sends one byte to the other side.
        void Send(char byte = '!') const { (void)!::write(out_, &byte, 1); }
        // Waits up to timeoutMs for a byte from the other side; false on time-out or when the other side ended.
        bool Receive(int timeoutMs, char* byte = nullptr) const {
            pollfd entry{in_, POLLIN, 0};
            int ready;
            do
                ready = ::poll(&entry, 1, timeoutMs);
            while (ready < 0 && errno == EINTR);
            char value = 0;
            if (ready <= 0 || ::read(in_, &value, 1) != 1)
                return false;
            if (byte != nullptr)
                *byte = value;
            return true;
        }

    private:
        friend class ChildProcess;
        int in_ = -1;
        int out_ = -1;
    };

    explicit ChildProcess(const std::function<int(const Channel& parent)>& body) {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            Channel parent;
            parent.in_ = toChild[0];
            parent.out_ = toParent[1];
            ::_exit(body(parent));
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        channel_.in_ = toParent[0];
        channel_.out_ = toChild[1];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !ended_) {
            Kill();
        }
        ::close(channel_.in_);
        ::close(channel_.out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The channel to the child.
    const Channel& Child() const { return channel_; }

    // Kills the child (SIGKILL) and reaps it.
    void Kill() {
        if (pid_ <= 0 || ended_)
            return;
        ::kill(pid_, SIGKILL);
        Wait();
    }
    // Waits for the child to end; its exit status, or -1 when it was killed by a signal.
    int Wait() {
        if (pid_ <= 0)
            return -1;
        if (!ended_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            ended_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exitCode_;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    Channel channel_;
};

} // namespace qxtest
