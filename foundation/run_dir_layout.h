// The layout of a run directory: the one place its folder and file names are spelled,
// built into paths and read back.
//
//   <run dir>/数据库/                 the data folder
//   <run dir>/数据库/list/<domain>.txt  a site's profile
//   <run dir>/数据库/<domain>.mdb      a site's database
//   <run dir>/数据库/pak/bak.mdb       the empty database a new site's is copied from
//   <run dir>/数据库/sources.txt       the operator's list of article sources
//   <run dir>/模板/<set>/<file>        the template sets
//   <run dir>/临时文章库/              the article pool
//   <run dir>/quillmoor.lock          the lock of the runner serving the directory
//   <run dir>/rebuild-requests/       sites a runner is asked to rebuild
//   <run dir>/tools/iisweb            the web-server tool
//   <run dir>/displayMsg.txt          the web-server tool's output
//
// Paths are GBK texts joined by join_path (foundation/text_kit.h), as everywhere else;
// the functions marked native take and give the file system's spelling (UTF-8) for
// code that holds native paths. Nothing here checks that a name is safe to use (the
// profile and editor modules do that): a builder joins what it is given, a parser
// gives back what the builder joined. Stateless; any thread.
#pragma once

#include <string>
#include <vector>

#include "foundation/text_kit.h"

namespace qm {

// ---- names -----------------------------------------------------------------------

inline const Text kDataFolderName = "\xCA\xFD\xBE\xDD\xBF\xE2";                  // 数据库
inline const Text kTemplateFolderName = "\xC4\xA3\xB0\xE5";                      // 模板
inline const Text kPoolFolderName = "\xC1\xD9\xCA\xB1\xCE\xC4\xD5\xC2\xBF\xE2";  // 临时文章库
inline const Text kSourcesFileName = "sources.txt";
inline const Text kLockFileName = "quillmoor.lock";
inline const Text kRebuildRequestFolderName = "rebuild-requests";
inline const Text kWebToolOutputFileName = "displayMsg.txt";
// The pattern (list_files) that picks the profiles out of the profile folder.
inline const Text kProfilePattern = "*.txt";

// ---- the data folder -------------------------------------------------------------

// <run dir>/数据库
Text dataFolder(const Text& runDir);
// The profile folder <run dir>/数据库/list.
Text profileFolder(const Text& runDir);
// <domain>.txt, a profile's name in the profile folder.
Text profileFileName(const Text& domain);
// <run dir>/数据库/list/<domain>.txt
Text profilePath(const Text& runDir, const Text& domain);
// The site a file listed in the profile folder is the profile of: the name with every
// ".txt" removed, ASCII letter case ignored (how the site list has always read it).
Text siteNameOfFile(const Text& fileName);
// <run dir>/数据库/<domain>.mdb
Text siteDatabasePath(const Text& runDir, const Text& domain);
// <run dir>/数据库/pak/bak.mdb
Text emptyDatabasePath(const Text& runDir);
// The files a database kept with deferred durability has beside it: its write-ahead
// log "<path>-wal" and the log's index "<path>-shm". They belong to the database: a
// database removed or replaced takes them along (a log left behind would be applied to
// the next database of that name).
TextList databaseLogFiles(const Text& databasePath);
// <run dir>/数据库/sources.txt
Text sourcesFilePath(const Text& runDir);

// ---- template sets, the article pool, the lock, the tool ----------------------------

// <run dir>/模板/<templateName>
Text templateSetPath(const Text& runDir, const Text& templateName);
// <run dir>/模板/<templateName>/<fileName>
Text templatePath(const Text& runDir, const Text& templateName, const Text& fileName);
// <run dir>/临时文章库
Text poolFolder(const Text& runDir);
// <run dir>/quillmoor.lock, native: runDir and the result are file-system paths.
std::string runDirLockPath(const std::string& runDir);
// <run dir>/rebuild-requests
Text rebuildRequestFolder(const Text& runDir);
// <run dir>/tools/iisweb
Text webToolPath(const Text& runDir);
// <run dir>/displayMsg.txt
Text webToolOutputPath(const Text& runDir);

// ---- native spellings ----------------------------------------------------------------

// The same paths for a native run directory and a native domain (UTF-8).
std::string nativeProfilePath(const std::string& runDir, const std::string& domain);
std::string nativeSiteDatabasePath(const std::string& runDir, const std::string& domain);

// What a run directory holds from the start, in the order a run directory is checked:
// 数据库/, 数据库/list/ and 数据库/pak/bak.mdb. relative is native and has a trailing "/"
// for a folder, as it is shown to the operator.
struct RunDirPart {
    std::string relative;
    bool folder = false;
};
std::vector<RunDirPart> requiredRunDirParts();

}  // namespace qm
