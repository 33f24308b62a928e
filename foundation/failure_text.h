// What the operator is told when writing, saving or removing something fails: one
// run-log line "错误提示：<what> <action>：<reason>", where what names the file, folder
// or database (its path) and reason is the system's reason in the operator's words;
// a failure without a system reason is "错误提示：<what> <action>".
//
// Stateless; any thread. Texts are GBK.
#pragma once

#include "foundation/text_kit.h"

namespace qm {

// The reason for the system error number error: 磁盘空间不足 (ENOSPC, EDQUOT),
// 没有权限 (EACCES, EPERM, EROFS), 文件夹不存在 (ENOENT, ENOTDIR), otherwise the
// system's own text for it.
Text failure_reason(int error);

// "错误提示：" + what + " " + action + "：" + reason + "\r\n".
Text failure_line(const Text& what, const Text& action, const Text& reason);

// "错误提示：" + what + " " + action + "\r\n", for a failure that has no system reason
// (a line of a settings file that cannot be read as one, a source that is not what it
// claims to be).
Text failure_line(const Text& what, const Text& action);

// Whether text is a failure line: it starts "错误提示：".
bool is_failure_line(const Text& text);

}  // namespace qm
