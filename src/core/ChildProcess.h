#pragma once

#include "Error.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace quillfen {

// Starting an outside tool as a child process without a shell, and waiting for it. Reading its output,
// cancelling it and judging its exit are left to each caller.
namespace ChildProcess {

// A descriptor of this process handed to the child under another number.
struct PassedDescriptor {
    int descriptor; // in this process
    int as;         // in the child
};

struct Options {
    // The executable's path; also the child's argv[0] and the path named when it cannot be started.
    QString program;
    // The arguments after argv[0], already encoded the way the tool expects them.
    QByteArrayList arguments;
    // Where the child starts; this process's current folder when none is given.
    std::optional<QString> workingFolder;
    // Variables added to or replacing this process's environment, for the child alone.
    QHash<QString, QString> environment;
    // A descriptor of this process each standard stream is joined to (the write end of a pipe, say; one
    // descriptor may serve both outputs); /dev/null where none is given.
    std::optional<int> standardInput;
    std::optional<int> standardOutput;
    std::optional<int> standardError;
    std::optional<PassedDescriptor> passed;
    // The child leads a session of its own, so it has no controlling terminal to ask questions on.
    bool newSession = false;
    // The child starts with no signal blocked and SIGPIPE at its default action, so a closed pipe ends
    // it even when this process ignores SIGPIPE.
    bool defaultSignals = false;
};

// An argument or environment list in the form execve takes, owning its strings.
class ArgumentVector {
public:
    explicit ArgumentVector(QByteArrayList strings);
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    char* const* data() const { return m_pointers.data(); }

private:
    QByteArrayList m_strings;
    std::vector<char*> m_pointers;
};

// Starts the child and returns its process id once it runs the program. Throws FileError "Couldn't start
// “<program>”: <reason>" when it cannot be started. The child is sent SIGTERM when this process ends,
// however it ends (killed outright included), so no tool outlives the program. The kernel sends it when
// the thread that started the child ends: start a child on the thread that waits for it, never on one
// that may end first.
pid_t spawn(const Options& options);

// How a wait for a child came out.
struct WaitResult {
    bool ended = false; // the child has ended and `status` is its raw wait status
    int status = 0;
    int error = 0; // the errno value when the wait failed (the child was reaped elsewhere, say)
};

// Blocks until the child has ended or the wait fails; a signal arriving meanwhile does not cut it short.
WaitResult wait(pid_t child);
// As wait(), without blocking: neither ended nor failed while the child still runs.
WaitResult tryWait(pid_t child);

} // namespace ChildProcess
} // namespace quillfen
