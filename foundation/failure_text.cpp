/*
 * Turns a system error number into a GBK reason the operator reads, and builds the run-log failure
 * line from what, action and an optional reason. Each fixed text is converted from UTF-8 once, on
 * first use, and is_failure_line recognises a line by the same prefix both builders write.
 */
#include "foundation/failure_text.h"

#include <cerrno>
#include <cstring>

#include "foundation/gbk_codec.h"

namespace qm {
Text failure_reason(int error) {
    // Converted once per process; the statics are initialised thread-safely.
    static const Text noSpace = utf8_to_gbk("磁盘空间不足");
    static const Text noPermission = utf8_to_gbk("没有权限");
    static const Text noFolder = utf8_to_gbk("文件夹不存在");
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return noSpace;
        case EACCES:
        case EPERM:
        case EROFS:
            return noPermission;
        // ENOENT and ENOTDIR both arise when a folder on the path is missing or is not a folder,
        // so both get the folder reason.
        case ENOENT:
        case ENOTDIR:
            return noFolder;
        default: {
            char buffer[256] = {};
            // The GNU strerror_r returns the text, which need not be in buffer.
            const char* text = strerror_r(error, buffer, sizeof buffer);
            return utf8_to_gbk(text != nullptr ? text : "unknown error");
        }
    }
}

Text failure_line(const Text& what, const Text& action, const Text& reason) {
    static const Text prefix = utf8_to_gbk("错误提示：");
    static const Text colon = utf8_to_gbk("：");
    // An empty reason still gives the colon form, ending in "：\r\n"; a failure without a reason
    // should use the two-argument overload instead.
    return prefix + what + " " + action + colon + reason + "\r\n";
}

Text failure_line(const Text& what, const Text& action) {
    static const Text prefix = utf8_to_gbk("错误提示：");
    return prefix + what + " " + action + "\r\n";
}

bool is_failure_line(const Text& text) {
    static const Text prefix = utf8_to_gbk("错误提示：");
    // rfind starting at 0 can only match at the very start, so this tests for the prefix without
    // searching the rest; empty text is never a failure line.
    return text.rfind(prefix, 0) == 0;
}

}  // namespace qm
