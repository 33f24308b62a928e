#include "site/save_rules.h"

#include "engine/pages/page_render.h"
#include "engine/profile/site_list.h"
#include "foundation/gbk_codec.h"
#include "foundation/gbk_literals.h"

namespace qm {

const Text kBadTemplatePrompt = utf8_to_gbk("模板名称不正确：只能填写模板文件夹里的一个文件夹名");

namespace {

unsigned char asciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Equal when ASCII letters are compared without regard to case. A byte from 0x80 on
// starts a double-byte GBK character, whose trail byte (which may look like an ASCII
// letter) is compared exactly.
bool equalIgnoringAsciiCase(const Text& a, const Text& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca >= 0x80) {
            if (ca != cb) return false;
            if (i + 1 < a.size()) {
                ++i;
                if (a[i] != b[i]) return false;
            }
        } else if (asciiLower(ca) != asciiLower(cb)) {
            return false;
        }
    }
    return true;
}

// Rules 1 to 6: what any save must pass.
Text formRefusal(const SaveRequest& request) {
    const SiteSettings& s = request.settings;
    for (const FormField field : kBasicFields) {
        if (settingText(s, field).empty()) return QM_GBK("基本设置中有内容没有填写");
    }
    if (request.customArticles && s.customFolder.empty()) {
        return QM_GBK("自定义文章，必须填写文章库路径");
    }
    if (s.longTail && s.longTailFolder.empty()) {
        return QM_GBK("开启长尾词，必须填写长尾词库的路径");
    }
    if (!request.unsavableFields.empty()) {
        return unsavableTextPrompt(request.unsavableFields.front());
    }
    if (!isUsableDomain(s.domain)) return kBadDomainPrompt;
    for (const FormField field : kSavedFields) {
        if (hasControlCharacter(settingText(s, field))) return controlCharacterPrompt(field);
    }
    if (!isUsableTemplateName(s.templateName)) return kBadTemplatePrompt;
    return Text();
}

}  // namespace

Text saveRefusal(const Text& runDir, const SaveRequest& request) {
    const Text refusal = formRefusal(request);
    if (!refusal.empty()) return refusal;
    const SiteSettings& s = request.settings;
    if (file_exists(profilePath(runDir, s.domain))) return Text();
    // A new site: the IP address goes into the web server's configuration, and the
    // web server (like every resolver) does not tell names apart by letter case.
    if (!isUsableIpAddress(s.ip)) return kBadIpPrompt;
    const Text alike = siteNamedAlike(runDir, s.domain);
    if (!alike.empty()) return sameSitePrompt(alike);
    return Text();
}

bool gbkCanHold(std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos || !is_valid_utf8(utf8)) return false;
    return gbk_to_utf8(utf8_to_gbk(utf8)) == utf8;
}

bool hasControlCharacter(const Text& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

Text controlCharacterPrompt(FormField field) {
    return fieldName(field) + QM_GBK("中不能有换行或其他控制字符");
}

const Text& settingText(const SiteSettings& settings, FormField field) {
    return settings.*settingOf(field).text;
}

bool isCountField(FormField field) {
    return settingOf(field).type == SettingType::Count;
}

Text countRefusal(FormField field, const Text& value) {
    const int most = settingOf(field).maxCount;
    const Text prompt =
        fieldName(field) + QM_GBK("必须是 0 到 ") + to_text(most) + QM_GBK(" 之间的数字");
    // At most as many digits as the largest count has: no overflow below.
    if (value.empty() || value.size() > to_text(most).size()) return prompt;
    int number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return prompt;
        number = number * 10 + (c - '0');
    }
    return number <= most ? Text() : prompt;
}

Text fieldName(FormField field) {
    return Text(settingOf(field).name);
}

Text unsavableTextPrompt(FormField field) {
    return fieldName(field) + QM_GBK("中有无法保存的字符");
}

Text siteNamedAlike(const Text& runDir, const Text& domain) {
    // The first in name order, whatever order the file system lists them in.
    Text found;
    for (const Text& file : list_files(profileFolder(runDir), kProfilePattern, false)) {
        const Text name = siteNameOfFile(file);
        if (name == domain || !equalIgnoringAsciiCase(name, domain)) continue;
        if (found.empty() || name < found) found = name;
    }
    return found;
}

Text sameSitePrompt(const Text& existingSite) {
    return QM_GBK("域名与已有网站 ") + existingSite + QM_GBK(" 相同（不区分字母大小写），不能再建");
}

}  // namespace qm
