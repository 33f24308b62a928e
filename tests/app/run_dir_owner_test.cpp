// What root's site commands hand to the owner of the run directory: the profile, the
// database and the site folder of an added site (links handed over themselves, never
// followed), the profile of a changed one, nothing when root owns the run directory.
// Changing owners needs root: the cases skip themselves otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/run_dir_owner.h"

namespace qm {
namespace {

namespace fs = std::filesystem;

// Bare numeric ids: chown run as root takes any value, and ownerOf compares numbers only.
constexpr uid_t kServiceUid = 64123;
constexpr gid_t kServiceGid = 64124;

struct Owner {
    uid_t uid;
    gid_t gid;
    bool operator==(const Owner&) const = default;
};

// lstat, not stat, so a symbolic link reports its own owner rather than its target's; if lstat
// fails, st stays zeroed and reads as root-owned.
Owner ownerOf(const fs::path& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return {st.st_uid, st.st_gid};
}

class RunDirOwnerTest : public ::testing::Test {
  protected:
    // The skip comes before anything is made, so TearDown sees an empty dir and removes nothing.
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the new folder's path.
        char pattern[] = "/tmp/quillmoor-owner-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        run = dir / "run";
        www = dir / "www";
        site = www / "a.example.com";
        fs::create_directories(run / "数据库" / "list");
        fs::create_directories(site / "html");
        std::ofstream(run / "数据库" / "list" / "a.example.com.txt") << "profile";
        std::ofstream(run / "数据库" / "a.example.com.mdb") << "db";
        std::ofstream(site / "index.html") << "home";
        std::ofstream(site / "html" / "1.html") << "page";
        std::ofstream(dir / "outside") << "not the site's";
        // A file link pointing outside the site and a folder link up to dir check that links
        // change hands themselves and that nothing is reached through them.
        fs::create_symlink(dir / "outside", site / "html" / "link");
        fs::create_directory_symlink(dir, site / "up");
        // Only the run directory itself goes to the service ids; everything inside stays root's
        // until handSiteToRunDirOwner hands it over.
        ASSERT_EQ(chown(run.c_str(), kServiceUid, kServiceGid), 0);
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // The --root setting tells the command where site folders live; the test has placed this
    // domain's folder at www/a.example.com.
    SiteCommand command(SiteVerb verb) const {
        SiteCommand c;
        c.verb = verb;
        c.runDir = run.string();
        c.domain = "a.example.com";
        c.settings = {{"--root", www.string()}};
        return c;
    }

    fs::path dir, run, www, site;
};

TEST_F(RunDirOwnerTest, AnAddedSiteBelongsToTheRunDirectorysOwner) {
    EXPECT_EQ(handSiteToRunDirOwner(command(SiteVerb::Add)), 0);
    const Owner service{kServiceUid, kServiceGid};
    for (const fs::path& path :
         {run / "数据库" / "list" / "a.example.com.txt", run / "数据库" / "a.example.com.mdb", site,
          site / "index.html", site / "html", site / "html" / "1.html", site / "html" / "link",
          site / "up"}) {
        EXPECT_EQ(ownerOf(path), service) << path;
    }
    const Owner root{0, 0};
    // dir/outside still belonging to root shows the file link was changed with lstat-style
    // handling rather than through its target.
    EXPECT_EQ(ownerOf(dir / "outside"), root) << "a link is not followed";
    EXPECT_EQ(ownerOf(dir), root);
    // www stays root's, as does dir, which the up link points to.
    EXPECT_EQ(ownerOf(www), root) << "only the site's own folder changes hands";
}

TEST_F(RunDirOwnerTest, ASetHandsOverTheProfileAndRootsRunDirectoryNothing) {
    EXPECT_EQ(handSiteToRunDirOwner(command(SiteVerb::Set)), 0);
    EXPECT_EQ(ownerOf(run / "数据库" / "list" / "a.example.com.txt"),
              (Owner{kServiceUid, kServiceGid}));
    // A set hands over only the profile: the database and the site folder stay root's.
    EXPECT_EQ(ownerOf(run / "数据库" / "a.example.com.mdb"), (Owner{0, 0}));
    EXPECT_EQ(ownerOf(site), (Owner{0, 0}));

    // With the run directory back in root's hands, an add leaves every file root's.
    ASSERT_EQ(chown(run.c_str(), 0, 0), 0);
    EXPECT_EQ(handSiteToRunDirOwner(command(SiteVerb::Add)), 0);
    EXPECT_EQ(ownerOf(site / "index.html"), (Owner{0, 0}));
    EXPECT_EQ(ownerOf(run / "数据库" / "a.example.com.mdb"), (Owner{0, 0}));
}

}  // namespace
}  // namespace qm
