#include "app/site_commands.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/command_form.h"
#include "app/headless_log.h"
#include "app/run_dir_owner.h"
#include "app/site_rebuild_command.h"
#include "app/stop_signals.h"
#include "engine/profile/site_list.h"
#include "engine/profile/site_profile.h"
#include "foundation/clock.h"
#include "foundation/gbk_codec.h"
#include "foundation/gbk_literals.h"
#include "site/iis_binder.h"
#include "site/site_editor.h"

namespace qm {
namespace {

// Prompts and log lines of the editor, each as one UTF-8 line on the message stream;
// the prompts are kept, for the exit status.
class CommandLog : public RunLogPort {
  public:
    explicit CommandLog(std::FILE* err) : err_(err) {}

    void append_log(const Text& text) override {
        text_ += text;
        lastLine_ = text;
        put(consoleText(text));
    }
    void clear_log() override { text_.clear(); }
    Text read_log() override { return text_; }
    void show_prompt(const Text& text) override {
        prompts_.push_back(text);
        // The window logs its success and shows it too; here both would be one line.
        if (lastLine_ != text + "\r\n") put(consoleText(text) + "\n");
        lastLine_.clear();
    }
    int show_message(const Text& text, int, const Text& title) override {
        put(consoleText(title) + ": " + consoleText(text) + "\n");
        return kMbResultOk;
    }

    bool prompted(const Text& text) const {
        for (const Text& prompt : prompts_)
            if (prompt == text) return true;
        return false;
    }

  private:
    void put(const std::string& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), err_);
        std::fflush(err_);
    }

    std::FILE* err_;
    Text text_;
    Text lastLine_;
    std::vector<Text> prompts_;
};

// Whether the site has a profile file (the name taken literally, no wildcards).
bool hasProfile(const Text& runDir, const Text& name) {
    if (!isUsableDomainFileName(name)) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(native_path(profilePath(runDir, name)), ec);
}

int listSites(const Text& runDir, std::FILE* out) {
    SiteList sites(0);
    refreshSiteList(sites, runDir);
    for (int row = 0; row < sites.rowCount(); ++row) {
        const Text name = sites.cell(row, 1);
        if (name.empty()) continue;
        const std::string line = gbk_to_utf8(sites.cell(row, 0)) + "\t" + gbk_to_utf8(name) + "\n";
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fflush(out);
    return 0;
}

Text notFound(const Text& name) {
    return QM_GBK("未找到网站：") + name;
}

int showSite(const Text& runDir, const Text& name, CommandLog& log, std::FILE* out) {
    if (!hasProfile(runDir, name)) {
        log.show_prompt(notFound(name));
        return 1;
    }
    const SiteProfile profile = readProfile(runDir, name);
    if (!profile.isComplete()) {
        log.show_prompt(QM_GBK("配置数据不完整"));
        return 1;
    }
    // Line 1 under the names of the window's controls that hold its fields.
    std::string text;
    for (std::size_t i = 0; i < kBasicFields.size(); ++i)
        text += gbk_to_utf8(Text(settingOf(kBasicFields[i]).key)) + "=" +
                gbk_to_utf8(profile.field(static_cast<int>(i))) + "\n";
    for (const Text& pair : split_text(profile.line2, "||"))
        if (!pair.empty()) text += gbk_to_utf8(pair) + "\n";
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return 0;
}

// Exit status of an operation that a signal may have ended early: done when the
// editor said so, or (stopped, so it said nothing more) when the site is as asked.
int outcome(CommandLog& log, const Text& success, const std::stop_token& stop, bool asAsked) {
    if (log.prompted(success)) return 0;
    if (!stop.stop_requested()) return 1;
    log.show_prompt(QM_GBK("已经停止"));
    return asAsked ? 0 : 1;
}

}  // namespace

int runSiteCommandWith(const SiteCommand& command, std::FILE* out, std::FILE* err,
                       std::stop_token stop) {
    const Text runDir = utf8_to_gbk(command.runDir);
    if (command.verb == SiteVerb::List) return listSites(runDir, out);
    if (command.verb == SiteVerb::Rebuild) return rebuildSites(command, err, stop, system_clock());

    CommandLog log(err);
    const Text name = utf8_to_gbk(command.domain);
    if (command.verb == SiteVerb::Show) return showSite(runDir, name, log, out);

    const bool exists = hasProfile(runDir, name);
    if (command.verb == SiteVerb::Add && exists) {
        log.show_prompt(QM_GBK("该网站已存在"));
        return 1;
    }
    if (command.verb != SiteVerb::Add && !exists) {
        log.show_prompt(notFound(name));
        return 1;
    }

    CommandForm form;
    SiteList sites;
    IisBinder binder = IisBinder::fromEnvironment(runDir);
    // Only the web-server tool is worth stopping; a profile rewrite is over at once.
    const std::stop_token toolStop = command.verb == SiteVerb::Set ? std::stop_token{} : stop;
    SiteEditorContext ctx{runDir, sites, form, log, binder, system_clock(), toolStop};

    switch (command.verb) {
        case SiteVerb::Add:
            form.type(FormField::Domain, command.domain);
            applySiteSettings(command.settings, form);
            saveSite(ctx);
            return outcome(log, QM_GBK("恭喜你：网站配置成功"), toolStop, hasProfile(runDir, name));
        case SiteVerb::Set: {
            // The form as the window shows the site once its row is selected.
            sites.setCell(0, 0, "1");
            sites.setCell(0, 1, name);
            form.setSelectedSiteRow(0);
            loadSite(ctx);
            if (log.prompted(QM_GBK("配置数据不完整"))) return 1;
            // The save rewrites this site's profile whatever its first field says, and
            // keeps the interval it holds (the window would write its own box's).
            form.setText(FormField::Domain, name);
            const Text interval = readProfile(runDir, name).profileValue(profile_key::kInterval);
            if (!interval.empty()) form.setText(FormField::Interval, interval);
            applySiteSettings(command.settings, form);
            saveSite(ctx);
            return log.prompted(QM_GBK("修改成功")) ? 0 : 1;
        }
        case SiteVerb::Remove:
            deleteSite(ctx, name);
            return outcome(log, QM_GBK("删除成功"), toolStop, !hasProfile(runDir, name));
        default:
            return 2;
    }
}

int runSiteCommand(int argc, char** argv) {
    std::string error;
    const std::optional<SiteCommand> command = parseSiteCommand(argc, argv, 2, error);
    if (!command) {
        std::fprintf(stderr, "quillmoor: %s (see quillmoor site --help)\n", error.c_str());
        return 2;
    }
    if (command->verb == SiteVerb::Help) {
        printSiteUsage(stdout);
        return 0;
    }

    // The stop signals are taken by one thread, which asks the command to stop; a
    // reader that goes away (site list | head) ends nothing.
    prepareCommandLineSignals();
    std::stop_source stop;
    int status = 0;
    {
        const StopSignalWatcher stops([&stop] { stop.request_stop(); }, {});
        status = runSiteCommandWith(*command, stdout, stderr, stop.get_token());
    }
    if (const int owner = status == 0 ? handSiteToRunDirOwner(*command) : 0; owner != 0) {
        std::fprintf(stderr, "quillmoor: cannot give the site to the run directory's owner: %s\n",
                     std::strerror(owner));
        status = 1;
    }
    return status;
}

}  // namespace qm
