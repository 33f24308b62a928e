// IisBinder: registers and removes a site with the local web server through the
// web-server administration tool (rundir/tools/iisweb, which configures nginx).
//
// The tool is started with an argument vector, never through a shell, so a value
// holding shell syntax reaches it as one plain argument:
//
//     <tool> /create <root> <description> [/d <host>] [/i <ip>] [/b <port>] [/dontstart]
//     <tool> /delete <description>
//
// (an empty host, ip or port is left out). The binder sends the tool's standard output
// to the output file, waits for the tool to end, reads the file as text (bytes up to
// the first NUL), deletes it and judges the result only by a marker in that text:
// "Metabase Path =" for a creation, "Server W3SVC/" for a deletion. A tool that cannot
// be started, or output without the marker, is a failure. There is no time-out. The
// output file is made new for every run and never opened through a link someone
// planted under its name (site/tool_process.h).
//
// A failure comes with its reason, for the operator: the last line the tool printed
// (its own words, e.g. "iisweb: reload failed; site not created"), or what kept the
// tool from running (it could not be started, the output file could not be made).
//
// Stopping: each operation takes a stop token. A stop requested while the tool runs
// ends the tool's whole process group (site/tool_process.h); the tool undoes what it had
// begun and prints no marker, so a stopped operation leaves no half-registered site. A
// tool that had already finished its change still prints its marker, and the
// operation then reports success: the marker always tells what the web server holds.
//
// One operation at a time: a binder and its copies share one turn, and an operation
// waits for the turn (giving up, as a failure, when its stop is requested first), so
// two operations never use the tool and the output file at the same time. Between
// processes (the window and the site commands on one run directory) the turn is an
// exclusive lock (flock) on "<output file>.lock" beside the output file, waited for
// the same way.
//
// Any thread.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

#include "foundation/run_dir_layout.h"
#include "foundation/text_kit.h"

namespace qm {

inline constexpr char kCreateMarker[] = "Metabase Path =";
inline constexpr char kDeleteMarker[] = "Server W3SVC/";
inline const Text& kToolOutputFile = kWebToolOutputFileName;
// How long a stopped tool may take to undo its work before its group is killed.
inline constexpr std::chrono::milliseconds kToolStopGrace{5000};

// What an operation of the binder did.
struct BinderResult {
    bool done = false;
    // Why not (GBK, one line without control characters); empty when done.
    Text reason;

    explicit operator bool() const { return done; }
};

class IisBinder {
  public:
    // tool: the administration tool's path. outputFile: where its standard output goes;
    // the default is "displayMsg.txt" in the process's current directory.
    explicit IisBinder(Text tool, Text outputFile = kToolOutputFile);

    // The binder the program uses: the tool named by the environment variable
    // QUILLMOOR_IISWEB, else <runDirectory>/tools/iisweb, with the output file
    // <runDirectory>/displayMsg.txt (the run directory is writable, the process's
    // current directory need not be when the program is started from a desktop).
    static IisBinder fromEnvironment(const Text& runDirectory);

    // root is a GBK path (passed to the tool in the file system's encoding); the other
    // texts are passed as they are.
    BinderResult createWebSite(const Text& root, const Text& description, const Text& host,
                               const Text& ip, const Text& port, bool start,
                               std::stop_token stop = {});
    BinderResult deleteWebSite(const Text& description, std::stop_token stop = {});

    // The time a stopped tool gets before SIGKILL (kToolStopGrace unless changed).
    void setStopGrace(std::chrono::milliseconds grace) { stopGrace_ = grace; }

    // The argument vectors the two operations start (argv[0] is the tool).
    std::vector<std::string> createArguments(const Text& root, const Text& description,
                                             const Text& host, const Text& ip, const Text& port,
                                             bool start) const;
    std::vector<std::string> deleteArguments(const Text& description) const;

    const Text& tool() const { return tool_; }
    const Text& outputFile() const { return outputFile_; }

  private:
    struct Turn;

    BinderResult runAndFind(const std::vector<std::string>& argv, const Text& marker,
                            std::stop_token stop);

    Text tool_;
    Text outputFile_;
    std::chrono::milliseconds stopGrace_ = kToolStopGrace;
    std::shared_ptr<Turn> turn_;
};

}  // namespace qm
