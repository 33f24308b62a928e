// The actions a failure is told as (the middle of "错误提示：<what> <action>：<reason>",
// foundation/status.h), and the few fixed reasons that are not a system error. Every
// failure line and every editor prompt that names one of these takes it from here, so
// a wording changes in one place and a test can name the very text the code writes.
//
// GBK bytes, spelled as hex escapes with the characters beside them (they need no
// conversion at start-up and no initialisation order). Stateless.
#pragma once

#include "foundation/text_kit.h"

namespace qm::failure_action {

// Files, folders and databases.
inline const Text kWriteFailed = "\xD0\xB4\xC8\xEB\xCA\xA7\xB0\xDC";   // 写入失败
inline const Text kReadFailed = "\xB6\xC1\xC8\xA1\xCA\xA7\xB0\xDC";    // 读取失败
inline const Text kRemoveFailed = "\xC9\xBE\xB3\xFD\xCA\xA7\xB0\xDC";  // 删除失败
inline const Text kSaveFailed = "\xB1\xA3\xB4\xE6\xCA\xA7\xB0\xDC";    // 保存失败
inline const Text kEmptyFailed = "\xC7\xE5\xBF\xD5\xCA\xA7\xB0\xDC";   // 清空失败
inline const Text kCannotWrite = "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB";   // 无法写入
inline const Text kCannotRead = "\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1";    // 无法读取
inline const Text kCannotRemove = "\xCE\xDE\xB7\xA8\xC9\xBE\xB3\xFD";  // 无法删除
// 无法保存文章: the site database lacks what a stored article needs.
inline const Text kCannotSaveArticles = "\xCE\xDE\xB7\xA8\xB1\xA3\xB4\xE6\xCE\xC4\xD5\xC2";
// 配置不完整: a site profile the pass cannot use.
inline const Text kProfileIncomplete = "\xC5\xE4\xD6\xC3\xB2\xBB\xCD\xEA\xD5\xFB";

// Addresses: how a request ended without a page to read.
inline const Text kTimedOut = "\xB3\xAC\xCA\xB1";                     // 超时
inline const Text kUnreachable = "\xCE\xDE\xB7\xA8\xB7\xC3\xCE\xCA";  // 无法访问
// 服务器返回 , followed by the HTTP status.
inline const Text kServerAnswered = "\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xB5\xBB\xD8 ";
// 不是有效的订阅源: a feed address that gave no usable feed.
inline const Text kNotAFeed = "\xB2\xBB\xCA\xC7\xD3\xD0\xD0\xA7\xB5\xC4\xB6\xA9\xD4\xC4\xD4\xB4";
// 第<n>行无法识别: a line of a settings file that is none of its forms.
inline const Text kLineNumberPrefix = "\xB5\xDA";                                  // 第
inline const Text kLineUnrecognised = "\xD0\xD0\xCE\xDE\xB7\xA8\xCA\xB6\xB1\xF0";  // 行无法识别
// The action for line number line: 第<line>行无法识别.
inline Text lineUnrecognised(int line) {
    return kLineNumberPrefix + to_text(line) + kLineUnrecognised;
}

// Fixed reasons.
inline const Text kNoSuchFile = "\xCE\xC4\xBC\xFE\xB2\xBB\xB4\xE6\xD4\xDA";  // 文件不存在
inline const Text kMissingField = "\xC8\xB1\xC9\xD9\xD7\xD6\xB6\xCE";        // 缺少字段

}  // namespace qm::failure_action
