// A forked child that runs what may fault or hang, and the pipes it
// answers on: the one runner of the guarded children (run_guarded), the
// probe of a module's loading and the model reader. The child's answer
// must arrive by a deadline (none for the probe); whoever waits may also
// stop it sooner.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace platform {

class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Forks. The child closes the read ends and runs `body` with the write
    // end of its answer's pipe and, `with_errors`, of a second pipe for
    // what it reports (-1 otherwise); `body` must end the child (_exit).
    // False with *error when the pipes or the fork fail.
    bool start(bool with_errors, const std::function<void(int answer, int errors)>& body, std::string* error);

    // The answer's read end, and the child.
    int answer() const { return answer_; }
    pid_t pid() const { return pid_; }

    // What the waits below keep to: the deadline, how often they ask
    // `keep_going` (false: stop waiting), and where the child's report goes
    // (its first max_report bytes).
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<bool()> keep_going;
    int ask_every_ms = 1000;
    std::string* report = nullptr;
    static constexpr size_t max_report = 1u << 16;

    // True once `fd` can be read (fd -1: once the child's report has
    // ended); false at the deadline (passed()) or when keep_going says no.
    // The report is taken meanwhile.
    bool wait_readable(int fd);
    bool passed() const { return passed_; }

    // Ends it at once.
    void kill();
    // Closes the pipes and waits for its end until the deadline, then ends
    // it (passed()): its status as waitpid tells it, what it used. False
    // when it cannot be waited for (errno says why).
    bool reap(int* status, rusage* used);

private:
    void take_report();
    void close_all();

    pid_t pid_ = -1;
    int answer_ = -1, errors_ = -1;
    bool passed_ = false;
};

}  // namespace platform
