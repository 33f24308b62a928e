// The run directory's layout and the temporary names of whole-file writers: every path
// built from one table as the file system spells it, and names read back.
#include "foundation/run_dir_layout.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/gbk_literals.h"
#include "foundation/safe_files.h"

namespace qm {
namespace {

TEST(RunDirLayout, PathsAreSpelledAsTheFileSystemShowsThem) {
    struct Case {
        Text built;
        std::string want;  // UTF-8
    };
    // Each path is built from both a bare and a slash-ended run directory, and both must give the
    // same spelling, so the builders join with exactly one separator.
    for (const Text& runDir : {Text("/r"), Text("/r/")}) {
        SCOPED_TRACE(runDir);
        const Text domain = gbk("例子.cn");
        const std::vector<Case> cases = {
            {dataFolder(runDir), "/r/数据库"},
            {profileFolder(runDir), "/r/数据库/list"},
            {profilePath(runDir, domain), "/r/数据库/list/例子.cn.txt"},
            {siteDatabasePath(runDir, domain), "/r/数据库/例子.cn.mdb"},
            {emptyDatabasePath(runDir), "/r/数据库/pak/bak.mdb"},
            {sourcesFilePath(runDir), "/r/数据库/sources.txt"},
            {templateSetPath(runDir, gbk("默认")), "/r/模板/默认"},
            {templatePath(runDir, gbk("默认"), "index.html"), "/r/模板/默认/index.html"},
            {poolFolder(runDir), "/r/临时文章库"},
            {webToolPath(runDir), "/r/tools/iisweb"},
            {webToolOutputPath(runDir), "/r/displayMsg.txt"},
            {text_path(runDirLockPath(native_path(runDir))), "/r/quillmoor.lock"},
        };
        // The built Text paths are compared only after native_path, so each row checks the
        // spelling the file system sees, not the in-memory bytes.
        for (const Case& c : cases) EXPECT_EQ(native_path(c.built), c.want);
        // The native builders take the site name as a UTF-8 literal and must land on the same path
        // as the Text builders given its GBK form.
        EXPECT_EQ(nativeProfilePath(native_path(runDir), "例子.cn"),
                  native_path(profilePath("/r", domain)));
        EXPECT_EQ(nativeSiteDatabasePath(native_path(runDir), "例子.cn"),
                  native_path(siteDatabasePath("/r", domain)));
    }
    // Even an empty run directory gives a lock path that starts at the root.
    EXPECT_EQ(runDirLockPath(""), "/quillmoor.lock");

    // Each required part is reduced to its relative path and its kind, so the vector comparison
    // checks which parts are required, their order, and whether each is a folder or a file.
    std::vector<std::string> parts;
    for (const RunDirPart& part : requiredRunDirParts())
        parts.push_back(part.relative + (part.folder ? " folder" : " file"));
    EXPECT_EQ(parts, (std::vector<std::string>{"数据库/ folder", "数据库/list/ folder",
                                               "数据库/pak/bak.mdb file"}));
}

TEST(RunDirLayout, AProfileNameIsReadBackAsItsSite) {
    for (const Text& domain : {Text("a.com"), gbk("例子.中国"), Text("x")}) {
        const Text file = profileFileName(domain);
        // The built name must fit the glob kProfilePattern, and stripping it must give back
        // exactly the domain.
        EXPECT_EQ(fnmatch(kProfilePattern.c_str(), file.c_str(), 0), 0) << file;
        EXPECT_EQ(siteNameOfFile(file), domain);
    }
    // Every ".txt", in any letter case, is dropped, as the site list always read them.
    EXPECT_EQ(siteNameOfFile("a.TXT.txt"), "a");
}

TEST(TemporaryName, BuiltNamesAreReadBackWithTheirWriter) {
    struct Case {
        std::string name;
        pid_t writer;
        unsigned counter;
        std::string want;
    };
    // The cases include the largest unsigned counter and a name that already ends like a temporary
    // one ("a.tmp3.4"), which parsing must not take for the outer suffix.
    const std::vector<Case> cases = {
        {"index.html", 12, 0, ".index.html.tmp12.0"},
        {"sitemap.xml", 4194304, 4294967295u, ".sitemap.xml.tmp4194304.4294967295"},
        {"quillmoor-probe", 1, 0, ".quillmoor-probe.tmp1.0"},
        {"a.tmp3.4", 77, 5, ".a.tmp3.4.tmp77.5"},
        {"例子.txt", 9, 1, ".例子.txt.tmp9.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        const std::string name = temporary_name(c.name, c.writer, c.counter);
        EXPECT_EQ(name, c.want);
        EXPECT_EQ(fnmatch(kTemporaryNamePattern, name.c_str(), 0), 0);
        pid_t writer = 0;
        // Only the writer is read back; the counter is not returned.
        ASSERT_TRUE(parse_temporary_name(name, writer));
        EXPECT_EQ(writer, c.writer);
    }
}

TEST(TemporaryName, NamesOfAnyOtherFormAreNotTakenForTemporaryFiles) {
    // Each name here lacks one part of the form: the leading dot, the writer or the counter.
    // Others have a zero, negative or eight-digit writer, trailing characters, or a slash.
    for (const std::string name :
         {"", ".", "a.tmp1.2", ".tmp1.2", ".a.tmp.2", ".a.tmp1.", ".a.tmp1", ".a.tmpx.2",
          ".a.tmp0.1", ".a.tmp-1.1", ".a.tmp99999999.1", ".a.tmp1.2x", ".a.tmp1.-2", "index.html",
          ".a.tmp1/2.3", "sitemap.xml"}) {
        pid_t writer = 0;
        EXPECT_FALSE(parse_temporary_name(name, writer)) << name;
    }
}

}  // namespace
}  // namespace qm
