// The command line of a run: the one table of the options the window and the headless
// runner start a run with, the parser that fills RunOptions (engine/run/run_options.h)
// from it, and the usage lines printed from it.
//
//     quillmoor [--run-dir DIR] [--portal URL] [--site-index]              (the window)
//     quillmoor --headless [--run-dir DIR] [--portal URL] [--interval MINUTES]
//                          [--connections N] [--site-index] [--no-pauses] [--report FILE]
//
// Each entry names its option, its value, the front ends that take it, its help text
// and how its value (or its default, when the option is not given) goes into the
// options; a new run option is one field of RunOptions and one entry here. The checks
// are the same for every front end, made in table order once the whole line is read:
// the run directory resolved by resolveRunDirectory (app/run_dir_option.h: absolute,
// no trailing "/", a run directory's layout), and its name one the GBK path layer
// keeps; the portal (QUILLMOOR_PORTAL, else the built-in address) an http:// or
// https:// address without a trailing "/"; the interval a number of minutes; the
// connections 1 to kMaxConnections; the report file a name the GBK path layer keeps,
// made absolute.
//
// Pure apart from reading the environment and the file system; any thread.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/run_options.h"

namespace qm {

enum class RunFrontEnd { Window, Headless };

// The options of args (the words after the program's name, UTF-8; the window's as Qt
// left them, the headless runner's with its "--headless"), or nothing with error naming
// the first problem.
std::optional<RunOptions> parseRunOptions(RunFrontEnd frontEnd,
                                          const std::vector<std::string>& args, std::string& error);

// "usage: <command> [--run-dir DIR] ...": the front end's options, wrapped at 80
// columns under the first.
void printRunUsageLine(RunFrontEnd frontEnd, const char* command, std::FILE* out);

// The help lines of the front end's options, in table order.
void printRunOptionLines(RunFrontEnd frontEnd, std::FILE* out);

// The help lines of one option of the table (name as "--run-dir"); nothing for a name
// the table does not hold.
void printRunOptionLine(const char* name, std::FILE* out);

}  // namespace qm
