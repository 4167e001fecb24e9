// Forked children for tests that change what a process cannot undo: its
// environment before the library is loaded, its user, its allocator.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

// Runs Body in a forked child and returns the text it produced; the child
// leaves by _exit, so nothing of the parent's runs twice.
inline std::string InChild(const std::function<std::string()>& Body) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        try {
            out = Body();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what();
        }
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) out += " (the child died)";
    return out;
}

// Compiles the comma locale de_DE.UTF-8 into Dir; false when localedef is
// not installed.
inline bool MakeCommaLocale(const std::string& Dir) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string out = Dir + "/de_DE.UTF-8";
        execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}
