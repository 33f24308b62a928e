#include "engine/profile/site_settings.h"

namespace qm {

SiteSettings::SiteSettings() {
    for (const SiteSettingSpec& spec : kSiteSettings) {
        if (spec.mirrored) continue;  // its value is another row's
        if (spec.flag != nullptr)
            this->*spec.flag = spec.freshOn;
        else
            this->*spec.text = Text(spec.fresh);
    }
}

}  // namespace qm
