// Qt's own texts in Chinese: the standard dialogs (the folder dialog of the "选择"
// buttons), the edit boxes' context menus and the standard buttons take their texts
// from Qt's translation catalogue, which Debian ships in qt6-translations-l10n.
//
// installQtTranslations loads the zh_CN catalogue of qtbase from Qt's translations
// folder into the running application, once; later calls do nothing. Without the
// catalogue (the package not installed) Qt keeps its English texts. Returns whether
// the catalogue is installed in the application.
//
// Window thread only; a QCoreApplication must exist.
#pragma once

namespace qm::ui {

bool installQtTranslations();

}  // namespace qm::ui
