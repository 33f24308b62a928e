// The pass report as a file: the JSON document the headless runner writes with
// --report FILE after every pass, replacing the file whole (a temporary file in the
// same folder renamed over it), so a reader sees the last finished pass or the one
// before, never half a document.
//
//     {"pass": 3, "start": "2024-05-01T10:00:00+08:00", "end": "...",
//      "totals": {"collectTarget": 40, "localTarget": 5}, "failures": 1,
//      "collection": {"linksFound": 60, "articlesStored": 40, "errors": []},
//      "sites": [{"domain": "a.example", "mode": "news", "articlesTaken": 20,
//                 "pagesWritten": 23, "errors": []}, ...]}
//
// Times are local, ISO 8601 with the offset from UTC; texts are UTF-8 (the run-log
// texts of the failures, without their line break). Stateless; any thread.
#pragma once

#include <chrono>
#include <string>

#include "engine/run/pass_report.h"

namespace qm {

// The document (UTF-8, two-space indentation, a line break at the end).
std::string passReportJson(const PassRecord& record);

// when as local time in ISO 8601 with the offset, e.g. "2024-05-01T10:00:00+08:00".
std::string isoLocalTime(std::chrono::system_clock::time_point when);

// Replaces the file at path (a native path) whole with the document; 0 when written,
// else the system's error number.
int writePassReport(const std::string& path, const PassRecord& record);

}  // namespace qm
