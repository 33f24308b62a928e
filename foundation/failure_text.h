// What the operator is told when writing, saving or removing something fails: one
// run-log line "错误提示：<what> <action>：<reason>", where what names the file, folder
// or database (its path) and reason is the system's reason in the operator's words.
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

}  // namespace qm
