/*
 * Keeps each appended log text under the mutex and echoes it, as UTF-8 with CR LF collapsed, to
 * the log stream; prompts, messages and notices go to the message stream as one line each. Every
 * public method takes the same mutex, so put's clearing of a failed stream pointer never races
 * another write.
 */
#include "app/headless_log.h"

#include "foundation/gbk_codec.h"

namespace qm {

std::string consoleText(const Text& text) {
    std::string out = gbk_to_utf8(text);
    std::string::size_type at = 0;
    while ((at = out.find("\r\n", at)) != std::string::npos) out.erase(at, 1);
    return out;
}

void HeadlessLog::put(std::FILE*& stream, const std::string& bytes) {
    if (stream == nullptr) return;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    // A short write or a failed flush clears log_ or messages_ itself, so every later put on that
    // stream returns at once.
    if (std::fflush(stream) != 0 || !written) stream = nullptr;
}

void HeadlessLog::append_log(const Text& text) {
    std::lock_guard lock(mutex_);
    text_ += text;
    put(log_, consoleText(text));
}

void HeadlessLog::clear_log() {
    std::lock_guard lock(mutex_);
    text_.clear();
}

Text HeadlessLog::read_log() {
    std::lock_guard lock(mutex_);
    return text_;
}

void HeadlessLog::show_prompt(const Text& text) {
    std::lock_guard lock(mutex_);
    put(messages_, consoleText(text) + "\n");
}

int HeadlessLog::show_message(const Text& text, int, const Text& title) {
    std::lock_guard lock(mutex_);
    put(messages_, consoleText(title) + ": " + consoleText(text) + "\n");
    // The style is ignored and the result is always OK, since nobody is there to answer.
    return kMbResultOk;
}

void HeadlessLog::notice(const std::string& utf8Line) {
    std::lock_guard lock(mutex_);
    put(messages_, utf8Line + "\n");
}

}  // namespace qm
