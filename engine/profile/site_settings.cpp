#include "engine/profile/site_settings.h"

namespace qm {

SiteSettings::SiteSettings() {
    for (const SettingRow& row : kSiteSettings) {
        if (row.mirrored) continue;  // its value is another row's
        if (row.flag != nullptr)
            this->*row.flag = row.freshOn;
        else
            this->*row.text = Text(row.fresh);
    }
}

}  // namespace qm
