/*
 * Builds Status values and the operator-facing texts made from them. fromErrno turns a system
 * error number into a failure whose reason comes from failure_reason, and failure fills in every
 * field. withWhat and withAction copy a status and relabel it only when it is a failure.
 * failureText and failureLine both give an empty text for success and leave out the reason part
 * when the reason is empty.
 */
#include "foundation/status.h"

#include <utility>

#include "foundation/failure_text.h"
#include "foundation/gbk_codec.h"

namespace qm {

Status Status::fromErrno(Text what, Text action, int error) {
    // An error of 0 gives success, so a caller can pass a call's error result straight through
    // without testing it first.
    if (error == 0) return Status();
    return failure(std::move(what), std::move(action), failure_reason(error), error);
}

Status Status::failure(Text what, Text action, Text reason, int code) {
    Status status;
    status.failed_ = true;
    status.what_ = std::move(what);
    status.action_ = std::move(action);
    status.reason_ = std::move(reason);
    status.code_ = code;
    return status;
}

Status Status::withWhat(Text what) const {
    Status status = *this;
    if (failed_) status.what_ = std::move(what);
    return status;
}

Status Status::withAction(Text action) const {
    Status status = *this;
    if (failed_) status.action_ = std::move(action);
    return status;
}

Text failureText(const Status& status) {
    if (status.isOk()) return Text();
    // The converted colon is built on first use and then shared by every later call.
    static const Text colon = utf8_to_gbk("：");  // converted once per process
    Text text = status.what() + " " + status.action();
    if (!status.reason().empty()) text += colon + status.reason();
    return text;
}

Text failureLine(const Status& status) {
    if (status.isOk()) return Text();
    if (status.reason().empty()) return failure_line(status.what(), status.action());
    return failure_line(status.what(), status.action(), status.reason());
}

}  // namespace qm
