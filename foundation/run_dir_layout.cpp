/*
 * Builds every path of a run directory from the fixed names kept here and in the header, so each
 * spelling lives in one place. Text builders join GBK names with join_path and nest on one
 * another: profile, database, sources and empty-database paths all start from dataFolder, template
 * files from templateSetPath. The native builders convert each relative piece with native_path and
 * glue it onto a UTF-8 run directory through nativeJoin.
 */
#include "foundation/run_dir_layout.h"

namespace qm {
namespace {

const Text kProfileFolderName = "list";
const Text kProfileSuffix = ".txt";
const Text kDatabaseSuffix = ".mdb";
const Text kEmptyDatabaseFolderName = "pak";
const Text kEmptyDatabaseFileName = "bak.mdb";
const Text kToolFolderName = "tools";
const Text kWebToolName = "iisweb";

// A native path joined under a native folder with one separator between them; an
// empty folder stands for the root.
std::string nativeJoin(const std::string& folder, const std::string& name) {
    // A separator is added only when the folder lacks a trailing one: "/srv/run" and "/srv/run/"
    // both give "/srv/run/" plus the name, and an empty folder gives the separator plus the name.
    const bool separated = !folder.empty() && folder.ends_with(kPathSeparator);
    return folder + (separated ? "" : std::string(kPathSeparator)) + name;
}

}  // namespace

Text dataFolder(const Text& runDir) {
    return join_path(runDir, kDataFolderName);
}

Text profileFolder(const Text& runDir) {
    return join_path(dataFolder(runDir), kProfileFolderName);
}

Text profileFileName(const Text& domain) {
    return domain + kProfileSuffix;
}

Text profilePath(const Text& runDir, const Text& domain) {
    return join_path(profileFolder(runDir), profileFileName(domain));
}

// Every occurrence is removed, so "a.txt.TXT" gives "a".
Text siteNameOfFile(const Text& fileName) {
    // replace_text ignores ASCII letter case unless told otherwise.
    return replace_text(fileName, kProfileSuffix, "");
}

Text siteDatabasePath(const Text& runDir, const Text& domain) {
    return join_path(dataFolder(runDir), domain + kDatabaseSuffix);
}

Text emptyDatabasePath(const Text& runDir) {
    return join_path(join_path(dataFolder(runDir), kEmptyDatabaseFolderName),
                     kEmptyDatabaseFileName);
}

TextList databaseLogFiles(const Text& databasePath) {
    // The suffixes are appended to the path itself, not joined under it, so the log files sit
    // beside the database as "<path>-wal" and "<path>-shm".
    return {databasePath + "-wal", databasePath + "-shm"};
}

Text sourcesFilePath(const Text& runDir) {
    return join_path(dataFolder(runDir), kSourcesFileName);
}

Text templateSetPath(const Text& runDir, const Text& templateName) {
    return join_path(join_path(runDir, kTemplateFolderName), templateName);
}

Text templatePath(const Text& runDir, const Text& templateName, const Text& fileName) {
    return join_path(templateSetPath(runDir, templateName), fileName);
}

Text poolFolder(const Text& runDir) {
    return join_path(runDir, kPoolFolderName);
}

std::string runDirLockPath(const std::string& runDir) {
    return nativeJoin(runDir, native_path(kLockFileName));
}

Text rebuildRequestFolder(const Text& runDir) {
    return join_path(runDir, kRebuildRequestFolderName);
}

Text webToolPath(const Text& runDir) {
    return join_path(join_path(runDir, kToolFolderName), kWebToolName);
}

Text webToolOutputPath(const Text& runDir) {
    return join_path(runDir, kWebToolOutputFileName);
}

std::string nativeProfilePath(const std::string& runDir, const std::string& domain) {
    // The two folder names are joined as GBK and converted by one native_path call; the domain is
    // already native, so only the suffix is converted.
    return nativeJoin(
        nativeJoin(runDir, native_path(join_path(kDataFolderName, kProfileFolderName))),
        domain + native_path(kProfileSuffix));
}

std::string nativeSiteDatabasePath(const std::string& runDir, const std::string& domain) {
    return nativeJoin(nativeJoin(runDir, native_path(kDataFolderName)),
                      domain + native_path(kDatabaseSuffix));
}

std::vector<RunDirPart> requiredRunDirParts() {
    const Text sep(kPathSeparator);
    const Text profiles = join_path(kDataFolderName, kProfileFolderName);
    const Text empty =
        join_path(join_path(kDataFolderName, kEmptyDatabaseFolderName), kEmptyDatabaseFileName);
    // The separator is appended before conversion so the folder entries show it; true marks a
    // folder, and the last entry is the one file.
    return {{native_path(kDataFolderName + sep), true},
            {native_path(profiles + sep), true},
            {native_path(empty), false}};
}

}  // namespace qm
