// A child started anew with CreateProcess (Windows cannot fork): this
// program again, with arguments that make it a reader, in a job that holds
// it to limits, answering on its standard output. The answer must arrive
// by a deadline; whoever waits may also stop it sooner.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// This program's own path, and a command line that starts it again with
// `arguments` (writable, as CreateProcess wants it). False with *error.
bool this_program_with(const std::vector<std::string>& arguments, std::string* program,
                       std::vector<char>* command_line, std::string* error);
// How a process ended, from its exit code: "exit status 3",
// "exception 0xc0000005, access violation".
std::string exit_code_text(DWORD code);
// In a child: a fault ends the process with the fault's code at once, not
// in a debugger (Wine starts one) or in Windows Error Reporting.
void end_faults_at_once();

// The CPU time a process has used so far, in seconds; 0 where the system
// does not tell.
double cpu_seconds_of(HANDLE process);

// What the job holds the child to; 0 leaves a limit out.
struct JobLimits {
    unsigned long long committed_bytes = 0;
    int cpu_seconds = 0;
};

class StartedChild {
public:
    StartedChild() = default;
    ~StartedChild();
    StartedChild(const StartedChild&) = delete;
    StartedChild& operator=(const StartedChild&) = delete;

    // Starts this program with `arguments`: standard input NUL, standard
    // output and error pipes of their own, and no other handle of this
    // process inherited where the system can say so (Vista on). In a job of
    // `limits` where the system lets it be put in one. False with *error.
    bool start(const std::vector<std::string>& arguments, const JobLimits& limits, std::string* error);

    // What the waits keep to, as the POSIX child's: the deadline, how often
    // they ask `keep_going` (false: stop waiting), where the child's report
    // (standard error, its first max_report bytes) goes.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<bool()> keep_going;
    int ask_every_ms = 1000;
    std::string* report = nullptr;
    static constexpr size_t max_report = 1u << 16;

    // All of `size` bytes of the answer; false at its end, at the deadline
    // (passed()) or when keep_going says no.
    bool read_answer(void* bytes, size_t size);
    bool passed() const { return passed_; }
    // Takes the rest of the report until the child's end or the deadline.
    void take_report_to_end();

    // Ends it at once, with `killed_code`.
    void kill();
    DWORD killed_code = 1;
    // Waits for its end until the deadline, then ends it (passed()): its
    // exit code and the CPU time it used, in seconds.
    bool reap(DWORD* code, double* cpu_seconds);

    // Its committed memory now, 0 where the system does not tell.
    unsigned long long committed_bytes() const;

private:
    bool take_report();
    void close_all();

    HANDLE process_ = nullptr, job_ = nullptr, answer_ = nullptr, errors_ = nullptr;
    bool passed_ = false;
};

}  // namespace platform
