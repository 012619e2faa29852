#pragma once

// Starting a child process that leaves this one alone: a process group of
// its own, an empty signal mask, no descriptor beyond its three standard
// ones, and this process's environment with the changes asked for.

#include <sys/types.h>

#include <array>
#include <expected>
#include <string>
#include <vector>

namespace base {

class Spawn {
public:
    // `program` is also the child's argv[0]; `args` follow it.
    Spawn(std::string program, std::vector<std::string> args);

    // Leaves the variable `name` out of the child's environment.
    void unset_env(std::string name);
    // Sets the variable, in place of an inherited one.
    void set_env(std::string name, std::string value);

    // Standard descriptor `child_fd` (0, 1 or 2) of the child: the null
    // device, or a copy of this process's `fd` (above 2). Untouched, it is
    // inherited.
    void null_stream(int child_fd);
    void dup_stream(int fd, int child_fd);

    // These signals start at their default action in the child; any other
    // that this process ignores stays ignored (SIGHUP under nohup).
    void default_signals(std::vector<int> signals);
    // Every signal starts at its default action.
    void default_all_signals();

    // Starts the child; the error is the system's error number.
    std::expected<pid_t, int> start() const;

private:
    struct Stream {
        enum class Kind { Inherited, Null, Dup } kind = Kind::Inherited;
        int fd = -1;
    };

    std::string program_;
    std::vector<std::string> args_;
    std::vector<std::string> unset_;
    std::vector<std::string> set_;  // "NAME=value"
    std::array<Stream, 3> streams_{};
    std::vector<int> default_signals_;
    bool all_signals_default_ = false;
};

}  // namespace base
