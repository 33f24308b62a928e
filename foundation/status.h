// Status: what a file, database, index or HTTP operation came to. Either ok, or a
// failure that says what was being done (the action, as the operator reads it:
// "写入失败", "删除失败", "保存失败"), to what (a path, a database, an address), the
// system error number or library code behind it (0 when there is none), and the
// reason in the operator's words.
//
// Every layer that touches the disk, a database, an index file or the network returns
// one; the run log's failure line is made from it in one place, failureLine below.
// A Status is a small value: copy it, return it, keep it. Texts are GBK.
#pragma once

#include <cerrno>

#include "foundation/text_kit.h"

namespace qm {

class Status {
  public:
    // Success.
    Status() = default;
    static Status ok() { return Status(); }

    // A failure with the system error number error; its reason is the operator's text
    // for it (foundation/failure_text.h: 磁盘空间不足, 没有权限, ...). An error of 0
    // is taken as success.
    static Status fromErrno(Text what, Text action, int error);

    // A failure whose reason is already a text (a library's message, a missing field,
    // an HTTP outcome); code is the library's code for it, when it has one.
    static Status failure(Text what, Text action, Text reason, int code = 0);

    bool isOk() const { return !failed_; }
    explicit operator bool() const { return !failed_; }

    const Text& what() const { return what_; }
    const Text& action() const { return action_; }
    const Text& reason() const { return reason_; }
    int code() const { return code_; }
    // The system error number of a failure, EIO when it carries none; 0 for success.
    int errorNumber() const { return failed_ ? (code_ != 0 ? code_ : EIO) : 0; }

    // The same failure told of another object or action (a page failure told of its
    // folder, a probe's failure told as 无法写入); success stays success.
    Status withWhat(Text what) const;
    Status withAction(Text action) const;

  private:
    bool failed_ = false;
    Text what_;
    Text action_;
    Text reason_;
    int code_ = 0;
};

// The run-log line of a failure: "错误提示：<what> <action>：<reason>\r\n", or without
// "：<reason>" when it has none. Empty for success.
Text failureLine(const Status& status);

// The failure told in one phrase, "<what> <action>：<reason>" (without "：<reason>" when
// it has none), for a prompt that puts it after its own caption ("删除失败：...").
// Empty for success.
Text failureText(const Status& status);

}  // namespace qm
