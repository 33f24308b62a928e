/*
 * Builds 组合框1's ten category items in their listed order, converting each fixed UTF-8 text to GBK.
 */
#include "site/site_form.h"

#include "foundation/gbk_codec.h"

namespace qm {

TextList categoryItems() {
    TextList items;
    for (const char* item : {" 软件提供文章", " 热门新闻", " IT互联网", " 游戏类", " 生活服务",
                             " 机械五金", " 娱乐时尚", " 医疗卫生", " 文化历史", " 教育培训"})
        items.push_back(utf8_to_gbk(item));
    return items;
}

}  // namespace qm
