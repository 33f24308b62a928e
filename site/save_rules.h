// The rules a save of a site's settings must pass, each with its prompt. Every front end
// that saves a site (the window's 保存, the site commands) applies them through
// saveRefusal, so a rule and its message exist once.
//
// saveRefusal gives the prompt of the first rule a request breaks, empty when it may be
// saved. The rules, in this order:
//   1. the eight basic fields are filled        "基本设置中有内容没有填写"
//   2. custom articles name their library         "自定义文章，必须填写文章库路径"
//   3. long-tail words name their word list       "开启长尾词，必须填写长尾词库的路径"
//   4. every field's text can be stored in GBK    unsavableTextPrompt(field), e.g.
//                                                 "标题中有无法保存的字符"
//   5. the domain is usable (site/domain_rules.h) kBadDomainPrompt
//   6. no field holds a control character (CR and LF would start another line of the
//      profile, and no other one belongs in a setting)
//                                                 controlCharacterPrompt(field)
//   7. the template name is one folder name under 模板 (isUsableTemplateName of
//      engine/pages/page_render.h; a set that does not exist is allowed) kBadTemplatePrompt
// and for a domain that has no profile yet (a new site):
//   8. the IP address is usable                   kBadIpPrompt
//   9. no site has the same domain when ASCII letter case is ignored
//                                                 sameSitePrompt(<that site's name>)
//
// Texts are GBK except where a parameter says UTF-8. Pure functions over the request
// and the profile folder; any thread.
#pragma once

#include <string_view>
#include <vector>

#include "engine/profile/site_profile.h"
#include "site/domain_rules.h"
#include "site/site_form.h"

namespace qm {

// Every field a save stores, in the order of the form (the eight basic fields first).
inline constexpr const auto& kSavedFields = kFormFields;

// What a front end hands over for a save.
struct SaveRequest {
    SiteSettings settings;        // the values as the profile would store them (GBK)
    bool customArticles = false;  // 选择框5 is checked
    // The fields whose input holds a character GBK cannot encode (gbkCanHold), in the
    // order of kSavedFields; their settings hold "?" in its place.
    std::vector<FormField> unsavableFields;
};

// The prompt for the first rule the request breaks; empty when it may be saved.
Text saveRefusal(const Text& runDir, const SaveRequest& request);

// True when every character of the UTF-8 text has a GBK form that reads back as the
// same character: well-formed UTF-8 without NUL, and unchanged by the round trip
// through GBK. (The empty text can be held.)
bool gbkCanHold(std::string_view utf8);

// True when text (GBK) holds a control character: a byte below 0x20 (CR, LF, tab, ...)
// or DEL. (No GBK trail byte lies in that range.)
bool hasControlCharacter(const Text& text);

// "<field name>中不能有换行或其他控制字符"
Text controlCharacterPrompt(FormField field);

// The stored text of field in settings.
const Text& settingText(const SiteSettings& settings, FormField field);

// The counts the site commands set (the fields of type Count in the settings table),
// each a whole number of decimal digits from 0 to its maxCount (kMaxCount): 生成数量
// (articles per pass), 长尾词调用数, 内链调用数 and 插入关键词数 (insertions per
// page, which a page caps at the same number).
bool isCountField(FormField field);
// The prompt for a value of a count field that is not such a number
// ("<field name>必须是 0 到 1000 之间的数字"); empty when it is one.
Text countRefusal(FormField field, const Text& value);

// The field's name in prompts (its row's name): 域名, IP, 安装路径, 模板, 标题,
// 关键词, 描述, 栏目, 生成数量, 文章库路径, 长尾词调用数, 长尾词库路径, 内链调用数,
// 插入关键词数, 循环挂机间隔.
Text fieldName(FormField field);

// "<field name>中有无法保存的字符"
Text unsavableTextPrompt(FormField field);

// The name of an existing site (a profile in the profile folder) whose domain equals
// domain when ASCII letters are compared without regard to case but differs in bytes;
// empty when there is none.
Text siteNamedAlike(const Text& runDir, const Text& domain);

// "域名与已有网站 <name> 相同（不区分字母大小写），不能再建"
Text sameSitePrompt(const Text& existingSite);

// The prompt for a template name that is not one folder name under 模板.
extern const Text kBadTemplatePrompt;  // 模板名称不正确：只能填写模板文件夹里的一个文件夹名

}  // namespace qm
